"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { ENGLISH, startBrowser, withPageOf, keyedTexts, menuEntries, warningShown, supportAddress } = require("./harness");

const FRENCH = {
  link_support: "Soutien technique",
  localeName: "Français",
  "tellvanLauncher.header": "Quillon doit démarrer pour continuer à nettoyer votre ordinateur",
  "tellvanLauncher.big_red_button": "Démarre Quillon",
  "tellvanLauncher.modal_warning":
    "Nous vous recommandons de démarrer Quillon pour continuer à nettoyer votre ordinateur",
  "tellvanLauncher.modal_launch": "Démarre Quillon",
  "tellvanLauncher.modal_quit": "Quitter",
  "tellvanLauncher.modal_title": "Fermer Quillon ?",
};

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.stop(); });

const withPage = (body) => withPageOf(browser, body);

async function chooseLanguage(page, name) {
  await page.click(".dropdown-toggle");
  await page.click(`#divLocale > li > a:text-is("${name}")`);
}

test("the language menu switches every text and lists only the other language", async () => {
  const steps = [
    { choose: "Français", texts: FRENCH, menu: ["English"] },
    { choose: "English", texts: ENGLISH, menu: ["Français"] },
    { choose: "Français", texts: FRENCH, menu: ["English"] },
  ];
  await withPage(async ({ page, laterCalls }) => {
    for (const step of steps) {
      await chooseLanguage(page, step.choose);
      assert.deepEqual(await keyedTexts(page), step.texts, `after choosing ${step.choose}`);
      assert.deepEqual(await menuEntries(page), step.menu, `menu after choosing ${step.choose}`);
    }
    assert.match(await page.evaluate(() => location.href), /\/index\.html$/, "a menu entry must not navigate");
    assert.deepEqual(await laterCalls(), []);
  });
});

test("keys: Enter launches at once; Escape shows the close warning and hides it again; other keys do nothing", async () => {
  const launch = { name: "LaunchTellvan", args: [] };
  const cases = [
    { keys: [], shown: false, calls: [] },
    { keys: ["Enter"], shown: false, calls: [launch] },
    { keys: ["a", "Shift", "Tab"], shown: false, calls: [] },
    { keys: ["Escape"], shown: true, calls: [] },
    { keys: ["Escape", "Escape"], shown: false, calls: [] },
    { keys: ["Escape", "Escape", "Escape"], shown: true, calls: [] },
  ];
  for (const { keys, shown, calls } of cases) {
    await withPage(async ({ page, laterCalls }) => {
      for (const key of keys) await page.keyboard.press(key);
      assert.equal(await warningShown(page), shown, `after ${JSON.stringify(keys)}`);
      assert.deepEqual(await laterCalls(), calls, `calls outside the page after ${JSON.stringify(keys)}`);
    });
  }
});

test("the host's close request shows the warning over the content, and again changes nothing", async () => {
  await withPage(async ({ page, laterCalls }) => {
    await page.evaluate(() => DisplayCloseModal());
    assert.equal(await warningShown(page), true);
    const before = await page.evaluate(() => document.getElementById("closeModal").outerHTML);
    await page.evaluate(() => DisplayCloseModal());
    assert.equal(await page.evaluate(() => document.getElementById("closeModal").outerHTML), before);
    const covering = await page.evaluate(() => {
      const launch = document.getElementById("buttonLaunchQuillon").getBoundingClientRect();
      const hit = document.elementFromPoint(launch.left + launch.width / 2, launch.top + launch.height / 2);
      return document.getElementById("closeModal").contains(hit);
    });
    assert.equal(covering, true, "the warning lies over the launch button");
    assert.deepEqual(await laterCalls(), []);
  });
});

test("each button and the support link make exactly one call outside the page", async () => {
  const cases = [
    { click: "#buttonLaunchQuillon", call: { name: "LaunchTellvan", args: [] } },
    { click: "#buttonModalLaunchQuillon", warningFirst: true, call: { name: "LaunchTellvan", args: [] } },
    { click: "#buttonDismissModal", warningFirst: true, call: { name: "Quit", args: [] } },
    { click: "#linkSupport", call: { name: "SpawnBrowser", args: [supportAddress()] } },
  ];
  for (const { click, warningFirst, call } of cases) {
    await withPage(async ({ page, laterCalls }) => {
      if (warningFirst) await page.keyboard.press("Escape");
      await page.click(click);
      assert.deepEqual(await laterCalls(), [call], click);
      assert.match(await page.evaluate(() => location.href), /\/index\.html$/, `${click} must not navigate`);
    });
  }
});

test("the support address is the build's site with qlnx for every app name", async () => {
  const address = supportAddress();
  assert.doesNotMatch(address, /__app_name__/);
  await withPage(async ({ page, laterCalls }) => {
    await chooseLanguage(page, "Français");
    await page.click("#linkSupport");
    assert.deepEqual(await laterCalls(), [{ name: "SpawnBrowser", args: [address] }], "the same in French");
  });
});
