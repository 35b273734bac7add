"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { sharedPage } = require("./harness");

const DICTIONARY = {
  plain: "plain text",
  group: { inner: { text: "deep" }, named: "Hi __p__" },
  twice: "__p__ and __p__ and __p__",
  pair: "__a__-__b__-__a__",
  unknownName: "keep __other__",
  outer: "Go: $t(group.inner.text)!",
  outerNamed: "$t(group.named), now",
  outerMissing: "[$t(no.such)]",
  loop: "a $t(loop)",
};

// [key, substitutions, expected text]
const CASES = [
  ["plain", {}, "plain text"],
  ["group.inner.text", {}, "deep"],
  ["nope", {}, "nope"],
  ["group.missing", {}, "group.missing"],
  ["group", {}, "group"],
  ["plain.length", {}, "plain.length"],
  ["toString", {}, "toString"],
  ["group.inner.text.x", {}, "group.inner.text.x"],
  ["twice", { p: "X" }, "X and X and X"],
  ["pair", { a: "1", b: "2" }, "1-2-1"],
  ["twice", { p: "$&$1$$" }, "$&$1$$ and $&$1$$ and $&$1$$"],
  ["unknownName", { p: "X" }, "keep __other__"],
  ["outer", {}, "Go: deep!"],
  ["outerNamed", { p: "Ann" }, "Hi Ann, now"],
  ["outerMissing", {}, "[no.such]"],
  ["group.named", { p: "$t(plain)" }, "Hi $t(plain)"],
];

const shared = sharedPage();

function translate(key, values, dictionary = DICTIONARY) {
  return shared.view.page.evaluate(([dictionary, key, values]) => {
    $.jsperanto.init(null, { dictionary });
    return $.t(key, values);
  }, [dictionary, key, values]);
}

test("translator: look-up, fallback, substitutions and nesting", async () => {
  for (const [key, values, expected] of CASES) {
    assert.equal(await translate(key, values), expected, `${key} with ${JSON.stringify(values)}`);
  }
});

test("translator: a text that names itself ends", async () => {
  const text = await translate("loop", {});
  assert.match(text, /^(a )+/);
  assert.ok(text.length < 200, text);
});

test("translator: init hands the callback the translate function and replaces the dictionary", async () => {
  const result = await shared.view.page.evaluate(() => {
    let seen = null;
    $.jsperanto.init((t) => { seen = t("k"); }, { dictionary: { k: "first" } });
    $.jsperanto.init(null, { dictionary: { other: "second" } });
    return { seen, after: $.t("k"), other: $.t("other") };
  });
  assert.deepEqual(result, { seen: "first", after: "k", other: "second" });
});
