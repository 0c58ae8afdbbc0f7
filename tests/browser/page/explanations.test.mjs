// The page's words for a run: the explanation under a console message that names a line (and the same words
// in the editor's note under that line), the switch that hides the explanations, and a hint at a slip that
// runs without an error, shown in the list of hints and under its line in the editor.
import assert from "node:assert/strict";
import { before, test } from "node:test";
import { assert_contrast, run_in, use_browser } from "./browser.mjs";

const browser = use_browser();
const bad = "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n";
let desk;
before(async () => {
  desk = await browser.desk_page("explanations");
});

test("exit 4: the explanation names the line, the editor's note holds it, and it can be hidden", async () => {
  await run_in(desk, bad);
  // The explanation under a message that names a line says which line, in plain words, and its contrast holds.
  const explained = await desk.$$eval("#console .explanation.error", (items) => items.map((item) =>
    ({ line: item.dataset.line, text: item.textContent })));
  assert.ok(explained.length === 1 && explained[0].line === "2" && /line 2/i.test(explained[0].text),
            `explained: exit 4 ${JSON.stringify(explained)}`);
  await assert_contrast(desk, "explanations", ["#console .explanation.error"]);
  // The editor's note under that line holds the same explanation after the program's words.
  const note_text = await desk.$eval("#editor .cm-rv-note-error", (element) => element.textContent);
  assert.ok(note_text.includes(explained[0].text) && note_text.startsWith("Hibás bemenet, 2. sor"),
            `the editor's note ${note_text}`);
  // Unticking "Explain each line" leaves the program's lines alone in the pane.
  await desk.click("#explain-lines");
  const hidden = await desk.$eval("#console .explanation", (item) => getComputedStyle(item).display);
  await desk.click("#explain-lines");
  assert.equal(hidden, "none", "unticked, the explanations are hidden");
});

// A slip that runs without an error is pointed out at its line: a blank after a comma names a relation
// " child", which has no facts, and the result is empty.
test("hints: a blank after a comma, in the list and under its line", async () => {
  await run_in(desk, "gp(X,Z)<-parent(X,Y), child(Y,Z)\n\nparent(X,Y)\nanna,bela\n\nchild(X,Y)\nbela,cecil\n");
  const hinted = await desk.$$eval("#hint-list li", (items) => items.map((item) =>
    ({ line: item.dataset.line, text: item.textContent })));
  assert.ok((await desk.$eval("#exit-code", (element) => element.textContent)) === "Exit code 0:" &&
            hinted.length === 1 && hinted[0].line === "1" && hinted[0].text.includes(" child"),
            `hints: a blank after a comma ${JSON.stringify(hinted)}`);
  await assert_contrast(desk, "hints", ["#hint-list li", "#hints h3", "#editor .cm-rv-note-hint"]);
  // The hint also stands under its line in the editor, wrapped inside the editor's visible width.
  const hint_note = await desk.evaluate(() => {
    const note = document.querySelector("#editor .cm-rv-note-hint");
    const frame = document.getElementById("editor").getBoundingClientRect();
    const box = note && note.getBoundingClientRect();
    return note && { text: note.textContent, inside: box.left >= frame.left && box.right <= frame.right };
  });
  assert.ok(hint_note && hint_note.inside && hint_note.text === hinted[0].text.replace(/^line 1: /, ""),
            `hints: the editor's note ${JSON.stringify(hint_note)}`);
});
