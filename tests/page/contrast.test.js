"use strict";

// The contrast ratios README lists, measured on the page's computed colours (WCAG 2 relative
// luminance), and the keyboard focus ring's contrast with what it is drawn on.
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startBrowser } = require("./harness");

const README = path.join(__dirname, "..", "..", "README.md");

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.stop(); });

// The colours of what README names, [r, g, b] each: the text (or the focus ring) and the colour
// behind it (the first opaque background, with the translucent ones over it), in each state.
async function measuredColours() {
  const view = await browser.openPage();
  try {
    const { page } = view;
    const colours = {};
    const helpers = `
      const parse = (text) => text.match(/[\\d.]+/g).map(Number);
      const behind = (element) => {
        const layers = [];
        for (let e = element; e; e = e.parentElement) {
          const [r, g, b, a = 1] = parse(getComputedStyle(e).backgroundColor);
          if (a > 0) layers.push([r, g, b, a]);
          if (a === 1) break;
        }
        let colour = [255, 255, 255];
        for (const [r, g, b, a] of layers.reverse()) colour = [r, g, b].map((v, i) => v * a + colour[i] * (1 - a));
        return colour.map(Math.round);
      };
      const text = (selector) => { const e = document.querySelector(selector);
        return { fg: parse(getComputedStyle(e).color).slice(0, 3), bg: behind(e) }; };
      const ring = (selector, on) => ({ fg: parse(getComputedStyle(document.querySelector(selector)).outlineColor).slice(0, 3),
                                        bg: behind(document.querySelector(on)) });`;
    const run = (expression) => page.evaluate(`(() => { ${helpers} return ${expression}; })()`);
    colours["Support link, language menu"] = await run(`text("#linkSupport")`);
    colours["Heading"] = await run(`text("#panel-2 h2")`);
    colours["Launch button"] = await run(`text("#buttonLaunchQuillon b")`);
    await page.keyboard.press("Tab");
    colours["Focus ring on the navigation bar"] = await run(`ring("#linkSupport", ".navbar")`);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    colours["Language entry"] = await run(`text("#divLocale > li > a")`);
    await page.keyboard.press("Tab");
    colours["Focus ring on a language entry"] = await run(`ring("#divLocale > li > a", "#divLocale > li > a")`);
    await page.keyboard.press("Tab");
    colours["Focus ring around the launch button"] = await run(`ring("#buttonLaunchQuillon", ".buttonContainer")`);
    await page.keyboard.press("Escape");
    colours["Warning text"] = await run(`text("#closeModalText")`);
    colours["Warning buttons"] = await run(`text("#buttonDismissModal")`);  // the one without focus
    colours["Focus ring around the warning's buttons"] = await run(`ring("#buttonModalLaunchQuillon", ".modal-footer")`);
    return colours;
  } finally {
    await view.close();
  }
}

function luminance(rgb) {
  const [r, g, b] = rgb.map((v) => v / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function ratio({ fg, bg }) {
  const [light, dark] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

const hex = (rgb) => "#" + rgb.map((v) => v.toString(16).padStart(2, "0").toUpperCase()).join("");

// README's rows: | what | #RRGGBB on #RRGGBB | n.nn:1 | ...
function readmeRows() {
  const rows = {};
  for (const match of fs.readFileSync(README, "utf8").matchAll(/^\| ([^|]+?) \| (#[0-9A-F]{6}) on (#[0-9A-F]{6}) \| ([\d.]+):1 \|/gm)) {
    rows[match[1]] = { colours: `${match[2]} on ${match[3]}`, ratio: Number(match[4]) };
  }
  return rows;
}

test("README's contrast table is what the page measures, and the focus ring stands out at least 3:1", async () => {
  const colours = await measuredColours();
  const measured = Object.fromEntries(Object.entries(colours).map(([name, pair]) =>
    [name, { colours: `${hex(pair.fg)} on ${hex(pair.bg)}`, ratio: Math.round(ratio(pair) * 100) / 100 }]));
  assert.deepEqual(readmeRows(), measured);
  for (const [name, { ratio: value }] of Object.entries(measured)) {
    if (name.startsWith("Focus ring")) assert.ok(value >= 3, `${name}: ${value}:1`);
  }
});
