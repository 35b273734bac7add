"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { BRAND_RED, OUTPUT_DIR, PAGE_DIR, WINDOW, startBrowser, decodePng, pageAsWritten } = require("./harness");

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.stop(); });

// Colours of the screenshot at the given points.
async function pixelsAt(view, png, points) {
  const picture = await decodePng(view, png);
  return points.map(([x, y]) => picture.at(x, y));
}

function near(colour, expected) {
  return colour.every((value, i) => Math.abs(value - expected[i]) <= 2);
}

test("the page at 782 x 232: brand-red launch button with its shield, kept as a screenshot", async () => {
  const view = await browser.openPage();
  try {
    // Any transition still running ends before the picture is taken.
    await view.page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    await view.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const png = await view.page.screenshot();
    fs.mkdirSync(OUTPUT_DIR, { recursive: true });
    fs.writeFileSync(path.join(OUTPUT_DIR, "page-782x232.png"), png);

    const box = await view.page.evaluate(() => {
      const rect = (selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      };
      return { button: rect("#buttonLaunchQuillon"), shield: rect("#buttonLaunchQuillon img") };
    });
    assert.ok(box.button.x >= 0 && box.button.x + box.button.width <= WINDOW.width, "button inside the window");
    assert.ok(box.button.y + box.button.height <= WINDOW.height, "button inside the window");

    const middle = Math.round(box.button.y + box.button.height / 2);
    const [edge, shield] = await pixelsAt(view, png, [
      [Math.round(box.button.x + 4), middle],
      [Math.round(box.shield.x + box.shield.width / 2), Math.round(box.shield.y + box.shield.height / 3)],
    ]);
    assert.ok(near(edge, BRAND_RED), `button colour ${edge}`);
    assert.ok(!near(shield, BRAND_RED), `shield drawn over the button, found ${shield}`);
  } finally {
    await view.close();
  }
});

test("the logo's edges are the navigation bar's colour: no dark rim along any side", async () => {
  const view = await browser.openPage();
  try {
    const png = await view.page.screenshot();
    const logo = await view.page.evaluate(() => {
      const image = document.querySelector(".navbar-brand");
      const r = image.getBoundingClientRect();
      const style = getComputedStyle(image);
      const left = r.x + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
      const top = r.y + parseFloat(style.paddingTop) + parseFloat(style.borderTopWidth);
      return { left, top, right: left + image.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
               bottom: top + image.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) };
    });
    const [x0, y0] = [Math.ceil(logo.left), Math.ceil(logo.top)];
    const [x1, y1] = [Math.floor(logo.right) - 1, Math.floor(logo.bottom) - 1];
    const corners = { "top left": [x0, y0], "top right": [x1, y0], "bottom left": [x0, y1], "bottom right": [x1, y1],
                      "top middle": [Math.round((x0 + x1) / 2), y0], "left middle": [x0, Math.round((y0 + y1) / 2)] };
    // The bar itself, in the picture's padding beside it.
    const [bar, ...seen] = await pixelsAt(view, png, [[x0 - 3, y0 + 3], ...Object.values(corners)]);
    Object.keys(corners).forEach((name, i) => {
      assert.ok(near(seen[i], bar), `logo ${name} at ${corners[name]} is ${seen[i]}, the bar ${bar}`);
    });
  } finally {
    await view.close();
  }
});

// From the document's start: every transition that starts, and at each animation frame the launch
// button's colour once it carries its label.
function recordLoad() {
  const record = { transitions: [], frames: [] };
  Object.defineProperty(window, "loadRecord", { value: record });
  document.addEventListener("transitionrun", (event) => {
    record.transitions.push(`${event.target.id || event.target.tagName} ${event.propertyName}`);
  }, true);
  const sample = () => {
    const label = document.querySelector("#buttonLaunchQuillon span");
    if (label && label.textContent) {
      record.frames.push(getComputedStyle(document.getElementById("buttonLaunchQuillon")).backgroundColor);
    }
    if (record.frames.length < 30) requestAnimationFrame(sample);
  };
  requestAnimationFrame(sample);
}

function nextFrames(page, count) {
  return page.evaluate((count) => new Promise((done) => {
    const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
    step(count);
  }), count);
}

test("the page shows its final colours from its first frame: nothing eases in at load", async () => {
  const view = await browser.openPage({ initScript: recordLoad });
  try {
    await view.page.waitForFunction(() => window.loadRecord.frames.length >= 30);
    const record = await view.page.evaluate(() => window.loadRecord);
    assert.deepEqual(record.transitions, []);
    assert.deepEqual([...new Set(record.frames)], ["rgb(255, 58, 30)"]);
    assert.equal(await view.page.evaluate(() => document.documentElement.classList.contains("page-loading")), false);
  } finally {
    await view.close();
  }
});

test("once the page has painted, keyboard focus eases the launch button's shadow in as before", async () => {
  const view = await browser.openPage({ initScript: recordLoad });
  try {
    await view.page.waitForFunction(() => window.loadRecord.frames.length >= 30);
    // The button has the focus from the start, without a ring: away and back by key shows it.
    await view.page.keyboard.press("Shift+Tab");
    await view.page.keyboard.press("Tab");
    await view.page.waitForFunction(() => window.loadRecord.transitions.length > 0);
    assert.deepEqual(await view.page.evaluate(() => window.loadRecord.transitions), ["buttonLaunchQuillon box-shadow"]);
  } finally {
    await view.close();
  }
});

// The picture once everything has loaded and settled.
async function settledPicture(view) {
  await view.page.evaluate(() => document.fonts.ready);
  await view.page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
  await nextFrames(view.page, 2);
  return view.page.screenshot();
}

test("the staged page ends in the same pixels as the page its sources write (scripts one by one, no preloads)", async () => {
  const asWritten = await startBrowser({ replaced: pageAsWritten(PAGE_DIR) });
  const [staged, view] = [await browser.openPage(), await asWritten.openPage()];
  try {
    const scripts = (page) => page.evaluate(() => Array.from(document.scripts, (s) => s.getAttribute("src") || "inline"));
    assert.deepEqual(await scripts(staged.page), ["JS/material.min.js", "JS/head-scripts.js"]);
    assert.deepEqual(await scripts(view.page), ["JS/material.min.js", "JS/jquery-1.11.3.min.js",
      "JS/jquery-ui-1.10.2.custom.min.js", "JS/jquery.jsperanto.js", "JS/bootstrap.min.js", "inline", "JS/strings-en.js",
      "JS/strings-fr.js", "JS/brand.js", "JS/tellvanlauncher.js"]);
    const [a, b] = [await settledPicture(staged), await settledPicture(view)];
    const differing = await staged.page.evaluate(async ([a, b]) => {
      const pixels = async (data) => {
        const image = new Image();
        image.src = "data:image/png;base64," + data;
        await image.decode();
        const canvas = Object.assign(document.createElement("canvas"), { width: image.width, height: image.height });
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return context.getImageData(0, 0, image.width, image.height).data;
      };
      const [x, y] = [await pixels(a), await pixels(b)];
      if (x.length !== y.length) return -1;
      let count = 0;
      for (let i = 0; i < x.length; i += 4) {
        if (x[i] !== y[i] || x[i + 1] !== y[i + 1] || x[i + 2] !== y[i + 2]) count++;
      }
      return count;
    }, [a.toString("base64"), b.toString("base64")]);
    assert.equal(differing, 0, "pixels that differ");
    assert.deepEqual(view.errors, []);
  } finally {
    await staged.close();
    await view.close();
    await asWritten.stop();
  }
});
