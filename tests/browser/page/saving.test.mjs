// Work kept: window.ruleval.page.text reads and fills the editor; replacing edited text asks first (Keep and
// Escape keep it, Replace loads); the text survives a reload and stays protected; storage that is full says
// so and the editor keeps the text.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { notices, root, started, text_now, type_at_end, use_browser } from "./browser.mjs";

const browser = use_browser();
let keep;
before(async () => {
  keep = await browser.open_page({ what: "keep" });
});

test("page.text: the setter fills the editor, the getter reads what was typed, a number is refused", async () => {
  await keep.evaluate(() => (window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\na\n"));
  assert.equal(await text_now(keep), "r(X)<-p(X)\n\np(A)\na\n", "the setter fills the editor");
  await type_at_end(keep, "b\n");
  assert.equal(await text_now(keep), "r(X)<-p(X)\n\np(A)\na\nb\n", "the getter reads what was typed");
  const refused = await keep.evaluate(() => {
    try {
      window.ruleval.page.text = 42;
      return "accepted";
    } catch (error) {
      return `${error.name}: ${error.message}`;
    }
  });
  assert.equal(refused, "TypeError: ruleval.page.text must be a string, not a number");
});

// Edited text: an example chosen with the arrow keys asks first; Keep (Escape too) keeps the text and the
// menu's choice.
for (const [what, answer] of [["Keep", "Enter"], ["Escape", "Escape"]]) {
  test(`replacing edited text asks; ${what} keeps the text and the menu's choice`, async () => {
    await keep.evaluate(() => (window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\na\n"));
    await type_at_end(keep, "b\n");
    const edited = await text_now(keep);
    const menu_before = await keep.$eval("#example", (element) => element.selectedIndex);
    await keep.focus("#example");
    await keep.keyboard.press("ArrowDown");
    await keep.waitForSelector("#replace-dialog[open]");
    const focused = await keep.evaluate(() => document.activeElement.id);
    assert.equal(focused, "replace-keep", "the question has the focus on Keep");
    await keep.keyboard.press(answer);
    await keep.waitForSelector("#replace-dialog:not([open])");
    assert.equal(await text_now(keep), edited, "the edited text stays");
    assert.equal(await keep.$eval("#example", (e) => e.selectedIndex), menu_before, "the menu goes back");
  });
}

test("Replace loads the example; unedited text is replaced without a question", async () => {
  await keep.evaluate(() => (window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\na\n"));
  await type_at_end(keep, "b\n");
  await keep.select("#example", "family.txt");
  await keep.waitForSelector("#replace-dialog[open]");
  await keep.click("#replace-yes");
  const family = readFileSync(join(root, "examples/family.txt"), "utf8");
  const replaced = await keep.waitForFunction((text) => window.ruleval.page.text === text, {}, family)
    .then(() => true, () => false);
  assert.ok(replaced, "Replace: the example is loaded");
  await keep.select("#example", "route.txt");
  assert.ok(!(await keep.$("#replace-dialog[open]")), "an unedited example is replaced without a question");
});

test("autosave: typed text survives a reload, even one within the save delay, and stays protected", async () => {
  await keep.evaluate(() => (window.ruleval.page.text = "q(X)<-p(X)\n\np(A)\n"));
  await type_at_end(keep, "\u00e1rv\u00edz\n");
  await keep.reload();
  await started(keep);
  assert.equal(await text_now(keep), "q(X)<-p(X)\n\np(A)\n\u00e1rv\u00edz\n", "after a reload");
  // Restored edited text still counts as edited: choosing an example asks.
  await keep.select("#example", "family.txt");
  const asked = await keep.waitForSelector("#replace-dialog[open]").catch(() => null);
  assert.ok(asked !== null, "restored edited text is still protected");
  await keep.click("#replace-keep");
});

test("full storage: a visible message, and the editor keeps the text", async () => {
  await keep.evaluate(() => {
    window.saved_set_item = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    };
  });
  try {
    await type_at_end(keep, "x");
    await keep.waitForSelector('#notices p[data-kind="storage"]').catch(() => null);
    const full = (await notices(keep)).join("\n");
    assert.match(full, /too large to keep across reloads \(\d+ bytes\); download it to keep it/);
    assert.ok((await text_now(keep)).includes("x"), "the editor keeps the text");
  } finally {
    await keep.evaluate(() => (Storage.prototype.setItem = window.saved_set_item));
  }
});
