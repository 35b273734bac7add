"use strict";

// The page for keyboard and screen-reader users: where focus starts and goes, the focus ring,
// the close warning as a dialog, and the names and languages assistive technology reads.
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { BRAND_RED, OUTPUT_DIR, startBrowser, withPageOf, decodePng, warningShown } = require("./harness");

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.stop(); });

const withPage = (body) => withPageOf(browser, body);

// The focused element: its id, or for the language entries and the menu's toggle a description.
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (element.id) return element.id;
    if (element.classList.contains("dropdown-toggle")) return "language toggle";
    if (element.closest("#divLocale")) return `entry ${element.textContent}`;
    return element.tagName.toLowerCase();
  });
}

async function settled(page) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

function near(colour, expected, tolerance = 24) {
  return colour.every((value, i) => Math.abs(value - expected[i]) <= tolerance);
}

// Pixels of the band from `inner` to `outer` pixels outside (negative: inside) the box.
function band(picture, box, inner, outer) {
  const points = [];
  const [left, top, right, bottom] = [box.x, box.y, box.x + box.width, box.y + box.height].map(Math.round);
  for (let y = Math.max(0, top - outer); y < Math.min(picture.height, bottom + outer); y++) {
    for (let x = Math.max(0, left - outer); x < Math.min(picture.width, right + outer); x++) {
      const within = x >= left - inner && x < right + inner && y >= top - inner && y < bottom + inner;
      if (!within) points.push(picture.at(x, y));
    }
  }
  return points;
}

function box(page, selector) {
  return page.evaluate((selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, selector);
}

test("the launch button has focus from the start, without a ring, and Tab goes round the page, never leaving it", async () => {
  await withPage(async ({ page }) => {
    assert.equal(await focused(page), "buttonLaunchQuillon");
    assert.equal(await page.evaluate(() => document.activeElement.matches(":focus-visible")), false);
    const forward = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      forward.push(await focused(page));
    }
    assert.deepEqual(forward, ["linkSupport", "language toggle", "buttonLaunchQuillon", "linkSupport"]);
    const backward = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Shift+Tab");
      backward.push(await focused(page));
    }
    assert.deepEqual(backward, ["buttonLaunchQuillon", "language toggle", "linkSupport", "buttonLaunchQuillon"]);
  });
});

test("with the language menu opened by the keyboard its entry is the next stop", async () => {
  await withPage(async ({ page, laterCalls }) => {
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), "language toggle");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute(".dropdown-toggle", "aria-expanded"), "true");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "entry Français");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
    assert.deepEqual(await laterCalls(), []);
  });
});

test("keyboard focus shows a brand-red ring on every link, entry and button; focus from a click shows none", async () => {
  // [what, how the keyboard gets there, its box, how far outside (negative: inside) the ring lies]
  const cases = [
    { name: "support link", keys: ["Tab"], selector: "#linkSupport", ring: [-4, -2] },
    { name: "language toggle", keys: ["Shift+Tab"], selector: ".dropdown-toggle", ring: [-4, -2] },
    { name: "language entry", keys: ["Shift+Tab", "Enter", "Tab"], selector: "#divLocale > li > a", ring: [-4, -2] },
    { name: "launch button", keys: ["Tab", "Shift+Tab"], selector: "#buttonLaunchQuillon", ring: [2, 4] },
    { name: "warning's launch button", keys: ["Escape"], selector: "#buttonModalLaunchQuillon", ring: [2, 4] },
    { name: "warning's quit button", keys: ["Escape", "Tab"], selector: "#buttonDismissModal", ring: [2, 4] },
  ];
  fs.mkdirSync(OUTPUT_DIR, { recursive: true });
  for (const { name, keys, selector, ring } of cases) {
    await withPage(async (view) => {
      const { page } = view;
      for (const key of keys) await page.keyboard.press(key);
      await settled(page);
      const where = await box(page, selector);
      assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), selector), true,
        `${name} has focus`);
      const withRing = await decodePng(view, await page.screenshot({ path: path.join(OUTPUT_DIR, `focus-${name}.png`) }));
      await page.evaluate(() => document.activeElement.blur());
      await settled(page);
      const without = await decodePng(view, await page.screenshot());
      const [inner, outer] = ring;
      const ringPixels = band(withRing, where, inner, outer);
      const red = ringPixels.filter((colour) => near(colour, BRAND_RED)).length;
      assert.ok(red > 0.6 * ringPixels.length, `${name}: ${red} of ${ringPixels.length} ring pixels are brand red`);
      const plain = band(without, where, inner, outer).filter((colour) => near(colour, BRAND_RED)).length;
      assert.ok(plain < 0.1 * ringPixels.length, `${name}: ${plain} brand-red pixels there without focus`);
    });
  }
});

