// A run of a million facts as a person makes it: the banner's line count, progress while it goes on, the
// whole output downloaded under the file's name, origins asked for afterwards, panes emptied when a run
// starts, Cancel, a run afterwards; a run that ends a line count going on; a picked file gone before its run.
// (How long the page's thread stays busy meanwhile is measured by bench/browser.sh, not checked here.)
// The tests follow one another on one page, as a person goes on.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { copy_input, file_appears, pane, press_run, use_browser } from "./browser.mjs";

const browser = use_browser();
const facts = 1000000;
let page;
let folder;
before(async () => {
  page = await browser.desk_page("million");
  folder = browser.downloads;
});
const banner_names = (name) => document.getElementById("file-banner-text").textContent.includes(name);
// Records each text of the status that shows progress, from now on, in window.progress_seen.
const watch_progress = (p) => p.evaluate(() => {
  window.progress_seen = [];
  new MutationObserver(() => {
    const status = document.getElementById("status");
    if (status.dataset.progress) window.progress_seen.push(status.textContent);
  }).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
});

test("a million facts: counted, run with progress, downloaded whole", async () => {
  const { lines, path: big } = copy_input(folder, facts, "million.txt");
  // The small run the page makes as it opens, for a fast first large run, has ended.
  const warm = await page.waitForFunction(() => document.body.dataset.warm === "true").then(() => true, () => false);
  assert.ok(warm, "the page's run as it opens ended");
  // A result in view first, to see it go when the next run starts.
  await page.select("#example", "family.txt");
  await press_run(page, "click");
  await watch_progress(page);
  await (await page.$("#open-file")).uploadFile(big);
  await page.waitForFunction(banner_names, {}, "million.txt");
  // The banner is shown at once; the line count fills it in once a worker has counted them.
  await page.waitForFunction(() => !/being counted/.test(document.getElementById("file-banner-text").textContent));
  assert.match(await pane(page, "#file-banner-text"), /1,000,003 lines/, "banner");
  await press_run(page, "click");
  assert.equal(await pane(page, "#exit-code"), "Exit code 0:");
  assert.equal(await pane(page, "#result-title"), `Result section (${(facts + 1).toLocaleString("en-US")} lines)`);
  assert.equal(await pane(page, "#echo-title"), `Echo of the input (${(facts + 3).toLocaleString("en-US")} lines)`);
  const outcome = await pane(page, "#run-result");
  assert.ok(outcome.includes("1,000,000"), `outcome ${outcome}`);
  const seen = await page.evaluate(() => window.progress_seen);
  assert.ok(seen.some((text) => /^reading the input: [\d,]+ of [\d,]+ bytes…$/.test(text)),
            `progress while reading ${JSON.stringify(seen.slice(0, 5))}`);
  // The download is named after the opened file and holds the whole output.
  const downloaded = join(folder, "million.out.txt");
  await page.click("#download");
  await file_appears(downloaded);
  // Chromium gives the file its name once it is whole: the echo, CR LF line ends, then the result section.
  const got = existsSync(downloaded) ? readFileSync(downloaded) : Buffer.alloc(0);
  let line_ends = 0;
  for (let at = got.indexOf(10); at >= 0; at = got.indexOf(10, at + 1)) line_ends++;
  assert.ok(got.subarray(0, 64).toString() === lines.join("\r\n").slice(0, 64) && line_ends === 2 * facts + 4,
            `downloaded ${got.length} bytes, ${line_ends} lines`);
});

// A run this large records no origins; asking about a fact offers to run it again recording them, and then
// answers from the output file read one line at a time.
test("a million facts: origins on demand", async () => {
  await page.click("#output-result .fact-line");
  await page.waitForSelector("#origin button");
  await page.click("#origin button");
  await page.waitForSelector("#origin .origin-tree");
  const traced = await page.$eval("#origin", (element) => element.textContent.replace(/\s+/g, " "));
  assert.match(traced, /\(output line [\d,]+\) was derived by the rule on line 1: .* read from input line \d+/);
});

test("a million facts: the next run empties the panes at once; Cancel ends it; Run works after", async () => {
  await page.evaluate(() => { window.progress_seen = []; });
  const runs = await page.evaluate(() => Number(document.body.dataset.runs || 0));
  await page.click("#run");
  await page.waitForFunction(() => window.progress_seen.length > 0);
  const during = await page.evaluate(() => ({
    panes: ["console", "picture", "output-echo", "output-result", "scratch", "exit-code"]
      .map((id) => document.getElementById(id).textContent).join(""),
    download: document.getElementById("download").disabled,
    cancel: !document.getElementById("cancel").hidden }));
  assert.ok(during.panes === "" && during.download && during.cancel, `while running, panes ${JSON.stringify(during)}`);
  await page.click("#cancel");
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n, {}, runs);
  const status = await pane(page, "#status");
  assert.ok(status === "Run cancelled." && (await pane(page, "#output-echo")) === "", `after Cancel, ${status}`);
  const usable = await page.evaluate(() => !document.getElementById("run").disabled &&
                                           document.getElementById("cancel").hidden);
  assert.ok(usable, "Run usable after Cancel");
  await page.evaluate(() => { window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\na\n"; });
  await press_run(page, "click");
  assert.ok((await pane(page, "#exit-code")) === "Exit code 0:" && (await pane(page, "#output-result")).includes("r(X)"),
            `a run after Cancel: ${await pane(page, "#exit-code")}`);
  // Text set in the editor is no file: its output downloads as input.out.txt.
  await page.click("#download");
  const typed = join(folder, "input.out.txt");
  await file_appears(typed);
  assert.ok(existsSync(typed), "the editor's text downloads as input.out.txt");
});

// A run that starts while a file's lines are still being counted for its banner ends that count (the run
// counts them itself, and both would read the file at once); the run answers with its input's lines.
test("a run ends a line count going on", async () => {
  const counting = await page.evaluate(async () => {
    const big = new Blob([new Uint8Array(256 << 20).fill(10)]);
    const count = ruleval_page_runs.count_lines(big).then(() => "counted", (error) => error.cancelled);
    await new Promise((done) => setTimeout(done, 0));
    const input = new Blob(["r(X)<-p(X)\n\np(A)\na\nb\n"]);
    const result = await ruleval_page_runs.run({ input, input_name: "input.txt", output_name: "out.txt",
      args: ["input.txt", "out.txt"], locale: "C.UTF-8", drawn_lines: 10, drawn_bytes: 1000,
      explained_bytes: 0 }, () => {});
    return { count: await count, lines: result.input_lines, exit: result.exitCode };
  });
  assert.deepEqual(counting, { count: true, lines: 5, exit: 0 });
});

// A picked file that is gone from the disk by the time it runs is a file problem of the run (exit 6), not a
// failure of the page.
test("a picked file gone before its run: exit 6", async () => {
  const gone = join(folder, "gone.txt");
  writeFileSync(gone, "r(X)<-p(X)\r\n\r\np(A)\r\na\r\n");
  await (await page.$("#open-file")).uploadFile(gone);
  await page.waitForFunction(banner_names, {}, "gone.txt");
  rmSync(gone);
  await press_run(page, "click");
  assert.equal(await pane(page, "#exit-code"), "Exit code 6:", `${await pane(page, "#exit-meaning")}`);
});
