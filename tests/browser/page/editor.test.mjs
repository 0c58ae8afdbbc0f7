// The editor: the line that an exit-4 message names is marked, with the message in a note under it, until an
// edit; undo after choosing an example or opening a file brings the edited text back; Ctrl+F searches; the
// parts of the input are highlighted as the program reads them.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import {
  console_of, marked_lines, marked_numbers, pane, press_keys, press_run, root, screenshot_path, text_now,
  type_text, use_browser,
} from "./browser.mjs";

const browser = use_browser();
let page;
before(async () => {
  page = await browser.desk_page("editor");
});

test("exit 4 marks the line that the message names, with the message under it", async () => {
  await type_text(page, "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n");
  await press_run(page, "click");
  const console_text = (await console_of(page)).text;
  const named = /Hibás bemenet, (\d+)\. sor/.exec(console_text);
  assert.ok(named !== null && (await pane(page, "#exit-code")) === "Exit code 4:", `message ${console_text}`);
  assert.deepEqual(await marked_numbers(page), [named[1]], "gutter marks");
  const lines = await marked_lines(page);
  assert.ok(lines.length === 1 && lines[0].text === "r(X)<-q(X", `highlighted ${JSON.stringify(lines)}`);
  // The console's message stands in a note right under the line it names.
  const note = await page.evaluate(() => {
    const box = document.querySelector("#editor .cm-rv-note-error");
    const line = document.querySelector("#editor .cm-line.cm-rv-marked");
    return box && line && { text: box.textContent, gap: box.getBoundingClientRect().top -
                                                       line.getBoundingClientRect().bottom };
  });
  assert.ok(note && note.text.includes(named[0]) && note.gap >= 0 && note.gap < 6,
            `note under the line ${JSON.stringify(note)}`);
  await page.type("#source", " ");
  assert.ok((await page.$$("#editor .cm-rv-note")).length === 0 && (await marked_lines(page)).length === 0,
            "an edit takes the note and the mark away");
  await page.screenshot({ path: screenshot_path("bad_input_line_marked.png") });
});

// Undo after choosing an example or opening a file brings the edited text back; redo brings the loaded text
// again.
const route = readFileSync(join(root, "examples/route.txt"), "utf8");
const opened_text = "o(X)<-p(X)\n\np(A)\nz\n";
const loads = [
  ["an example", () => page.select("#example", "route.txt"), route],
  ["an opened file", async () => {
    const opened = join(browser.temporary_folder("ruleval_opened_"), "opened.txt");
    writeFileSync(opened, opened_text);
    await (await page.$("#open-file")).uploadFile(opened);
  }, opened_text],
];
for (const [what, load, loaded] of loads) {
  test(`undo after ${what}`, async () => {
    await type_text(page, `r(X)<-p(X)\n\np(A)\n${what.length}\n`);
    await load();
    await page.waitForSelector("#replace-dialog[open]");
    await page.click("#replace-yes");
    await page.waitForFunction((text) => window.ruleval.page.text === text, {}, loaded);
    await page.focus("#source");
    await press_keys(page, "Control", "z");
    assert.equal(await text_now(page), `r(X)<-p(X)\n\np(A)\n${what.length}\n`, `undo after ${what}`);
    await press_keys(page, "Control", "y");
    assert.equal(await text_now(page), loaded, `redo after ${what} brings it back`);
  });
}

test("search: Ctrl+F opens the panel with its field focused, matches shown, Escape closes it", async () => {
  await page.focus("#source");
  await press_keys(page, "Control", "f");
  const field = await page.waitForSelector("#editor .cm-search input[name=search]");
  assert.ok(await field.evaluate((input) => input === document.activeElement), "Ctrl+F focuses the field");
  await page.keyboard.type("p(A");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#editor .cm-searchMatch");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#editor .cm-search", { hidden: true });
});

// Each line's kind and its parts, read as the program reads them: [line class, [[part, text]]].
const highlighting = [
  ["rules, the separator, two fact blocks",
   "r(X,K)<-p(X,K),K=drink,X<5\n\np(A,B)\na,drink\n\nq(C)\nc\n", [
    ["cm-rv-rule-line", [["head", "r(X,K)"], ["arrow", "<-"], ["atom", "p(X,K)"], ["comma", ","],
                         ["compare", "K=drink"], ["comma", ","], ["compare", "X<5"]]],
    ["cm-rv-separator-line", []],
    ["cm-rv-fact-header-line", [["header", "p(A,B)"]]], ["cm-rv-fact-line", [["comma", ","]]],
    ["cm-rv-block-end-line", []], ["cm-rv-fact-header-line", [["header", "q(C)"]]],
    ["cm-rv-fact-line", []], ["cm-rv-block-end-line", []]]],
  // A line whose first "<" is not "<-" ends the rules, whatever it holds; atoms need no comma between.
  ["a comparison before <- makes the separator", "a(X)<-b(X)c(X)\nX<5,q(X)<-p(X)\nh(A)\nx", [
    ["cm-rv-rule-line", [["head", "a(X)"], ["arrow", "<-"], ["atom", "b(X)"], ["atom", "c(X)"]]],
    ["cm-rv-separator-line", [["separator", "X<5,q(X)<-p(X)"]]],
    ["cm-rv-fact-header-line", [["header", "h(A)"]]], ["cm-rv-fact-line", []]]],
  ["an atom without its )", "r(X)<-q(X\n", [
    ["cm-rv-rule-line", [["head", "r(X)"], ["arrow", "<-"], ["bad", "q(X"]]],
    ["cm-rv-separator-line", []]]],
];
for (const [what, text, expected] of highlighting) {
  test(`highlighting: ${what}`, async () => {
    const found = await page.evaluate((value) => {
      window.ruleval.page.text = value;
      return [...document.querySelectorAll("#editor .cm-line")].map((line) => [
        [...line.classList].find((name) => name.endsWith("-line") && name.startsWith("cm-rv-")) || "",
        [...line.querySelectorAll("[class^=cm-rv-]")]
          .map((part) => [part.className.slice("cm-rv-".length), part.textContent])]);
    }, text);
    assert.deepEqual(found, expected);
    await page.screenshot({ path: screenshot_path("editor_highlighting.png") });
  });
}
