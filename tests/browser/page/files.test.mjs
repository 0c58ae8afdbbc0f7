// Files brought to the page: a file dropped on the page runs byte for byte as it is (asking first when the
// editor holds edited text); a large file opened from disk shows a read-only preview of its first lines (or
// the start of its first line), runs in the worker, and the page draws only the first lines of its result.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { before, test } from "node:test";
import {
  copy_input, pane, press_run, root, screenshot_path, type_text, use_browser,
} from "./browser.mjs";

const browser = use_browser();
let page;
let folder;
before(async () => {
  page = await browser.desk_page("files");
  folder = browser.temporary_folder("ruleval_files_");
});

test("a dropped file (CR LF line ends) replaces edited text after a question, and runs as it is", async () => {
  await type_text(page, "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n");
  const route = readFileSync(join(root, "examples/route.txt"), "latin1").replace(/\r?\n/g, "\r\n");
  await page.evaluate((text) => {
    const dropped = new DataTransfer();
    dropped.items.add(new File([text], "route_crlf.txt"));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true, cancelable: true }));
  }, route);
  // The editor holds edited text, so the page asks before replacing it.
  await page.waitForSelector("#replace-dialog[open]");
  const asked = await pane(page, "#replace-text");
  assert.ok(asked.includes("route_crlf.txt"), `the question: ${asked}`);
  await page.click("#replace-yes");
  await page.waitForFunction(() => !document.getElementById("file-banner").hidden);
  await press_run(page, "click");
  const expected = readFileSync(join(root, "examples/route.expected_output.txt"), "latin1").replace(/\r\n/g, "\n");
  assert.equal((await pane(page, "#output-echo")) + (await pane(page, "#output-result")), expected, "output panes");
  assert.equal(await pane(page, "#exit-code"), "Exit code 0:");
});

test("the program runs in the worker, not on the page's thread", async () => {
  assert.ok(await page.evaluate(() => typeof window.create_ruleval === "undefined" && typeof window.Module === "undefined"));
});

// The editor shows a read-only preview of the first whole lines within 64 KiB, never the whole file: for lines
// of 2,000 bytes, for one line of 1.5 MiB (its start), and for a file of 200,000 facts, which then runs.
const facts = 200000;
const long_lines = ["r(X)<-e(X)", "", "e(A)"];
for (let i = 0; i < 1100; i++) long_lines.push(`${i}`.padEnd(2000, "x"));
const previews = [
  ["lines of 2,000 bytes", "long_lines.txt", () => long_lines.join("\n") + "\n", /its first \d+ lines/],
  ["one line of 1.5 MiB", "one_line.txt", () => "y".repeat(1536 << 10) + "\n", /the start of its first line/],
  ["200,000 facts", "big_input.txt", null, /its first \d+ lines/],
];
for (const [what, name, make, banner] of previews) {
  test(`large file, ${what}: a read-only preview of its start`, async () => {
    let whole;
    if (make) {
      whole = make();
      writeFileSync(join(folder, name), whole);
    } else {
      whole = copy_input(folder, facts, name).lines.join("\n") + "\n";
    }
    const path = join(folder, name);
    await (await page.$("#open-file")).uploadFile(path);
    await page.waitForFunction((name) => document.getElementById("file-banner-text").textContent
      .includes(name), {}, basename(path));
    const editor = await page.evaluate(() => ({ text: window.ruleval.page.text,
      read_only: document.getElementById("source").getAttribute("aria-readonly") === "true" }));
    const whole_lines = what.startsWith("one line") || whole.startsWith(editor.text + "\n");
    assert.ok(editor.read_only && editor.text.length > 0 && editor.text.length <= 65536 && whole_lines &&
              whole.startsWith(editor.text), `preview of ${editor.text.length} chars`);
    const said = await pane(page, "#file-banner-text");
    assert.match(said, banner, "banner");
    await page.type("#source", "typed");
    assert.equal(await page.evaluate(() => window.ruleval.page.text), editor.text, "typing changes no preview");
  });
}

test("large file: 200,000 facts run, the time shown and only the first lines drawn", async () => {
  // The file of 200,000 facts is open (the last preview above).
  assert.match(await pane(page, "#file-banner-text"), /big_input\.txt/);
  await press_run(page, "click");
  assert.equal(await pane(page, "#exit-code"), "Exit code 0:");
  assert.match(await pane(page, "#status"), /^ran in [\d,]+ ms$/, "elapsed time");
  assert.equal(await pane(page, "#result-title"), `Result section (${(facts + 1).toLocaleString("en-US")} lines)`);
  const drawn = (await pane(page, "#output-result")).split("\n");
  assert.ok(drawn.length < 2100 && /more lines not drawn/.test(drawn[drawn.length - 2]), "only the first lines drawn");
  await page.screenshot({ path: screenshot_path("large_file.png") });
});
