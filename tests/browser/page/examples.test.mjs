// Every example of examples/ through the page as a person uses it: choose it in the menu, press Run (the
// button, or Ctrl+Enter in the editor, by turns), then read the console pane with an explanation under each
// line, the exit code and its meaning, the output panes, the downloaded output file, the scratch files, and
// the picture of the rules (a box per rule, an arrow wherever a rule's body index is another rule's head).
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import {
  arrows_of, console_of, file_appears, pane, pause, press_run, root, same_bytes,
  screenshot_path, use_browser,
} from "./browser.mjs";

const browser = use_browser();
const examples_dir = join(root, "examples");
const example_names = readdirSync(examples_dir).filter((f) => f.endsWith(".txt") && !f.includes(".expected_")).sort();
let page;
before(async () => {
  page = await browser.desk_page("examples");
});

test("the example menu lists every example", async () => {
  const menu = await page.$$eval("#example option", (items) => items.map((item) => item.value));
  assert.deepEqual(menu, example_names);
});

example_names.forEach((file, index) => {
  const name = file.replace(/\.txt$/, "");
  const how = index % 2 === 0 ? "click" : "keys";
  test(`example ${name}, run by ${how === "click" ? "the Run button" : "Ctrl+Enter"}`, async () => {
    await page.select("#locale", "C");
    await page.select("#example", file);
    await press_run(page, how);
    const expected_stdout = readFileSync(join(examples_dir, `${name}.expected_stdout.txt`), "utf8");
    const expected_output = readFileSync(join(examples_dir, `${name}.expected_output.txt`));
    const expected_code = Number(readFileSync(join(examples_dir, `${name}.expected_exit_code`), "utf8").trim());
    const shown_console = await console_of(page);
    assert.equal(shown_console.text, expected_stdout.replace(/\r\n/g, "\n"), "console pane");
    // Every line the program printed is explained under it.
    assert.ok(shown_console.rows === expected_stdout.split("\r\n").length - 1 && shown_console.unexplained.length === 0,
              `console lines without an explanation: ${JSON.stringify(shown_console.unexplained)}`);
    assert.equal(await pane(page, "#exit-code"), `Exit code ${expected_code}:`);
    assert.ok((await pane(page, "#exit-meaning")).length > 0, "exit code meaning");
    const shown_output = (await pane(page, "#output-echo")) + (await pane(page, "#output-result"));
    assert.equal(shown_output, expected_output.toString("latin1").replace(/\r\n/g, "\n"), "output panes");
    // The download is the output file, byte for byte, named after the example.
    const downloaded = join(browser.downloads, `${name}.out.txt`);
    rmSync(downloaded, { force: true });
    await page.click("#download");
    await file_appears(downloaded);
    await pause(100);
    assert.ok(existsSync(downloaded) && same_bytes(readFileSync(downloaded), expected_output), "downloaded file");
    // Scratch files: those the example says stay (its listing of the working directory), or none.
    const listed = existsSync(join(examples_dir, `${name}.expected_files`))
      ? readFileSync(join(examples_dir, `${name}.expected_files`), "utf8").split("\n").filter((l) => l.endsWith(".tmp"))
      : [];
    const scratch = await page.$$eval("#scratch li", (items) => items.map((item) => item.dataset.name).filter(Boolean));
    assert.deepEqual(scratch.sort(), listed.sort(), "scratch files");
    // The picture: a box per rule; an arrow wherever a rule's body index is another rule's head index.
    const listing = expected_stdout.split("\r\n").slice(1).filter((l) => /^\d+ <- /.test(l))
      .map((l) => ({ head: Number(l.split(" <- ")[0]), body: l.split(" <- ")[1].trim().split(" ").filter(Boolean).map(Number) }));
    const expected_arrows = [];
    listing.forEach((rule, from) => listing.forEach((other, to) => {
      if (rule.body.includes(other.head)) expected_arrows.push(`${from + 1}->${to + 1}`);
    }));
    const boxes = await page.$$eval("#picture g.rule", (gs) => gs.map((g) => g.dataset.line));
    assert.equal(boxes.length, listing.length, "a box per rule");
    assert.deepEqual((await arrows_of(page)).sort(), expected_arrows.sort(), "arrows");
    await page.screenshot({ path: screenshot_path(`example_${name}.png`), fullPage: true });
  });
});
