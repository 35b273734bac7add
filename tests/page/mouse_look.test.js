"use strict";

// What a mouse user sees, state by state, compared pixel for pixel with the pictures in looks/
// (taken of the page before keyboard focus rings and screen-reader names were added: those must
// not change a single pixel for someone who only uses the mouse). After a deliberate change of
// the look, or when Chromium renders differently, take new pictures with
//   TELLVAN_PAGE_LOOKS_UPDATE=1 ctest -R page.mouse_look
// and review them before committing.
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { OUTPUT_DIR, startBrowser } = require("./harness");

const LOOKS_DIR = path.join(__dirname, "looks");
const UPDATE = process.env.TELLVAN_PAGE_LOOKS_UPDATE === "1";

async function openMenu(page) {
  await page.click(".dropdown-toggle");
}

const STATES = [
  { name: "start", act: async () => {} },
  { name: "launch-button-hovered", act: (page) => page.hover("#buttonLaunchQuillon") },
  { name: "support-clicked", act: (page) => page.click("#linkSupport") },
  { name: "menu-open", act: openMenu },
  {
    name: "menu-entry-hovered",
    act: async (page) => {
      await openMenu(page);
      await page.hover("#divLocale > li > a");
    },
  },
  {
    name: "french-chosen",
    act: async (page) => {
      await openMenu(page);
      await page.click("#divLocale > li > a");
    },
  },
  { name: "warning", act: (page) => page.evaluate(() => DisplayCloseModal()) },
  {
    name: "warning-button-hovered",
    act: async (page) => {
      await page.evaluate(() => DisplayCloseModal());
      await page.hover("#buttonDismissModal");
    },
  },
];

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.stop(); });

// Waits until every transition and animation has ended and two frames were drawn.
async function settled(page) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

// The pixels that differ between two PNG pictures of the same size: their count and bounds,
// and a picture of them (red where they differ) when there are any.
async function difference(view, picture, expected) {
  const reader = await view.page.context().newPage();
  try {
    return await reader.evaluate(async ([a, b]) => {
      const pixels = async (data) => {
        const image = new Image();
        image.src = "data:image/png;base64," + data;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return { width: image.width, height: image.height, data: context.getImageData(0, 0, image.width, image.height) };
      };
      const [got, want] = [await pixels(a), await pixels(b)];
      if (got.width !== want.width || got.height !== want.height) {
        return { sizes: [[got.width, got.height], [want.width, want.height]] };
      }
      let count = 0;
      const box = { left: got.width, top: got.height, right: -1, bottom: -1 };
      const marked = new ImageData(new Uint8ClampedArray(got.data.data), got.width, got.height);
      for (let i = 0; i < got.data.data.length; i += 4) {
        if ([0, 1, 2, 3].every((k) => got.data.data[i + k] === want.data.data[i + k])) continue;
        count++;
        const x = (i / 4) % got.width, y = Math.floor(i / 4 / got.width);
        Object.assign(box, { left: Math.min(box.left, x), top: Math.min(box.top, y),
                             right: Math.max(box.right, x), bottom: Math.max(box.bottom, y) });
        marked.data.set([255, 0, 0, 255], i);
      }
      if (count === 0) return { count };
      const canvas = document.createElement("canvas");
      canvas.width = got.width;
      canvas.height = got.height;
      canvas.getContext("2d").putImageData(marked, 0, 0);
      return { count, box, marked: canvas.toDataURL("image/png").split(",")[1] };
    }, [picture.toString("base64"), expected.toString("base64")]);
  } finally {
    await reader.close();
  }
}

for (const state of STATES) {
  test(`a mouse user sees the page as before: ${state.name}`, async () => {
    const view = await browser.openPage();
    try {
      await settled(view.page);
      await state.act(view.page);
      await settled(view.page);
      const picture = await view.page.screenshot();
      const file = path.join(LOOKS_DIR, `${state.name}.png`);
      if (UPDATE) {
        fs.mkdirSync(LOOKS_DIR, { recursive: true });
        fs.writeFileSync(file, picture);
        return;
      }
      const found = await difference(view, picture, fs.readFileSync(file));
      if (found.count !== 0) {
        fs.mkdirSync(OUTPUT_DIR, { recursive: true });
        fs.writeFileSync(path.join(OUTPUT_DIR, `look-${state.name}.png`), picture);
        if (found.marked) {
          fs.writeFileSync(path.join(OUTPUT_DIR, `look-${state.name}-difference.png`), Buffer.from(found.marked, "base64"));
        }
      }
      assert.equal(found.count, 0, `${state.name}: ${JSON.stringify({ ...found, marked: undefined })}; ` +
        `the picture and the differing pixels are in ${OUTPUT_DIR}`);
      assert.deepEqual(view.errors, [], "script errors");
    } finally {
      await view.close();
    }
  });
}
