// Serves the staged page folder on 127.0.0.1 and opens it in Debian's headless Chromium with a
// fake window.external that records every call, the way the launcher window would answer it.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { before, after } = require("node:test");
const { chromium } = require("playwright-core");

const PAGE_DIR = requiredEnv("TELLVAN_PAGE_DIR");
const OUTPUT_DIR = process.env.TELLVAN_PAGE_TEST_OUTPUT || path.join(process.cwd(), "page-test-output");
const SUPPORT_SITE = requiredEnv("TELLVAN_SUPPORT_SITE");
const WINDOW = { width: 782, height: 232 };

// The five methods the page may call; any other name is absent, as in the launcher window.
const EXTERNAL_METHODS = ["SetTitle", "Show", "LaunchTellvan", "Quit", "SpawnBrowser"];

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".png": "image/png", ".gif": "image/gif", ".ico": "image/x-icon",
  ".woff": "font/woff", ".eot": "application/vnd.ms-fontobject",
};

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it)`);
  return value;
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// The page as its sources write it, from the staged page: the head's scripts each in its own
// element again (the staging joins them, framing each part) and no font preloads. Answers the
// addresses that differ from the staged folder, with their bytes.
function pageAsWritten(dir) {
  const files = {};
  const tags = [];
  const page = fs.readFileSync(path.join(dir, "index.html"), "utf8");
  const joinedNames = [...page.matchAll(/<script type="text\/javascript" src="(JS\/head-scripts[^"]*)"><\/script>/g)]
    .map((match) => match[1]);
  let written = page.replace(/<link rel="preload" [^>]*>\r\n/g, "");
  for (const joined of joinedNames) {
    const parts = fs.readFileSync(path.join(dir, joined), "utf8").split(/\/\* page script (\S+) \*\/\r\n/).slice(1);
    tags.length = 0;
    for (let i = 0; i < parts.length; i += 2) {
      const [name, body] = [parts[i], parts[i + 1].replace(/\r\n;\r\n$/, "")];
      if (name === "inline") {
        tags.push(`<script type="text/javascript">${body}</script>`);
      } else {
        files[name] = Buffer.from(body);
        tags.push(`<script type="text/javascript" src="${name}"></script>`);
      }
    }
    written = written.replace(`<script type="text/javascript" src="${joined}"></script>`, tags.join("\r\n"));
  }
  files["index.html"] = Buffer.from(written);
  return files;
}

// Serves files of the folder only, or the bytes given for an address in place of its file;
// every request is logged with its status.
function startServer(dir, replaced = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    // Chromium asks for a site icon by itself; the page names none.
    if (req.url === "/favicon.ico") {
      res.writeHead(204).end();
      return;
    }
    const address = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname).replace(/^\/+/, "");
    if (Object.hasOwn(replaced, address)) {
      requests.push({ address, status: 200 });
      res.writeHead(200, { "Content-Type": CONTENT_TYPES[path.extname(address).toLowerCase()] });
      res.end(replaced[address]);
      return;
    }
    const file = path.resolve(dir, address);
    const inside = file.startsWith(path.resolve(dir) + path.sep);
    const found = inside && fs.existsSync(file) && fs.statSync(file).isFile();
    requests.push({ address, status: found ? 200 : 404 });
    if (!found) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": CONTENT_TYPES[path.extname(file).toLowerCase()] || "application/octet-stream" });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      requests,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

function installFakeExternal(methods) {
  const calls = [];
  const external = {};
  for (const name of methods) {
    external[name] = function (...args) {
      calls.push({ name, args, bodyExists: document.body !== null });
    };
  }
  Object.defineProperty(window, "external", { value: Object.freeze(external), configurable: false, writable: false });
  Object.defineProperty(window, "externalCalls", { value: calls });
}

// One browser per test file; one fresh page (and context) per test. `replaced`: see startServer.
async function startBrowser({ replaced = {} } = {}) {
  const server = await startServer(PAGE_DIR, replaced);
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
  return {
    server,
    async openPage({ javaScriptEnabled = true, initScript = null } = {}) {
      const context = await browser.newContext({ viewport: WINDOW, javaScriptEnabled });
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (error) => errors.push(String(error)));
      page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
      await page.addInitScript(installFakeExternal, EXTERNAL_METHODS);
      if (initScript) await page.addInitScript(initScript);
      await page.goto(server.url + "index.html", { waitUntil: "load" });
      if (javaScriptEnabled) await page.evaluate(() => document.fonts.ready);
      return {
        page,
        errors,
        calls: () => page.evaluate(() => window.externalCalls.map((call) => ({ ...call }))),
        // The calls after the two of the head.
        laterCalls: async () => (await page.evaluate(() => window.externalCalls.slice(2)))
          .map(({ name, args }) => ({ name, args })),
        close: () => context.close(),
      };
    },
    async stop() {
      await browser.close();
      await server.close();
    },
  };
}

// Texts of every element that carries a key, by key.
function keyedTexts(page) {
  return page.evaluate(() => {
    const texts = {};
    for (const element of document.querySelectorAll("[data-i18n]")) {
      texts[element.getAttribute("data-i18n")] = element.textContent;
    }
    return texts;
  });
}

function menuEntries(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#divLocale > li"), (li) => li.textContent));
}

function warningShown(page) {
  return page.evaluate(() => getComputedStyle(document.getElementById("closeModal")).display !== "none");
}

function supportAddress() {
  return SUPPORT_SITE.replace(/\/+$/, "") +
    "/hc/en-us/?utm_source=qlnx&utm_medium=display&utm_campaign=qlnx-support&utm_content=qlnx-tellvanlauncher";
}

// One browser and one open page for all the tests of a file: opened before them, closed after.
function sharedPage() {
  const shared = {};
  before(async () => {
    shared.browser = await startBrowser();
    shared.view = await shared.browser.openPage();
  });
  after(async () => {
    await shared.view.close();
    await shared.browser.stop();
  });
  return shared;
}

// The texts of the page's keyed elements in English.
const ENGLISH = {
  link_support: "Support",
  localeName: "English",
  "tellvanLauncher.header": "Quillon needs to launch to continue cleaning your computer...",
  "tellvanLauncher.big_red_button": "Launch Quillon",
  "tellvanLauncher.modal_warning": "We recommend you launch Quillon to continue cleaning your computer",
  "tellvanLauncher.modal_launch": "Launch Quillon",
  "tellvanLauncher.modal_quit": "Quit",
  "tellvanLauncher.modal_title": "Close Quillon?",
};

// The brand's red (resources/page/CSS/brand.css), as the Python tests have it (tests/support/product.py).
const BRAND_RED = [0xff, 0x3a, 0x1e];

// Runs `body` on a fresh page of `browser`; the page's own script errors fail the test.
async function withPageOf(browser, body) {
  const view = await browser.openPage();
  try {
    await body(view);
    assert.deepEqual(view.errors, [], "script errors");
  } finally {
    await view.close();
  }
}

// RGB of every pixel of a PNG screenshot, through a canvas of a page of its own.
async function decodePng(view, png) {
  const reader = await view.page.context().newPage();
  try {
    const { width, height, data } = await reader.evaluate(async (base64) => {
      const image = new Image();
      image.src = "data:image/png;base64," + base64;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      return { width: image.width, height: image.height,
               data: Array.from(context.getImageData(0, 0, image.width, image.height).data) };
    }, png.toString("base64"));
    return { width, height, at: (x, y) => data.slice(4 * (y * width + x), 4 * (y * width + x) + 3) };
  } finally {
    await reader.close();
  }
}

module.exports = {
  BRAND_RED, ENGLISH, SUPPORT_SITE, PAGE_DIR, OUTPUT_DIR, WINDOW, startBrowser, withPageOf, decodePng, sharedPage, startServer, pageAsWritten, keyedTexts, menuEntries, warningShown, supportAddress,
};