test("a click on a link or the language toggle leaves no ring behind, nor does pressing a button", async () => {
  for (const { click, twice } of [{ click: "#linkSupport" }, { click: ".dropdown-toggle", twice: true }]) {
    await withPage(async ({ page }) => {
      await page.evaluate(() => document.activeElement.blur());
      await settled(page);
      const before = await page.screenshot();
      await page.click(click);
      if (twice) await page.click(click);
      assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), click), true,
        `${click} has focus after the click`);
      await page.mouse.move(0, 0);
      await settled(page);
      const after = await page.screenshot();
      assert.equal(Buffer.compare(before, after), 0, `${click}: the picture after the click is the one before`);
    });
  }
  // The buttons give the focus up when the mouse button is released; while it is held they have it.
  for (const button of ["#buttonLaunchQuillon", "#buttonModalLaunchQuillon", "#buttonDismissModal"]) {
    await withPage(async ({ page }) => {
      if (button !== "#buttonLaunchQuillon") await page.evaluate(() => DisplayCloseModal());
      await page.keyboard.press("Shift");
      await page.hover(button);
      await page.mouse.down();
      const pressed = await page.evaluate((s) => ({
        focused: document.activeElement === document.querySelector(s),
        outline: getComputedStyle(document.querySelector(s)).outlineStyle,
      }), button);
      assert.deepEqual(pressed, { focused: true, outline: "none" }, button);
    });
  }
});

test("the warning takes the focus, keeps Tab inside, and Escape gives the focus back", async () => {
  await withPage(async ({ page }) => {
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "linkSupport");
    await page.keyboard.press("Escape");
    assert.equal(await warningShown(page), true);
    assert.equal(await focused(page), "buttonModalLaunchQuillon");
    const stops = [];
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      stops.push(await focused(page));
    }
    assert.deepEqual(stops, ["buttonDismissModal", "buttonModalLaunchQuillon", "buttonDismissModal",
      "buttonModalLaunchQuillon", "buttonDismissModal"]);
    await page.keyboard.press("Escape");
    assert.equal(await warningShown(page), false);
    assert.equal(await focused(page), "linkSupport");
  });
});

test("the host's close request moves the focus into the warning without a ring, as the click on the close box gave no key", async () => {
  await withPage(async ({ page, laterCalls }) => {
    await page.evaluate(() => DisplayCloseModal());
    assert.equal(await focused(page), "buttonModalLaunchQuillon");
    assert.equal(await page.evaluate(() => document.activeElement.matches(":focus-visible")), false);
    await page.keyboard.press("Enter");
    assert.deepEqual(await laterCalls(), [{ name: "LaunchTellvan", args: [] }]);
  });
});

test("names for assistive technology: the words as written, in the page's language", async () => {
  const read = (page) => page.evaluate(() => {
    const attribute = (selector, name) => document.querySelector(selector).getAttribute(name);
    const warning = document.getElementById("closeModal");
    const byId = (id) => document.getElementById(id).textContent;
    return {
      lang: document.documentElement.lang,
      title: document.title,
      support: attribute("#linkSupport", "aria-label"),
      toggle: attribute(".dropdown-toggle", "aria-label"),
      entries: Array.from(document.querySelectorAll("#divLocale > li > a"), (a) => `${a.lang} ${a.textContent}`),
      launch: attribute("#buttonLaunchQuillon", "aria-label"),
      shield: attribute("#buttonLaunchQuillon img", "alt"),
      shieldDescribes: document.getElementById(attribute("#buttonLaunchQuillon", "aria-describedby"))
        === document.querySelector("#buttonLaunchQuillon img"),
      logo: attribute(".navbar-brand", "alt"),
      heading: attribute("#panel-2 h2", "aria-label"),
      warning: [warning.getAttribute("role"), warning.getAttribute("aria-modal"),
                byId(warning.getAttribute("aria-labelledby")), byId(warning.getAttribute("aria-describedby"))],
      warningButtons: [attribute("#buttonModalLaunchQuillon", "aria-label"), attribute("#buttonDismissModal", "aria-label")],
      hiddenIcons: Array.from(document.querySelectorAll(".material-icons, .caret"), (icon) => icon.getAttribute("aria-hidden")),
      announced: [document.getElementById("localeAnnouncement").getAttribute("aria-live"),
                  Array.from(document.querySelectorAll("#localeAnnouncement > p"), (s) => `${s.lang} ${s.textContent}`)],
    };
  });
  await withPage(async ({ page }) => {
    assert.deepEqual(await read(page), {
      lang: "en", title: "Quillon", support: "Support", toggle: "English", entries: ["fr Français"],
      launch: "Launch Quillon", shield: "Administrator rights are needed", shieldDescribes: true, logo: "Quillon",
      heading: "Quillon needs to launch to continue cleaning your computer...",
      warning: ["alertdialog", "true", "Close Quillon?",
                "We recommend you launch Quillon to continue cleaning your computer"],
      warningButtons: ["Launch Quillon", "Quit"], hiddenIcons: ["true", "true", "true"],
      announced: ["polite", []],
    });
    await page.click(".dropdown-toggle");
    await page.click("#divLocale > li > a");
    assert.deepEqual(await read(page), {
      lang: "fr", title: "Quillon", support: "Soutien technique", toggle: "Français", entries: ["en English"],
      launch: "Démarre Quillon", shield: "Des droits d'administrateur sont nécessaires", shieldDescribes: true,
      logo: "Quillon", heading: "Quillon doit démarrer pour continuer à nettoyer votre ordinateur",
      warning: ["alertdialog", "true", "Fermer Quillon ?",
                "Nous vous recommandons de démarrer Quillon pour continuer à nettoyer votre ordinateur"],
      warningButtons: ["Démarre Quillon", "Quitter"], hiddenIcons: ["true", "true", "true"],
      announced: ["polite", ["fr Français"]],
    });
    await page.click(".dropdown-toggle");
    await page.click("#divLocale > li > a");
    const back = await read(page);
    assert.deepEqual([back.lang, back.announced], ["en", ["polite", ["en English"]]]);
  });
});
