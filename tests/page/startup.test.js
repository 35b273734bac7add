"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { ENGLISH, SUPPORT_SITE, sharedPage, keyedTexts, menuEntries, warningShown } = require("./harness");

const shared = sharedPage();

test("the head sets the title and shows the window at 782 x 232 before the body exists", async () => {
  assert.deepEqual(await shared.view.calls(), [
    { name: "SetTitle", args: ["Quillon"], bodyExists: false },
    { name: "Show", args: [782, 232], bodyExists: false },
  ]);
});

test("the page starts in English with the product name filled in", async () => {
  assert.deepEqual(await keyedTexts(shared.view.page), ENGLISH);

  assert.equal(await shared.view.page.innerText("#panel-2 h2"),
    "QUILLON NEEDS TO LAUNCH TO CONTINUE CLEANING YOUR COMPUTER...");
});

test("the language menu offers only French, behind its title", async () => {
  assert.deepEqual(await menuEntries(shared.view.page), ["Français"]);
  assert.equal(await shared.view.page.evaluate(() => document.querySelector("#divLocale").firstElementChild.id),
    "localeSelectorTitle");
});

test("start-up state: brand id on the html element, warning hidden, no script errors", async () => {
  assert.equal(await shared.view.page.evaluate(() => document.documentElement.id), "Quillon");
  assert.equal(await warningShown(shared.view.page), false);
  assert.deepEqual(shared.view.errors, []);
});

test("this engine takes the material sheet and script and none of the old-mode sheets", async () => {
  const loaded = await shared.view.page.evaluate(() => ({
    sheets: Array.from(document.styleSheets, (sheet) => (sheet.href || "inline").replace(/^.*\//, "")),
    materialUpgraded: document.getElementById("buttonLaunchQuillon").getAttribute("data-upgraded"),
  }));
  assert.ok(loaded.sheets.includes("material.min.css"), loaded.sheets.join(" "));
  assert.deepEqual(loaded.sheets.filter((name) => /^ie\d/.test(name)), []);
  assert.match(loaded.materialUpgraded || "", /MaterialButton/);
});

test("text selection is switched off on the body", async () => {
  const cancelled = await shared.view.page.evaluate(() => {
    const event = new Event("selectstart", { bubbles: true, cancelable: true });
    document.querySelector("#panel-2 h2").dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(cancelled, true);
});

test("with scripting off the page reads only its three noscript lines (the frame has no text), naming the support site", async () => {
  const quiet = await shared.browser.openPage({ javaScriptEnabled: false });
  try {
    const lines = (await quiet.page.innerText("body")).split("\n").map((line) => line.trim())
      .filter((line) => /[A-Za-z]/.test(line));
    assert.deepEqual(lines, [
      "Unfortunately your PC appears to have JavaScript support off. You can still launch directly from your BIOS.",
      `For instructions, please visit ${SUPPORT_SITE.replace(/\/+$/, "")} and search for:`,
      "Javascript off",
    ]);
  } finally {
    await quiet.close();
  }
});
