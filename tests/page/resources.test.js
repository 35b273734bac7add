"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { PAGE_DIR, startBrowser, pageAsWritten } = require("./harness");

// Declared for the engines that read Embedded OpenType only; no font package ships Poppins in it.
const DECLARED_BUT_NOT_SHIPPED = ["EOT/poppins.eot", "EOT/poppins-500.eot"];

const OWN_TEXT_FILES = [
  ["index.html", { bom: true }],
  ["JS/strings-en.js", { bom: false }],
  ["JS/strings-fr.js", { bom: false, holds: "Français" }],
  ["JS/brand.js", { bom: false }],
  ["JS/tellvanlauncher.js", { bom: false }],
  ["JS/jquery.jsperanto.js", { bom: false }],
  ["JS/main.js", { bom: false }],
  ["CSS/tellvanlauncher.css", { bom: false }],
  ["CSS/brand.css", { bom: false }],
  ...["ie8gt", "ie10", "ie9", "ie9lt", "ie8lte", "ie8", "ie8lt", "ie7lt"].map((name) => [`CSS/${name}.css`, { bom: false }]),
];

// The page joins its own scripts into one file with the libraries: each keeps its own bytes there.
const JOINED_PARTS = pageAsWritten(PAGE_DIR);

function read(relative) {
  const file = path.join(PAGE_DIR, relative);
  return fs.existsSync(file) ? fs.readFileSync(file) : JOINED_PARTS[relative];
}

// Relative addresses in src/href attributes (conditional comments included), in srcset
// candidates and in url(...).
function addressesIn(text) {
  const found = [];
  for (const match of text.matchAll(/\b(?:src|href)="([^"#][^"]*)"/g)) found.push(match[1]);
  for (const match of text.matchAll(/\bsrcset="([^"]*)"/g)) {
    for (const candidate of match[1].split(",")) found.push(candidate.trim().split(/\s+/)[0]);
  }
  for (const match of text.matchAll(/url\(\s*['"]?([^'")]+)['"]?\s*\)/g)) found.push(match[1]);
  return found.filter((address) => !/^(data:|https?:|#)/.test(address)).map((address) => address.replace(/[?#].*$/, ""));
}

function missingFrom(sheetOrPage, addresses) {
  const base = path.posix.dirname(sheetOrPage);
  return addresses
    .map((address) => path.posix.normalize(path.posix.join(base, address)))
    .filter((relative) => !DECLARED_BUT_NOT_SHIPPED.includes(relative))
    .filter((relative) => !fs.existsSync(path.join(PAGE_DIR, relative)));
}

test("every file the page and its own sheets name is staged", () => {
  const owners = ["index.html", "CSS/tellvanlauncher.css", "CSS/brand.css", "CSS/jquery-ui-1.10.2.custom.css",
    ...OWN_TEXT_FILES.map(([name]) => name).filter((name) => /ie\d.*\.css$/.test(name))];
  for (const owner of owners) {
    assert.deepEqual(missingFrom(owner, addressesIn(read(owner).toString("utf8"))), [], owner);
  }
  for (const relative of DECLARED_BUT_NOT_SHIPPED) {
    assert.equal(fs.existsSync(path.join(PAGE_DIR, relative)), false, `${relative} is staged now: drop it from the list`);
  }
});

test("the page names the conditional sheets and main.js is staged though the page does not load it", () => {
  const names = addressesIn(read("index.html").toString("utf8"));
  for (const name of ["ie8gt", "ie10", "ie9", "ie9lt", "ie8lte", "ie8", "ie8lt", "ie7lt"]) {
    assert.ok(names.includes(`CSS/${name}.css`), name);
  }
  assert.ok(fs.existsSync(path.join(PAGE_DIR, "JS/main.js")));
  assert.ok(!names.includes("JS/main.js"));
});

test("own text resources: UTF-8, CR LF line ends, a byte-order mark on the page only", () => {
  for (const [relative, { bom, holds }] of OWN_TEXT_FILES) {
    const bytes = read(relative);
    const startsWithBom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
    assert.equal(startsWithBom, bom, `${relative}: byte-order mark`);
    const text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
    assert.ok(text.includes("\r\n"), `${relative}: has CR LF`);
    assert.doesNotMatch(text, /(^|[^\r])\n/, `${relative}: a line ends in LF alone`);
    assert.doesNotMatch(text, /@[A-Z_]+@/, `${relative}: a build setting was not filled in`);
    if (holds) assert.ok(text.includes(holds), `${relative}: holds ${holds}`);
  }
});

function pngSize(bytes) {
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), colourType: bytes[25] };
}

test("the logo is a 104 x 52 palette PNG and the shield an icon of eight sizes", () => {
  const logo = read("PNG/logo.png");
  assert.equal(logo.subarray(1, 4).toString("latin1"), "PNG");
  assert.deepEqual(pngSize(logo), { width: 104, height: 52, colourType: 3 });

  const icon = read("ICO/adminshield.ico");
  assert.deepEqual([icon.readUInt16LE(0), icon.readUInt16LE(2)], [0, 1], "icon header");
  const count = icon.readUInt16LE(4);
  const sizes = [];
  for (let i = 0; i < count; i++) sizes.push(icon[6 + 16 * i] || 256);
  assert.deepEqual(sizes.sort((a, b) => a - b), [16, 20, 24, 32, 40, 48, 64, 256]);
});

test("screens at twice the scale get the logo and the shield at twice the size the page shows them", () => {
  const page = read("index.html").toString("utf8");
  assert.match(page, /<img class="navbar-brand" src="PNG\/logo\.png" srcset="PNG\/logo@2x\.png 2x"/);
  assert.match(page, /<img src="ICO\/adminshield\.ico" srcset="PNG\/adminshield@2x\.png 2x" width="35" height="40"/);
  assert.deepEqual(pngSize(read("PNG/logo@2x.png")), { width: 208, height: 104, colourType: 3 });
  assert.deepEqual(pngSize(read("PNG/adminshield@2x.png")), { width: 70, height: 80, colourType: 3 });
});

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.stop(); });

test("the page loads without asking for a file that is not staged, and its fonts load", async () => {
  const view = await browser.openPage();
  try {
    await view.page.click(".dropdown-toggle");
    await view.page.keyboard.press("Escape");
    await view.page.evaluate(() => document.fonts.ready);
    const missing = browser.server.requests.filter((request) => request.status !== 200);
    assert.deepEqual(missing, []);
    const asked = new Set(browser.server.requests.map((request) => request.address));
    for (const font of ["WOFF/MaterialIcons-Regular.woff", "WOFF/poppins.woff", "WOFF/poppins-500.woff"]) {
      assert.ok(asked.has(font), `${font} was asked for`);
    }
    // Bootstrap's own icon font is declared too, but nothing here uses it.
    const faces = await view.page.evaluate(() => Array.from(document.fonts)
      .map((face) => `${face.family.replace(/['"]/g, "")} ${face.weight} ${face.status}`)
      .filter((face) => !face.startsWith("Glyphicons Halflings")).sort());
    assert.deepEqual(faces, ["Material Icons 400 loaded", "Poppins 400 loaded", "Poppins 500 loaded"]);
    assert.deepEqual(view.errors, []);
  } finally {
    await view.close();
  }
});
