// Build step of the page staging (cmake/StagePage.cmake): in the staged index.html, every run of
// two or more consecutive script elements of the head (external files and inline code alike)
// becomes one external file, JS/head-scripts.js (then head-scripts-2.js ...), so the engine
// fetches and starts one script where the page lists many. The parts keep their bytes and the
// page's order; a script inside a conditional comment stays out of any run, since the lines of
// the comment separate it from its neighbours. Files that the page names no more leave the
// staged folder.
//
// Each part is framed by its own lines, so that the page as written can be rebuilt from the
// joined file (the page tests compare the two):
//   /* page script <address or "inline"> */ CR LF <the part's bytes> CR LF ; CR LF
//
// Joining keeps what each part does, with two differences the page does not meet: a part that
// opens with a "use strict" directive would make the whole file strict or lose its own strictness
// (refused here), and a function declared by a later part exists while the earlier parts run.
//   node join-head-scripts.js <staged page folder>
"use strict";

const fs = require("node:fs");
const path = require("node:path");

const EXTERNAL = /^<script type="text\/javascript" src="(JS\/[^"]+)"><\/script>$/;
const INLINE = /^<script type="text\/javascript">(.*)<\/script>$/;
const BOM = "\ufeff";

function fail(message) {
  console.error(`join-head-scripts: ${message}`);
  process.exit(1);
}

function partOf(dir, line) {
  const external = EXTERNAL.exec(line);
  if (external) {
    const file = path.join(dir, external[1]);
    if (!fs.existsSync(file)) fail(`the page names ${external[1]}, which is not staged`);
    return { name: external[1], text: fs.readFileSync(file, "utf8").replace(/^\ufeff/, "") };
  }
  const inline = INLINE.exec(line);
  return inline ? { name: "inline", text: inline[1] } : null;
}

function opensWithUseStrict(text) {
  const start = text.replace(/^(\s|\/\*[\s\S]*?\*\/|\/\/[^\n]*\n)*/, "");
  return /^(['"])use strict\1/.test(start);
}

function joinedName(index) {
  return index === 1 ? "JS/head-scripts.js" : `JS/head-scripts-${index}.js`;
}

function main() {
  const dir = process.argv[2];
  const pagePath = path.join(dir, "index.html");
  const page = fs.readFileSync(pagePath, "utf8");
  const headEnd = page.indexOf("</head>");
  if (headEnd < 0) fail("index.html has no </head>");
  const lines = page.slice(0, headEnd).split("\r\n");
  const out = [];
  const joined = [];
  let run = [];
  const flush = () => {
    if (run.length < 2) {
      out.push(...run.map((part) => part.line));
    } else {
      const name = joinedName(joined.length + 1);
      joined.push({ name, parts: run });
      out.push(`<script type="text/javascript" src="${name}"></script>`);
    }
    run = [];
  };
  for (const line of lines) {
    const part = partOf(dir, line);
    if (part) {
      run.push({ ...part, line });
    } else {
      flush();
      out.push(line);
    }
  }
  flush();

  const joinedParts = new Set();
  for (const { name, parts } of joined) {
    for (const part of parts.slice(1)) {
      if (opensWithUseStrict(part.text)) fail(`${part.name} opens with "use strict": joined, it would lose it`);
    }
    if (opensWithUseStrict(parts[0].text)) fail(`${parts[0].name} opens with "use strict": joined, all would be strict`);
    const text = parts.map((part) => `/* page script ${part.name} */\r\n${part.text}\r\n;\r\n`).join("");
    fs.writeFileSync(path.join(dir, name), text);
    parts.filter((part) => part.name !== "inline").forEach((part) => joinedParts.add(part.name));
  }
  const newPage = out.join("\r\n") + page.slice(headEnd);
  fs.writeFileSync(pagePath, newPage.startsWith(BOM) ? newPage : BOM + newPage);
  for (const name of joinedParts) {
    if (!newPage.includes(`"${name}"`)) fs.rmSync(path.join(dir, name));
  }
}

main();
