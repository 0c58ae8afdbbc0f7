// Drives the page (build-wasm/page/index.html, opened from disk) in Debian's chromium, headless:
//   1. every golden case of tests/golden through window.ruleval.run, compared byte for byte as run_case.sh
//      compares the console program's run, each line of its console with words from the page's explanations;
//   2. every example of examples/ through the page as a person uses it: choose it, press Run (or Ctrl+Enter),
//      read the console pane, the exit code, the output panes and the downloaded output file;
//   3. the picture of the rules for an example; for exit 5, rules on a cycle told from rules waiting on one,
//      the legend and the cycle's editor lines; arcs that keep apart, and a long rule wrapped in its box;
//   4. the editor's mark on the line that an exit-4 message names, a locale whose collation is not byte order,
//      a file dropped on the page, and a large file opened from disk, run in the worker with only its first
//      lines drawn;
//   5. options of window.ruleval.run that make no sense: each rejects with an error naming the option, and
//      sound ones still run;
//   6. work kept: replacing edited text asks first, the text survives a reload, storage that is full says
//      so, share links round trip (and bad ones say so), window.ruleval.page.text;
//   7. a phone 390 px wide (nothing wider than the screen, the panes stacked, long lines scrolled
//      sideways), what the panes say before a run, Open file and a focus ring by keyboard, the outcome of
//      a run read out, and text contrast;
//   8. the editor: undo after choosing an example, search with Ctrl+F, the parts of the input highlighted;
//   9. explained runs (explain: true): each result line's origin for every example, and none without explain.
// Screenshots go to build-wasm/page/screenshots/. Exit status 0 when everything agrees.
//
// node test_browser.mjs [--page PATH] [--chromium PATH] [--only SUBSTRING]
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { deflateRawSync, inflateRawSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const options = { page: join(root, "build-wasm/page/index.html"), chromium: "/usr/bin/chromium", only: "" };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const page_path = resolve(options.page);
const screenshots = join(dirname(page_path), "screenshots");
mkdirSync(screenshots, { recursive: true });

// Cases that need what the page's file map cannot express.
const SKIPPED = {
  output_path_links_to_input: "needs a symbolic link in the working directory; files are name to bytes",
  stale_fact_scratch_links_to_input: "needs a symbolic link in the working directory; files are name to bytes",
  stale_scratch_files_and_symlink: "needs a symbolic link in the working directory; files are name to bytes",
};

let failures = 0;
let checks = 0;
function check(condition, what) {
  checks++;
  if (!condition) {
    failures++;
    console.log(`FAIL: ${what}`);
  }
  return condition;
}
// Presses the last key with the others held, as a person does.
async function press_keys(p, ...keys) {
  const key = keys.pop();
  for (const held of keys) await p.keyboard.down(held);
  await p.keyboard.press(key);
  for (const held of keys.reverse()) await p.keyboard.up(held);
}
// Replaces the editor's text by typing it: Ctrl+A, then the text's keys (Enter for each line end).
async function type_text(p, text) {
  await p.focus("#source");
  await press_keys(p, "Control", "a");
  await p.keyboard.type(text);
  await p.waitForFunction((typed) => window.ruleval.page.text === typed, {}, text);
}
  // WCAG contrast of each element's text against the first opaque background behind it.
  const contrasts = (p, selectors) => p.evaluate((selectors) => {
    const rgba = (text) => (text.match(/[\d.]+/g) || []).map(Number).concat([1]).slice(0, 4);
    const luminance = ([r, g, b]) => [r, g, b].map((v) => v / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const found = [];
    for (const selector of selectors) {
      const element = document.querySelector(selector);
      if (!element || element.getClientRects().length === 0) {
        found.push({ selector, ratio: null });
        continue;
      }
      let back = element;
      while (back && rgba(getComputedStyle(back).backgroundColor)[3] < 1) back = back.parentElement;
      const background = back ? rgba(getComputedStyle(back).backgroundColor) : [255, 255, 255, 1];
      const [l1, l2] = [luminance(rgba(getComputedStyle(element).color)), luminance(background)];
      found.push({ selector, ratio: (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05) });
    }
    return found;
  }, selectors);
  async function check_contrast(p, where, selectors) {
    for (const { selector, ratio } of await contrasts(p, selectors)) {
      const shown = ratio === null ? "not shown" : `${ratio.toFixed(2)}:1`;
      check(ratio !== null && ratio >= 4.5, `contrast, ${where}: ${selector} at ${shown}`);
    }
  }
const same_bytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
function show(bytes) {
  const text = Buffer.from(bytes).toString("latin1");
  return JSON.stringify(text.length > 400 ? text.slice(0, 400) + "..." : text);
}

// Every wait here (for the browser to start, a page to load, a run to end, a file to arrive, an answer of
// the page) ends as soon as what it waits for is there; its bound only ends a hang. It is far over ten times
// the longest wait on a quiet machine (seconds: the runs of a million facts, a count of 256 MiB of lines), so
// that a loaded machine never fails a check on time alone; no check here asserts how long anything takes (the
// page's speed and its longest task are figures of bench/browser.sh).
const WAIT_MS = 300000;
async function file_appears(path) {
  for (const until = Date.now() + WAIT_MS; !existsSync(path) && Date.now() < until;) {
    await new Promise((done) => setTimeout(done, 50));
  }
}

const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
const browser = await puppeteer.launch({
  executablePath: options.chromium,
  headless: true,
  timeout: WAIT_MS,
  protocolTimeout: WAIT_MS,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         `--user-data-dir=${user_data}`],
});
try {
  // A new page whose waits are bounded by WAIT_MS.
  async function new_page() {
    const opened = await browser.newPage();
    opened.setDefaultTimeout(WAIT_MS);
    return opened;
  }
  // A page of its own at desk size, started; its errors fail a check named after `what`.
  async function desk_page(what) {
    const opened = await new_page();
    opened.on("pageerror", (error) => check(false, `${what}: page error: ${error.message}`));
    await opened.setViewport({ width: 1400, height: 900 });
    await opened.goto(pathToFileURL(page_path).href);
    await opened.waitForFunction(() => document.body.dataset.started === "true");
    return opened;
  }
  // Puts `text` in p's editor as a script does, presses Run and waits until the run has ended.
  async function run_in(p, text) {
    await p.evaluate((value) => (window.ruleval.page.text = value), text);
    const runs = await p.evaluate(() => Number(document.body.dataset.runs || 0));
    await p.click("#run");
    await p.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, {}, runs);
  }
  const page = await new_page();
  await page.setViewport({ width: 1400, height: 900 });
  page.on("pageerror", (error) => check(false, `page error: ${error.message}`));
  await page.goto(pathToFileURL(page_path).href);
  await page.evaluate(() => window.ruleval.ready);

  // window.ruleval.run with bytes carried as base64 in both directions.
  async function run_in_page(request) {
    const files = Object.fromEntries(Object.entries(request.files).map(([k, v]) => [k, Buffer.from(v).toString("base64")]));
    const result = await page.evaluate(async (args, files, locale) => {
      const to_bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      const to_base64 = (bytes) => {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(binary);
      };
      const given = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, to_bytes(v)]));
      const r = await window.ruleval.run({ args, files: given, locale });
      return {
        exitCode: r.exitCode, stdout: to_base64(r.stdout), stderr: to_base64(r.stderr),
        files: Object.fromEntries(Object.entries(r.files).map(([k, v]) => [k, to_base64(v)])),
      };
    }, request.args, files, request.locale);
    return {
      exitCode: result.exitCode,
      stdout: Buffer.from(result.stdout, "base64"),
      stderr: Buffer.from(result.stderr, "base64"),
      files: Object.fromEntries(Object.entries(result.files).map(([k, v]) => [k, Buffer.from(v, "base64")])),
    };
  }

  // --- 1. golden cases
  function files_below(directory, prefix = "", into = {}) {
    for (const name of readdirSync(directory).sort()) {
      const path = join(directory, name);
      const stat = lstatSync(path);
      if (stat.isSymbolicLink()) throw new Error(`symbolic link ${path}`);
      if (stat.isDirectory()) files_below(path, `${prefix}${name}/`, into);
      else into[prefix + name] = readFileSync(path);
    }
    return into;
  }
  const golden = join(root, "tests/golden");
  let golden_run = 0;
  for (const name of readdirSync(golden).sort()) {
    const dir = join(golden, name);
    if (!lstatSync(dir).isDirectory()) continue;
    if (!existsSync(join(dir, "expected_stdout.txt")) && !existsSync(join(dir, "expected_stdout.prefix"))) continue;
    if (options.only && !name.includes(options.only)) continue;
    if (SKIPPED[name]) {
      console.log(`skip golden ${name}: ${SKIPPED[name]}`);
      continue;
    }
    const has = (file) => existsSync(join(dir, file));
    const read = (file) => readFileSync(join(dir, file));
    const files = existsSync(join(dir, "setup")) ? files_below(join(dir, "setup")) : {};
    if (has("input.txt")) files["input.txt"] = read("input.txt");
    let args = ["input.txt", "output.txt"];
    if (has("args")) {
      const text = read("args").toString("utf8");
      args = text === "" ? [] : text.replace(/\n$/, "").split("\n");
    }
    const locale = has("locale") ? read("locale").toString("utf8").replace(/\n+$/, "") : "C.UTF-8";
    const output_name = has("output_name") ? read("output_name").toString("utf8").replace(/\n+$/, "") : "output.txt";
    const before = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, Buffer.from(v)]));
    const result = await run_in_page({ args, files, locale });
    golden_run++;
    const where = `golden ${name}`;

    if (has("expected_stdout.txt")) {
      check(same_bytes(result.stdout, read("expected_stdout.txt")), `${where}: console ${show(result.stdout)}`);
    } else {
      const prefix = read("expected_stdout.prefix");
      check(same_bytes(result.stdout.subarray(0, prefix.length), prefix), `${where}: console begins ${show(result.stdout)}`);
    }
    const expected_code = Number(read("expected_exit_code").toString().trim());
    check(result.exitCode === expected_code, `${where}: exit code ${result.exitCode}, expected ${expected_code}`);
    // The page has words for every line of the real console, none of them the neutral fallback.
    const unexplained = await page.evaluate((stdout, code, input) => {
      const explain = window.ruleval_explain;
      const text = new TextDecoder().decode(new Uint8Array(stdout));
      return explain.explain_console(text, code, input).filter((e) => e.en === explain.NEUTRAL.en).map((e) => e.text);
    }, [...result.stdout], result.exitCode, has("input.txt") ? read("input.txt").toString("utf8") : "");
    check(unexplained.length === 0, `${where}: console lines without an explanation ${JSON.stringify(unexplained)}`);
    const after = result.files;
    if (has("expected_output.txt")) {
      check(after[output_name] !== undefined && same_bytes(after[output_name], read("expected_output.txt")),
            `${where}: output file ${after[output_name] ? show(after[output_name]) : "missing"}`);
    } else if (has("expected_output.unchanged")) {
      for (const [file, bytes] of Object.entries(before)) {
        if (file === output_name || file.startsWith(output_name + "/")) {
          check(after[file] !== undefined && same_bytes(after[file], bytes), `${where}: ${file} changed`);
        }
      }
      if (before[output_name] === undefined && !Object.keys(before).some((f) => f.startsWith(output_name + "/"))) {
        check(after[output_name] === undefined, `${where}: output file ${output_name} exists`);
      }
    } else {
      check(after[output_name] === undefined, `${where}: output file ${output_name} must not exist`);
    }
    for (const scratch of ["relaciok.tmp", "adatok.tmp"]) {
      if (has(`expected_${scratch}`)) {
        check(after[scratch] !== undefined && same_bytes(after[scratch], read(`expected_${scratch}`)),
              `${where}: ${scratch} ${after[scratch] ? show(after[scratch]) : "missing"}`);
      } else if (has(`expected_${scratch}.absent`)) {
        check(after[scratch] === undefined, `${where}: ${scratch} must not exist`);
      }
    }
    if (has("expected_files")) {
      for (const [file, bytes] of Object.entries(files_below(join(dir, "expected_files")))) {
        check(after[file] !== undefined && same_bytes(after[file], bytes), `${where}: file ${file}`);
      }
    }
    if (has("expected_absent")) {
      for (const file of read("expected_absent").toString("utf8").split("\n").filter((l) => l !== "")) {
        check(after[file] === undefined && !Object.keys(after).some((f) => f.startsWith(file + "/")),
              `${where}: ${file} must not exist`);
      }
    }
    if (has("input.txt")) {
      check(after["input.txt"] !== undefined && same_bytes(after["input.txt"], read("input.txt")), `${where}: input.txt changed`);
    }
    check(result.stderr.length === 0, `${where}: standard error ${show(result.stderr)}`);
  }
  console.log(`golden cases run through window.ruleval.run: ${golden_run}, skipped: ${Object.keys(SKIPPED).length}`);

  // --- 2. every example as a person uses it
  const download_dir = mkdtempSync(join(tmpdir(), "ruleval_download_"));
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: download_dir });
  const examples_dir = join(root, "examples");
  const example_names = readdirSync(examples_dir).filter((f) => f.endsWith(".txt") && !f.includes(".expected_")).sort();
  const menu = await page.$$eval("#example option", (items) => items.map((item) => item.value));
  check(JSON.stringify(menu) === JSON.stringify(example_names), `example menu ${JSON.stringify(menu)}`);
  async function press_run(how) {
    const runs = await page.evaluate(() => Number(document.body.dataset.runs || 0));
    if (how === "keys") {
      await page.focus("#source");
      await page.keyboard.down("Control");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Control");
    } else {
      await page.click("#run");
    }
    await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, {}, runs);
  }
  const pane = (id) => page.$eval(id, (element) => element.textContent);
  // The console pane's lines as the program printed them (LF line ends), and the explanation under each.
  const console_of = (p) => p.$eval("#console", (element) => {
    const nodes = [...element.childNodes];
    const text = nodes.filter((n) => n.nodeType === Node.TEXT_NODE || n.classList.contains("program-line"))
      .map((n) => n.textContent).join("");
    const rows = nodes.filter((n) => n.nodeType !== Node.TEXT_NODE && n.classList.contains("program-line"));
    const unexplained = rows.filter((row) => !row.nextSibling || !row.nextSibling.classList ||
      !row.nextSibling.classList.contains("explanation") || row.nextSibling.textContent.trim() === "");
    return { text, rows: rows.length, unexplained: unexplained.map((row) => row.textContent) };
  });
  let example_index = 0;
  for (const file of example_names) {
    const name = file.replace(/\.txt$/, "");
    if (options.only && !name.includes(options.only)) continue;
    await page.select("#locale", "C");
    await page.select("#example", file);
    await press_run(example_index++ % 2 === 0 ? "click" : "keys");
    const where = `example ${name}`;
    const expected_stdout = readFileSync(join(examples_dir, `${name}.expected_stdout.txt`), "utf8");
    const expected_output = readFileSync(join(examples_dir, `${name}.expected_output.txt`));
    const expected_code = Number(readFileSync(join(examples_dir, `${name}.expected_exit_code`), "utf8").trim());
    const shown_console = await console_of(page);
    check(shown_console.text === expected_stdout.replace(/\r\n/g, "\n"), `${where}: console pane`);
    // Every line the program printed is explained under it.
    check(shown_console.rows === expected_stdout.split("\r\n").length - 1 && shown_console.unexplained.length === 0,
          `${where}: console lines without an explanation: ${JSON.stringify(shown_console.unexplained)}`);
    check((await pane("#exit-code")) === `Exit code ${expected_code}:`, `${where}: exit code ${await pane("#exit-code")}`);
    check((await pane("#exit-meaning")).length > 0, `${where}: exit code meaning`);
    const shown_output = (await pane("#output-echo")) + (await pane("#output-result"));
    check(shown_output === expected_output.toString("latin1").replace(/\r\n/g, "\n"), `${where}: output panes`);
    // The download is the output file, byte for byte, named after the example.
    const downloaded = join(download_dir, `${name}.out.txt`);
    rmSync(downloaded, { force: true });
    await page.click("#download");
    await file_appears(downloaded);
    await new Promise((r) => setTimeout(r, 100));
    check(existsSync(downloaded) && same_bytes(readFileSync(downloaded), expected_output), `${where}: downloaded file`);
    // Scratch files: those the example says stay (its listing of the working directory), or none.
    const listed = existsSync(join(examples_dir, `${name}.expected_files`))
      ? readFileSync(join(examples_dir, `${name}.expected_files`), "utf8").split("\n").filter((l) => l.endsWith(".tmp"))
      : [];
    const scratch = await page.$$eval("#scratch li", (items) => items.map((item) => item.dataset.name).filter(Boolean));
    check(JSON.stringify(scratch.sort()) === JSON.stringify(listed.sort()), `${where}: scratch files ${scratch}`);
    // The picture: a box per rule; an arrow wherever a rule's body index is another rule's head index.
    const listing = expected_stdout.split("\r\n").slice(1).filter((l) => /^\d+ <- /.test(l))
      .map((l) => ({ head: Number(l.split(" <- ")[0]), body: l.split(" <- ")[1].trim().split(" ").filter(Boolean).map(Number) }));
    const expected_arrows = [];
    listing.forEach((rule, from) => listing.forEach((other, to) => {
      if (rule.body.includes(other.head)) expected_arrows.push(`${from + 1}->${to + 1}`);
    }));
    const boxes = await page.$$eval("#picture g.rule", (gs) => gs.map((g) => g.dataset.line));
    check(boxes.length === listing.length, `${where}: ${boxes.length} boxes for ${listing.length} rules`);
    const arrows = await page.$$eval("#picture path.arrow", (ps) => ps.map((p) => `${p.dataset.from}->${p.dataset.to}`));
    check(JSON.stringify(arrows.sort()) === JSON.stringify(expected_arrows.sort()), `${where}: arrows ${arrows}`);
    await page.screenshot({ path: join(screenshots, `example_${name}.png`), fullPage: true });
  }

  // --- 3. the picture's numbers for an example, and the waiting rules of the exit-5 example
  async function picture_state() {
    return page.$$eval("#picture g.rule", (gs) => gs.map((g) => ({ line: Number(g.dataset.line), order: g.dataset.order,
      state: g.dataset.state, fill: getComputedStyle(g.querySelector("rect")).fill })));
  }
  if (!options.only || "family".includes(options.only)) {
    await page.select("#example", "family.txt");
    await press_run("click");
    // grandparent waits for child (head 2 is in its body), so line 2 runs first, then line 1, then line 3.
    const boxes = await picture_state();
    check(JSON.stringify(boxes.map((b) => b.order)) === JSON.stringify(["2", "1", "3"]),
          `picture of family: numbers ${JSON.stringify(boxes.map((b) => b.order))}`);
    check(boxes.every((b) => b.state === "evaluated"), "picture of family: every rule evaluated");
    const arrows = await page.$$eval("#picture path.arrow", (ps) => ps.map((p) => `${p.dataset.from}->${p.dataset.to}`));
    check(JSON.stringify(arrows) === JSON.stringify(["1->2"]), `picture of family: arrows ${arrows}`);
    const picture = await page.$("#picture");
    await picture.screenshot({ path: join(screenshots, "picture_family.png") });
    // The README's picture of the page: a result and its picture of the rules.
    await page.setViewport({ width: 1180, height: 640 });
    await page.screenshot({ path: join(screenshots, "readme_playground.png") });
    await page.setViewport({ width: 1400, height: 900 });
  }
  if (!options.only || "staff".includes(options.only)) {
    await page.select("#example", "staff.txt");
    await press_run("click");
    const boxes = await picture_state();
    check(boxes.length === 2 && boxes.every((b) => b.state === "in-cycle" && b.order === ""),
          `picture of staff: both rules in a cycle ${JSON.stringify(boxes)}`);
    check(boxes.every((b) => b.fill === "rgb(255, 225, 225)"),
          `picture of staff: cycle rules drawn red ${JSON.stringify(boxes)}`);
    const arrows = await page.$$eval("#picture path.arrow", (ps) => ps.map((p) => `${p.dataset.from}->${p.dataset.to}:${p.getAttribute("class")}`));
    check(JSON.stringify(arrows.sort()) === JSON.stringify(["1->2:arrow cycle", "2->1:arrow cycle"]),
          `picture of staff: arrows ${arrows}`);
    const picture = await page.$("#picture");
    await picture.screenshot({ path: join(screenshots, "picture_staff_waiting.png") });
  }

  // --- 3b. rules on a cycle told from rules that only wait on one; the legend; the cycle's lines marked
  async function run_text(text) {
    await type_text(page, text);
    await press_run("click");
  }
  // The marked lines: their numbers in the gutter, and the text and background of each marked line.
  const marked_numbers = (p) => p.$$eval("#editor .cm-gutterElement.cm-rv-marked",
                                         (items) => items.map((item) => item.textContent));
  const marked_lines = (p) => p.$$eval("#editor .cm-line.cm-rv-marked", (items) => items
    .map((item) => ({ text: item.textContent, background: getComputedStyle(item).backgroundColor })));
  if (!options.only || "cycle".includes(options.only)) {
    const cases = [
      { what: "two rules waiting for each other",
        text: "a(X)<-b(X)\nb(X)<-a(X)\nc(X)<-a(X)\nd(X)<-e(X)\n\ne(X)\nx\n",
        states: ["in-cycle", "in-cycle", "waits-on-cycle", "evaluated"] },
      { what: "a rule waiting for itself, a chain waiting on it",
        text: "p(X)<-p(X),q(X)\nr(X)<-p(X)\ns(X)<-r(X)\n\nq(X)\nx\n",
        states: ["in-cycle", "waits-on-cycle", "waits-on-cycle"] },
    ];
    for (const { what, text, states } of cases) {
      await run_text(text);
      check((await pane("#exit-code")) === "Exit code 5:", `${what}: ${await pane("#exit-code")}`);
      const boxes = await picture_state();
      check(JSON.stringify(boxes.map((b) => b.state)) === JSON.stringify(states),
            `${what}: states ${JSON.stringify(boxes)}`);
      const tags = await page.$$eval("#picture g.rule",
                                     (gs) => gs.map((g) => g.querySelector(".tag")?.textContent || ""));
      const tag_of = { "in-cycle": "cycle", "waits-on-cycle": "waits" };
      const expected_tags = states.map((state) => tag_of[state] || "");
      check(JSON.stringify(tags) === JSON.stringify(expected_tags), `${what}: tags ${JSON.stringify(tags)}`);
      const legend = await page.$$eval("#picture .legend li", (items) => items.map((i) => i.dataset.state));
      check(states.every((state) => legend.includes(state)), `${what}: legend ${JSON.stringify(legend)}`);
      const cycle_lines = states.flatMap((state, i) => (state === "in-cycle" ? [String(i + 1)] : []));
      const waits_lines = states.flatMap((state, i) => (state === "waits-on-cycle" ? [i + 1] : []));
      // The picture's accessible description names the lines of each kind.
      const summary = await page.$eval("#picture svg",
        (svg) => document.getElementById(svg.getAttribute("aria-describedby"))?.textContent);
      const lines = (list) => `line${list.length > 1 ? "s" : ""} ${list.join(", ")}.`;
      check(summary && summary.includes(`In a cycle: the rules of ${lines(cycle_lines)}`) &&
            summary.includes(`Waiting on a cycle: the rules of ${lines(waits_lines)}`),
            `${what}: description ${summary}`);
      const marked = await marked_numbers(page);
      check(JSON.stringify(marked) === JSON.stringify(cycle_lines),
            `${what}: gutter marks ${JSON.stringify(marked)}`);
      const marks = await marked_lines(page);
      const texts = cycle_lines.map((line) => text.split("\n")[Number(line) - 1]);
      check(JSON.stringify(marks.map((m) => m.text)) === JSON.stringify(texts) &&
            marks.every((m) => m.background === "rgb(255, 214, 214)"),
            `${what}: line marks ${JSON.stringify(marks)}`);
    }
    const picture = await page.$("#picture");
    await picture.screenshot({ path: join(screenshots, "picture_cycle_waits.png") });
    // Editing the text takes the marks away.
    await page.type("#source", " ");
    const left = (await marked_lines(page)).length;
    check(left === 0 && (await marked_numbers(page)).length === 0,
          `edited after a cycle: ${left} line marks left`);
  }

  // --- 3c. arcs over the same rows keep apart; a long rule wraps inside its box
  if (!options.only || "arcs".includes(options.only)) {
    const long_rule = `long(X)<-${Array(40).fill("base(X)").join(",")}`;
    await run_text(["top(X)<-m1(X),m2(X),m3(X)", "m1(X)<-base(X)", "m2(X)<-base(X)", "m3(X)<-base(X)",
                    "base(X)<-f(X)", "other(X)<-m1(X),m3(X),base(X)", long_rule, "", "f(X)", "x", ""]
      .join("\n"));
    check((await pane("#exit-code")) === "Exit code 0:", `arcs: ${await pane("#exit-code")}`);
    // Every arc is "M x,y1 H lane V y2 H x": out of a box, along its lane, into a box.
    const paths = await page.$$eval("#picture path.arrow", (ps) => ps.map((p) => p.getAttribute("d")));
    const number = "(-?[\\d.]+)";
    const shape = new RegExp(`^M${number},${number} H${number} V${number} H${number}$`);
    const arcs = paths.map((d) => shape.exec(d)).filter(Boolean).map((m) => m.slice(1).map(Number))
      .map(([x1, y1, lane, y2]) => ({ x1, y1, lane, y2 }));
    check(paths.length >= 6 && arcs.length === paths.length, `arcs: shapes ${JSON.stringify(paths)}`);
    const above = (a, b) => Math.max(a.y1, a.y2) + 0.5 < Math.min(b.y1, b.y2);
    const apart = (a, b) => above(a, b) || above(b, a);
    const clashes = [];
    arcs.forEach((a, i) => arcs.slice(i + 1).forEach((b, j) => {
      if (Math.abs(a.lane - b.lane) < 0.5 && !apart(a, b)) {
        clashes.push(`lanes of ${paths[i]} and ${paths[i + 1 + j]}`);
      }
    }));
    const ends = arcs.flatMap((a) => [a.y1, a.y2]).sort((a, b) => a - b);
    ends.forEach((y, i) => i > 0 && y - ends[i - 1] < 0.5 && clashes.push(`two arc ends at y ${y}`));
    check(clashes.length === 0, `arcs: overlapping ${JSON.stringify(clashes)}`);
    const spills = await page.$$eval("#picture g.rule", (gs) => gs.map((g) => {
      const box = g.querySelector("rect").getBBox();
      const text = g.querySelector("text.rule-text").getBBox();
      return { line: g.dataset.line, rows: g.querySelectorAll("text.rule-text tspan").length,
               inside: text.x >= box.x && text.y >= box.y && text.x + text.width <= box.x + box.width &&
                       text.y + text.height <= box.y + box.height };
    }));
    check(spills.every((s) => s.inside), `arcs: rule text outside its box ${JSON.stringify(spills)}`);
    check(spills[6].rows > 3 && spills.slice(0, 6).every((s) => s.rows === 1),
          `long rule: wrapped ${JSON.stringify(spills)}`);
    const long_text = await page.$$eval("#picture g.rule[data-line='7'] tspan",
                                        (ts) => ts.map((t) => t.textContent));
    check(long_text.slice(0, -1).every((row) => row.endsWith(",")) &&
          long_text.join("") === `line 7: ${long_rule}`,
          `long rule: breaks after commas ${JSON.stringify(long_text)}`);
    const picture = await page.$("#picture");
    await picture.screenshot({ path: join(screenshots, "picture_arcs_wrap.png") });
  }

  // --- 4a. exit 4 marks the line that the message names
  if (!options.only || "bad".includes(options.only)) {
    const text = "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n";
    await type_text(page, text);
    await press_run("click");
    const console_text = (await console_of(page)).text;
    const named = /Hibás bemenet, (\d+)\. sor/.exec(console_text);
    check(named !== null && (await pane("#exit-code")) === "Exit code 4:", `bad input: message ${console_text}`);
    const marked = await marked_numbers(page);
    check(named !== null && JSON.stringify(marked) === JSON.stringify([named[1]]),
          `bad input: gutter marks lines ${marked}`);
    const lines = await marked_lines(page);
    check(lines.length === 1 && lines[0].text === "r(X)<-q(X",
          `bad input: highlighted ${JSON.stringify(lines)}`);
    // The console's message stands in a note right under the line it names.
    const note = await page.evaluate(() => {
      const box = document.querySelector("#editor .cm-rv-note-error");
      const line = document.querySelector("#editor .cm-line.cm-rv-marked");
      return box && line && { text: box.textContent, gap: box.getBoundingClientRect().top -
                                                         line.getBoundingClientRect().bottom };
    });
    check(note && named && note.text.includes(named[0]) && note.gap >= 0 && note.gap < 6,
          `bad input: note under the line ${JSON.stringify(note)}`);
    await page.type("#source", " ");
    check((await page.$$("#editor .cm-rv-note")).length === 0 && (await marked_lines(page)).length === 0,
          "bad input: an edit takes the note and the mark away");
    await page.screenshot({ path: join(screenshots, "bad_input_line_marked.png") });
  }

  // --- 4b. a locale whose collation is not byte order: "á" sorts before "b" in Hungarian, after it by bytes
  if (!options.only || "locale".includes(options.only)) {
    const input = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from("r(X)<-p(X),X<b\n\np(A)\n\u00e1\nc\n", "utf8")]);
    const by_bytes = await run_in_page({ args: ["input.txt", "out.txt"], files: { "input.txt": input }, locale: "C" });
    const hungarian = await run_in_page({ args: ["input.txt", "out.txt"], files: { "input.txt": input }, locale: "hu-HU" });
    const tail = (r) => r.files["out.txt"].toString("latin1").split("r(X)\r\n")[1];
    check(by_bytes.exitCode === 0 && tail(by_bytes) === "", `locale C: ${show(by_bytes.files["out.txt"] || [])}`);
    check(hungarian.exitCode === 0 && tail(hungarian) === "?\r\n", `locale hu-HU: ${show(hungarian.files["out.txt"] || [])}`);
    // A POSIX locale name means the same language; "POSIX" is byte order, as "C" is.
    const posix_name = await run_in_page({ args: ["input.txt", "out.txt"], files: { "input.txt": input }, locale: "hu_HU.UTF-8" });
    check(posix_name.exitCode === 0 && tail(posix_name) === "?\r\n", "locale hu_HU.UTF-8 collates as hu-HU");
    const posix = await run_in_page({ args: ["input.txt", "out.txt"], files: { "input.txt": input },
                                      locale: "POSIX" });
    check(posix.exitCode === 0 && tail(posix) === "", "locale POSIX compares by bytes");
  }

  // --- 4c. a file dropped on the page runs byte for byte as it is (here with CR LF line ends)
  if (!options.only || "drop".includes(options.only)) {
    const route = readFileSync(join(root, "examples/route.txt"), "latin1").replace(/\r?\n/g, "\r\n");
    await page.evaluate((text) => {
      const dropped = new DataTransfer();
      dropped.items.add(new File([text], "route_crlf.txt"));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true, cancelable: true }));
    }, route);
    // The editor holds edited text (from the bad input above), so the page asks before replacing it.
    if (!options.only || "bad".includes(options.only)) {
      await page.waitForSelector("#replace-dialog[open]");
      const asked = await pane("#replace-text");
      check(asked.includes("route_crlf.txt"), `dropped file: ${asked}`);
      await page.click("#replace-yes");
    }
    await page.waitForFunction(() => !document.getElementById("file-banner").hidden);
    await press_run("click");
    const expected = readFileSync(join(root, "examples/route.expected_output.txt"), "latin1").replace(/\r\n/g, "\n");
    check((await pane("#output-echo")) + (await pane("#output-result")) === expected, "dropped file: output panes");
    check((await pane("#exit-code")) === "Exit code 0:", `dropped file: ${await pane("#exit-code")}`);
  }

  // A file in the download folder of one rule that copies `facts` facts, and its lines.
  function copy_input(facts, name) {
    const lines = ["r(X,Y)<-e(X,Y)", "", "e(A,B)"];
    for (let i = 0; i < facts; i++) lines.push(`k${i},v${i % 977}`);
    const path = join(download_dir, name);
    writeFileSync(path, lines.join("\n") + "\n");
    return { lines, path };
  }

  // --- 4d. a large file opened from disk: runs in the worker, the page shows the time and the first lines
  if (!options.only || "large".includes(options.only)) {
    const facts = 200000;
    const { lines, path: big } = copy_input(facts, "big_input.txt");
    // The program lives in the worker only: the page's own thread has no instance of it.
    check(await page.evaluate(() => typeof window.create_ruleval === "undefined" && typeof window.Module === "undefined"),
          "large file: the program runs in the worker, not on the page's thread");
    const chooser = await page.$("#open-file");
    // The editor shows a read-only preview of the first whole lines within 64 KiB, never the whole file:
    // for lines of 2,000 bytes, for one line of 1.5 MiB (its start), and for the file that runs below.
    const long_lines = ["r(X)<-e(X)", "", "e(A)"];
    for (let i = 0; i < 1100; i++) long_lines.push(`${i}`.padEnd(2000, "x"));
    const previews = [
      ["lines of 2,000 bytes", "long_lines.txt", long_lines.join("\n") + "\n", /its first \d+ lines/],
      ["one line of 1.5 MiB", "one_line.txt", "y".repeat(1536 << 10) + "\n", /the start of its first line/],
      ["200,000 facts", basename(big), lines.join("\n") + "\n", /its first \d+ lines/]];
    for (const [what, name, whole, banner] of previews) {
      const path = join(download_dir, name);
      if (path !== big) writeFileSync(path, whole);
      await chooser.uploadFile(path);
      await page.waitForFunction((name) => document.getElementById("file-banner-text").textContent
        .includes(name), {}, basename(path));
      const editor = await page.evaluate(() => ({ text: window.ruleval.page.text,
        read_only: document.getElementById("source").getAttribute("aria-readonly") === "true" }));
      const whole_lines = what.startsWith("one line") || whole.startsWith(editor.text + "\n");
      check(editor.read_only && editor.text.length > 0 && editor.text.length <= 65536 && whole_lines &&
            whole.startsWith(editor.text), `large file, ${what}: preview of ${editor.text.length} chars`);
      const said = await pane("#file-banner-text");
      check(banner.test(said), `large file, ${what}: banner ${said}`);
      await page.type("#source", "typed");
      check((await page.evaluate(() => window.ruleval.page.text)) === editor.text,
            `large file, ${what}: typing changes no preview`);
    }
    await press_run("click");
    check((await pane("#exit-code")) === "Exit code 0:", `large file: ${await pane("#exit-code")}`);
    check(/^ran in [\d,]+ ms$/.test(await pane("#status")),
          `large file: elapsed time ${await pane("#status")}`);
    check((await pane("#result-title")) === `Result section (${(facts + 1).toLocaleString("en-US")} lines)`,
          `large file: ${await pane("#result-title")}`);
    const drawn = (await pane("#output-result")).split("\n");
    check(drawn.length < 2100 && /more lines not drawn/.test(drawn[drawn.length - 2]), "large file: only the first lines drawn");
    await page.screenshot({ path: join(screenshots, "large_file.png") });
  }
  // --- 4e. a run of a million facts as a person makes it: progress while it goes on, panes emptied when a run
  // starts, Cancel, and downloads named after the input (how long the page's thread stays busy meanwhile is
  // measured by bench/browser.sh, not checked here)
  if (!options.only || "million".includes(options.only)) {
    const facts = 1000000;
    const { lines, path: big } = copy_input(facts, "million.txt");
    // The small run the page makes as it opens, for a fast first large run, has ended.
    const warm = await page.waitForFunction(() => document.body.dataset.warm === "true")
      .then(() => true, () => false);
    check(warm, "million: the page's run as it opens ended");
    // A result in view first, to see it go when the next run starts.
    await page.select("#example", "family.txt");
    await press_run("click");
    await page.evaluate(() => {
      window.progress_seen = [];
      new MutationObserver(() => {
        const status = document.getElementById("status");
        if (status.dataset.progress) window.progress_seen.push(status.textContent);
      }).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
    });
    await (await page.$("#open-file")).uploadFile(big);
    const banner_names = (name) => document.getElementById("file-banner-text").textContent.includes(name);
    await page.waitForFunction(banner_names, {}, "million.txt");
    // The banner is shown at once; the line count fills it in once a worker has counted them.
    await page.waitForFunction(() => !/being counted/.test(document.getElementById("file-banner-text").textContent));
    const banner = await pane("#file-banner-text");
    check(/1,000,003 lines/.test(banner), `million: banner ${banner}`);
    await press_run("click");
    check((await pane("#exit-code")) === "Exit code 0:", `million: ${await pane("#exit-code")}`);
    check((await pane("#result-title")) === `Result section (${(facts + 1).toLocaleString("en-US")} lines)`,
          `million: ${await pane("#result-title")}`);
    check((await pane("#echo-title")) === `Echo of the input (${(facts + 3).toLocaleString("en-US")} lines)`,
          `million: ${await pane("#echo-title")}`);
    check((await pane("#run-result")).includes("1,000,000"), `million: outcome ${await pane("#run-result")}`);
    const seen = await page.evaluate(() => window.progress_seen);
    check(seen.some((text) => /^reading the input: [\d,]+ of [\d,]+ bytes…$/.test(text)),
          `million: progress while reading ${JSON.stringify(seen.slice(0, 5))}`);
    // The download is named after the opened file and holds the whole output.
    const downloaded = join(download_dir, "million.out.txt");
    await page.click("#download");
    await file_appears(downloaded);
    // Chromium gives the file its name once it is whole: the echo, CR LF line ends, then the result section.
    const got = existsSync(downloaded) ? readFileSync(downloaded) : Buffer.alloc(0);
    let line_ends = 0;
    for (let at = got.indexOf(10); at >= 0; at = got.indexOf(10, at + 1)) line_ends++;
    check(got.subarray(0, 64).toString() === lines.join("\r\n").slice(0, 64) && line_ends === 2 * facts + 4,
          `million: downloaded ${got.length} bytes, ${line_ends} lines`);

    // A run this large records no origins; asking about a fact offers to run it again recording them, and
    // then answers from the output file read one line at a time.
    await page.click("#output-result .fact-line");
    await page.waitForSelector("#origin button");
    await page.click("#origin button");
    await page.waitForSelector("#origin .origin-tree");
    const traced = await page.$eval("#origin", (element) => element.textContent.replace(/\s+/g, " "));
    check(/\(output line [\d,]+\) was derived by the rule on line 1: .* read from input line \d+/.test(traced),
          `million: origins on demand ${traced.slice(0, 300)}`);

    // The next run empties the panes at once; Cancel ends it, and the page runs again afterwards.
    await page.evaluate(() => { window.progress_seen = []; });
    const runs = await page.evaluate(() => Number(document.body.dataset.runs || 0));
    await page.click("#run");
    await page.waitForFunction(() => window.progress_seen.length > 0);
    const during = await page.evaluate(() => ({
      panes: ["console", "picture", "output-echo", "output-result", "scratch", "exit-code"]
        .map((id) => document.getElementById(id).textContent).join(""),
      download: document.getElementById("download").disabled,
      cancel: !document.getElementById("cancel").hidden }));
    check(during.panes === "" && during.download && during.cancel,
          `million: while running, panes ${JSON.stringify(during)}`);
    await page.click("#cancel");
    await page.waitForFunction((n) => Number(document.body.dataset.runs) > n, {}, runs);
    check((await pane("#status")) === "Run cancelled." && (await pane("#output-echo")) === "",
          `million: after Cancel, ${await pane("#status")}`);
    const usable = await page.evaluate(() => !document.getElementById("run").disabled &&
                                             document.getElementById("cancel").hidden);
    check(usable, "million: Run usable after Cancel");
    await page.evaluate(() => { window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\na\n"; });
    await press_run("click");
    check((await pane("#exit-code")) === "Exit code 0:" && (await pane("#output-result")).includes("r(X)"),
          `million: a run after Cancel: ${await pane("#exit-code")}`);
    // Text set in the editor is no file: its output downloads as input.out.txt.
    await page.click("#download");
    const typed = join(download_dir, "input.out.txt");
    await file_appears(typed);
    check(existsSync(typed), "million: the editor's text downloads as input.out.txt");

    // A run that starts while a file's lines are still being counted for its banner ends that count (the run
    // counts them itself, and both would read the file at once); the run answers with its input's lines.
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
    check(counting.count === true && counting.lines === 5 && counting.exit === 0,
          `million: a run ends a count going on ${JSON.stringify(counting)}`);

    // A picked file that is gone from the disk by the time it runs is a file problem of the run (exit 6),
    // not a failure of the page.
    const gone = join(download_dir, "gone.txt");
    writeFileSync(gone, "r(X)<-p(X)\r\n\r\np(A)\r\na\r\n");
    await (await page.$("#open-file")).uploadFile(gone);
    await page.waitForFunction(banner_names, {}, "gone.txt");
    rmSync(gone);
    await press_run("click");
    check((await pane("#exit-code")) === "Exit code 6:",
          `million: a file gone before its run: ${await pane("#exit-code")} ${await pane("#exit-meaning")}`);
  }
  rmSync(download_dir, { recursive: true, force: true });

  // --- 5. options that make no sense reject the promise, before anything runs, naming the option
  if (!options.only || "options".includes(options.only)) {
    const outcomes = await page.evaluate(async () => {
      const input = "r(X)<-p(X)\n\np(A)\na\n";
      const bad = [
        // [what, options, error type, the message contains]
        ["options null", null, "TypeError", "options must be a plain object, not null"],
        ["options an array", [], "TypeError", "options must be a plain object, not an array"],
        ["options a Map", new Map([["args", ["input.txt", "out.txt"]]]), "TypeError", "not a Map"],
        ["options a string", "input.txt", "TypeError", "options must be a plain object, not a string"],
        ["misspelt key", { lcoale: "C" }, "TypeError", 'unknown option "lcoale" (did you mean "locale"?)'],
        ["singular key", { file: {} }, "TypeError", 'unknown option "file" (did you mean "files"?)'],
        ["unknown key", { verbose: true }, "TypeError", 'unknown option "verbose"; the options are'],
        ["args a string", { args: "input.txt out.txt" }, "TypeError",
         'option "args" must be an array of strings, not a string'],
        ["args with a number", { args: ["input.txt", 3] }, "TypeError", '"args"', "args[1] is a number"],
        ["args with a hole", { args: ["input.txt", , "out.txt"] }, "TypeError", "args[1] is undefined"],
        ["files a string", { files: "input.txt" }, "TypeError", 'option "files" must be a plain', "a string"],
        ["files a Map", { files: new Map([["input.txt", input]]) }, "TypeError", 'option "files"', "a Map"],
        ["files an array", { files: [input] }, "TypeError", 'option "files"', "not an array"],
        ["files null", { files: null }, "TypeError", 'option "files"', "not null"],
        ["file a number", { files: { "input.txt": input, "n.txt": 42 } }, "TypeError",
         'option "files": file "n.txt" must be', "not a number"],
        ["file a Uint16Array", { files: { "input.txt": new Uint16Array([65, 10]) } }, "TypeError",
         'file "input.txt"', "not a Uint16Array"],
        ["locale unknown", { locale: "xx-YY" }, "RangeError",
         'option "locale": "xx-YY" is not "C" and not a locale that this browser\'s Intl.Collator supports'],
        ["locale unknown, POSIX form", { locale: "xx_YY.UTF-8" }, "RangeError", '"locale": "xx_YY.UTF-8"'],
        ["locale not a tag", { locale: "not a locale!" }, "RangeError", 'option "locale": "not a locale!"'],
        ["locale empty", { locale: "" }, "RangeError", 'option "locale": ""'],
        ["locale a number", { locale: 5 }, "TypeError", 'option "locale" must be a string', "not a number"],
        ["locale null", { locale: null }, "TypeError", 'option "locale"', "not null"],
        ["explain a string", { explain: "yes" }, "TypeError", 'option "explain" must be true or false',
         "not a string"],
        ["explain a number", { explain: 1 }, "TypeError", 'option "explain"', "not a number"],
      ];
      const outcomes = [];
      for (const [what, given, type, ...parts] of bad) {
        let returned;
        try {
          returned = window.ruleval.run(given);
        } catch (error) {
          outcomes.push({ what, wrong: `threw instead of rejecting: ${error}` });
          continue;
        }
        const error = await returned.then(() => null, (e) => e);
        let wrong = null;
        if (error === null) wrong = "resolved";
        else if (error.constructor.name !== type) wrong = `${error.constructor.name}: ${error.message}`;
        else if (!parts.every((part) => error.message.includes(part))) wrong = `message: ${error.message}`;
        outcomes.push({ what, wrong });
      }
      // Sound options still run: text and ArrayBuffer contents, "POSIX", explain, an option left undefined,
      // a file map without a prototype, and no options at all (no input file: exit code 1).
      const files = Object.create(null);
      files["input.txt"] = new TextEncoder().encode(input).buffer;
      const good = [
        ["text content, POSIX",
         { args: ["input.txt", "out.txt"], files: { "input.txt": input }, locale: "POSIX", explain: false },
         0],
        ["ArrayBuffer content, explain", { files, locale: undefined, explain: true }, 0],
        ["no options", undefined, 1],
      ];
      for (const [what, given, code] of good) {
        try {
          const result = await window.ruleval.run(given);
          const written = result.files["out.txt"] ? new TextDecoder().decode(result.files["out.txt"]) : "";
          const sound = result.exitCode === code && (code !== 0 || written.endsWith("r(X)\r\na\r\n"));
          const wrong = `exit code ${result.exitCode}, out.txt ${JSON.stringify(written)}`;
          outcomes.push({ what, wrong: sound ? null : wrong });
        } catch (error) {
          outcomes.push({ what, wrong: `rejected: ${error.message}` });
        }
      }
      return outcomes;
    });
    for (const { what, wrong } of outcomes) check(wrong === null, `options, ${what}: ${wrong}`);
  }
  // --- 6. work kept across replacing, reloads and links
  if (!options.only || "keep".includes(options.only)) {
    const page_url = pathToFileURL(page_path).href;
    const text_now = (p) => p.evaluate(() => window.ruleval.page.text);
    const notices = (p) =>
      p.$$eval("#notices p", (ps) => ps.map((n) => `${n.dataset.kind}: ${n.textContent}`));
    // Waits until the page has saved the editor's text (it saves a moment after typing stops), however slow
    // the machine is.
    const saved = (p) =>
      p.waitForFunction(() => {
        const record = JSON.parse(window.localStorage.getItem("ruleval.page.input") || "null");
        return record !== null && record.text === window.ruleval.page.text;
      });
    async function type_at_end(p, text) {
      await p.focus("#source");
      await press_keys(p, "Control", "End");
      await p.keyboard.type(text);
    }
    async function open_page(url) {
      const opened = await new_page();
      opened.on("pageerror", (error) => check(false, `page error: ${error.message}`));
      await opened.goto(url);
      await opened.waitForFunction(() => document.body.dataset.started === "true");
      return opened;
    }
    const keep = await open_page(page_url);

    // window.ruleval.page.text: the setter is a load (no question later), the getter reads the editor.
    await keep.evaluate(() => (window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\na\n"));
    check((await text_now(keep)) === "r(X)<-p(X)\n\np(A)\na\n", "page.text: the setter fills the editor");
    await type_at_end(keep, "b\n");
    check((await keep.evaluate(() => window.ruleval.page.text)) === "r(X)<-p(X)\n\np(A)\na\nb\n",
          "page.text: the getter reads what was typed");
    const refused = await keep.evaluate(() => {
      try {
        window.ruleval.page.text = 42;
        return "accepted";
      } catch (error) {
        return `${error.name}: ${error.message}`;
      }
    });
    check(refused === "TypeError: ruleval.page.text must be a string, not a number",
          `page.text = 42: ${refused}`);

    // Edited text: an example chosen with the arrow keys asks first; Keep (Escape too) keeps the text and
    // the menu's choice, Replace loads the example.
    const edited = await text_now(keep);
    const menu_before = await keep.$eval("#example", (element) => element.selectedIndex);
    for (const [what, answer] of [["Keep", "#replace-keep"], ["Escape", "Escape"]]) {
      await keep.focus("#example");
      await keep.keyboard.press("ArrowDown");
      await keep.waitForSelector("#replace-dialog[open]");
      const focused = await keep.evaluate(() => document.activeElement.id);
      check(focused === "replace-keep", `${what}: the question has the focus on Keep, not ${focused}`);
      if (answer === "Escape") await keep.keyboard.press("Escape");
      else await keep.keyboard.press("Enter");
      await keep.waitForSelector("#replace-dialog:not([open])");
      check((await text_now(keep)) === edited, `${what}: the edited text stays`);
      const menu_after = await keep.$eval("#example", (e) => e.selectedIndex);
      check(menu_after === menu_before, `${what}: the menu goes back`);
    }
    await keep.select("#example", "family.txt");
    await keep.waitForSelector("#replace-dialog[open]");
    await keep.click("#replace-yes");
    const family = readFileSync(join(root, "examples/family.txt"), "utf8");
    const replaced = await keep
      .waitForFunction((text) => window.ruleval.page.text === text, {}, family)
      .then(() => true, () => false);
    check(replaced, "Replace: the example is loaded");
    // Unedited text is replaced without a question.
    await keep.select("#example", "route.txt");
    check(!(await keep.$("#replace-dialog[open]")), "an unedited example is replaced without a question");

    // Autosave: typed text survives a reload, even one within the save delay.
    await keep.evaluate(() => (window.ruleval.page.text = "q(X)<-p(X)\n\np(A)\n"));
    await type_at_end(keep, "\u00e1rv\u00edz\n");
    await keep.reload();
    await keep.waitForFunction(() => document.body.dataset.started === "true");
    const saved_text = "q(X)<-p(X)\n\np(A)\n\u00e1rv\u00edz\n";
    const reloaded = await text_now(keep);
    check(reloaded === saved_text, `autosave: after a reload ${JSON.stringify(reloaded)}`);
    // Restored edited text still counts as edited: choosing an example asks.
    await keep.select("#example", "family.txt");
    const asked = await keep.waitForSelector("#replace-dialog[open]").catch(() => null);
    if (check(asked !== null, "autosave: restored edited text is still protected")) {
      await keep.click("#replace-keep");
    }

    // Full storage: a visible message, and the editor keeps the text.
    await keep.evaluate(() => {
      window.saved_set_item = Storage.prototype.setItem;
      Storage.prototype.setItem = () => {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      };
    });
    await type_at_end(keep, "x");
    await keep.waitForSelector('#notices p[data-kind="storage"]').catch(() => null);
    const full = (await notices(keep)).join("\n");
    check(/too large to keep across reloads \(\d+ bytes\); download it to keep it/.test(full),
          `quota: ${full}`);
    check((await text_now(keep)).includes("x"), "quota: the editor keeps the text");
    await keep.evaluate(() => (Storage.prototype.setItem = window.saved_set_item));

    // Share link: a text with non-ASCII characters, read back by zlib here and opened in a new page.
    const shared = "p(X)<-q(X)\n\nq(A)\n\u00e1rv\u00edzt\u0171r\u0151 " +
                   "t\u00fck\u00f6rf\u00far\u00f3g\u00e9p\n\u2713\n\ud835\udd18\n";
    await keep.evaluate((text) => (window.ruleval.page.text = text), shared);
    await saved(keep);
    await keep.click("#share");
    await keep.waitForSelector("#share-box:not([hidden])");
    const link = await keep.$eval("#share-link", (element) => element.value);
    const fragment = /^file:\/\/[^#?]*#i=([A-Za-z0-9_-]+)$/.exec(link);
    check(fragment !== null && link.startsWith(page_url), `share link: ${link}`);
    if (fragment) {
      const decoded = inflateRawSync(Buffer.from(fragment[1], "base64url")).toString("utf8");
      check(decoded === shared, `share link: decodes to ${JSON.stringify(decoded)}`);
    }
    // A link made here (by zlib) opens with its text; the edited text saved earlier can be brought back.
    await keep.evaluate(() => (window.ruleval.page.text = "saved(X)<-p(X)\n"));
    await type_at_end(keep, "% edited\n");
    await saved(keep);
    const saved_edit = await text_now(keep);
    const made = `${page_url}#i=${deflateRawSync(Buffer.from(shared, "utf8")).toString("base64url")}`;
    const linked = await open_page(made);
    check((await text_now(linked)) === shared, `link opened: ${JSON.stringify(await text_now(linked))}`);
    check((await notices(linked)).some((n) => n.includes("saved earlier")),
          "link opened: the saved text is offered back");
    await linked.click('#notices p[data-kind="link"] button');
    check((await text_now(linked)) === saved_edit, "link opened: the saved text is brought back");
    await linked.close();
    // Bad links: a message, and the editor keeps the saved text.
    const not_utf8 = deflateRawSync(Buffer.from([0x61, 0xff, 0x0a])).toString("base64url");
    for (const [what, encoded] of [["not base64url", "%%%"], ["not deflate", "AAAAAAAA"],
                                   ["not UTF-8", not_utf8]]) {
      const bad = await open_page(`${page_url}#i=${encoded}`);
      const said = (await notices(bad)).join("\n");
      check(/link's input could not be read/.test(said), `bad link, ${what}: message ${said}`);
      check((await text_now(bad)) === saved_edit, `bad link, ${what}: the editor keeps the saved text`);
      await bad.close();
    }
    // Too long for a link: the button says so and offers the download.
    const noise = Array.from({ length: 12000 }, (_, i) => ((i * 7919) % 9973).toString(36)).join(",");
    await keep.evaluate((text) => (window.ruleval.page.text = text), noise);
    await keep.click("#share");
    await keep.waitForSelector('#notices p[data-kind="share"]');
    const long = (await notices(keep)).join("\n");
    check(/too long to share as a link/.test(long) && /Download the input/.test(long), `long link: ${long}`);
    check(await keep.$eval("#share-box", (element) => element.hidden), "long link: no link shown");
    await keep.close();
  }
  // --- 7. a phone, the keyboard, screen readers and contrast
  if (!options.only || "access".includes(options.only)) {
    const family = readFileSync(join(root, "examples/family.txt"), "utf8");
    const bad = "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n";
    const run_text = run_in;
    // A phone 390 px wide: before the first run the panes say what a run will show; after it, nothing is
    // wider than the screen, the editor keeps a usable width, the panes stack, and the picture scrolls
    // inside its own box.
    const phone = await new_page();
    phone.on("pageerror", (error) => check(false, `phone: page error: ${error.message}`));
    await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
                              hasTouch: true });
    await phone.goto(pathToFileURL(page_path).href);
    await phone.waitForFunction(() => document.body.dataset.started === "true");
    const panes = ["#console", "#picture", "#output-echo", "#output-result", "#scratch", "#exit-meaning"];
    for (const id of panes) {
      const said = await phone.$eval(id, (element) => element.textContent.trim());
      check(/^(Run to see|Not run yet)/.test(said), `before a run: ${id} says ${JSON.stringify(said)}`);
    }
    await check_contrast(phone, "before a run", ["#intro", ".hint",
      "#editor .cm-lineNumbers .cm-gutterElement", "header h1", "header label",
      "#help summary", "h2", "#echo-title", "#exit", "#console .placeholder", "#picture .placeholder",
      "#scratch .placeholder"]);
    await run_text(phone, family);
    await check_contrast(phone, "the parts of the input", ["#editor .cm-rv-head", "#editor .cm-rv-arrow",
      "#editor .cm-rv-atom", "#editor .cm-rv-compare", "#editor .cm-rv-comma", "#editor .cm-rv-header"]);
    const layout = await phone.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const picture = document.getElementById("picture");
      return { page: document.documentElement.scrollWidth,
               editor: document.querySelector("#editor .cm-editor").getBoundingClientRect().width,
               input_bottom: box("input-side").bottom, output_top: box("output-side").top,
               picture: box("picture").right, picture_inner: picture.scrollWidth,
               picture_outer: picture.clientWidth };
    });
    check(layout.page <= 390, `phone: the page is ${layout.page} px wide`);
    check(layout.editor >= 300, `phone: the editor is ${layout.editor} px wide`);
    check(layout.output_top >= layout.input_bottom, `phone: the panes stack ${JSON.stringify(layout)}`);
    check(layout.picture <= 390 && layout.picture_inner > layout.picture_outer,
          `phone: the picture scrolls inside its box ${JSON.stringify(layout)}`);
    await phone.screenshot({ path: join(screenshots, "phone.png"), fullPage: true });
    // A long line scrolls sideways inside the editor: no soft wrap, and the page stays as wide as the screen.
    await phone.evaluate((text) => (window.ruleval.page.text = text), `${"r(X)<-p(X),".repeat(30)}q(X)\n`);
    const sideways = await phone.evaluate(() => {
      const scroller = document.querySelector("#editor .cm-scroller");
      return { page: document.documentElement.scrollWidth,
               height: document.querySelector("#editor .cm-line").getBoundingClientRect().height,
               inner: scroller.scrollWidth, outer: scroller.clientWidth };
    });
    check(sideways.page <= 390 && sideways.inner > sideways.outer && sideways.height < 30,
          `phone: a long line scrolls sideways ${JSON.stringify(sideways)}`);
    await phone.close();

    const desk = await desk_page("keyboard");
    // Open file follows the menus in the tab order, and Enter and Space on it ask the hidden file input for
    // the chooser. Whether headless Chromium then shows one varies from run to run, so the input's click is
    // counted instead (the tests that open files use the input itself).
    await desk.evaluate(() => {
      window.chooser_asked = 0;
      document.getElementById("open-file").click = () => (window.chooser_asked += 1);
    });
    for (const key of ["Enter", "Space"]) {
      await desk.focus("#locale");
      await desk.keyboard.press("Tab");
      const focused = await desk.evaluate(() => document.activeElement.id);
      check(focused === "open-file-button", `keyboard: Tab after Locale reaches ${focused}`);
      const before = await desk.evaluate(() => window.chooser_asked);
      await desk.keyboard.press(key);
      const asked = await desk
        .waitForFunction((n) => window.chooser_asked > n, {}, before)
        .then(() => true, () => false);
      check(asked, `keyboard: ${key} on Open file opens the file chooser`);
    }
    // Tabbing through the whole page: every stop shows a focus ring, the editor's included.
    await desk.click("header h1");
    const stops = [];
    for (let i = 0; i < 60; i++) {
      await desk.keyboard.press("Tab");
      const stop = await desk.evaluate(() => {
        const element = document.activeElement;
        if (!element || element === document.body) return null;
        // The editor's ring goes round its frame rather than round the text that may scroll sideways.
        const style = getComputedStyle(element.closest("#editor") || element);
        const ring = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2;
        return { name: element.id || element.tagName.toLowerCase(),
                 ring: ring || style.boxShadow !== "none" };
      });
      if (stop === null || stops.some((seen) => seen.name === stop.name)) break;
      stops.push(stop);
    }
    const names = stops.map((stop) => stop.name);
    for (const needed of ["example", "locale", "open-file-button", "run", "summary", "source"]) {
      check(names.includes(needed), `keyboard: Tab reaches ${needed} (${names.join(", ")})`);
    }
    for (const stop of stops) check(stop.ring, `keyboard: a focus ring on ${stop.name}`);
    check(names.indexOf("open-file-button") < names.indexOf("source") &&
          names.indexOf("source") < names.indexOf("console"), `keyboard: tab order ${names.join(", ")}`);

    // The outcome of each run is read out: a live region says how it ended; the time stays in the status.
    const live = await desk.$eval("#run-result", (element) =>
      `${element.getAttribute("role")} ${element.getAttribute("aria-live")}`);
    check(live === "status polite", `announced: the outcome region is ${live}`);
    const outcomes = [
      // [what, input, announced, the output pane's title]
      ["family", family, "Finished: exit code 0, the run completed; 7 facts in the result section.",
       "#result-title", "Result section (12 lines)"],
      ["one fact", "r(X)<-p(X)\n\np(A)\na\n",
       "Finished: exit code 0, the run completed; 1 fact in the result section.",
       "#result-title", "Result section (2 lines)"],
      ["one line", "x\n", "Stopped: exit code 2, no fact at all after evaluation.",
       "#echo-title", "Echo of the input (1 line)"],
      ["bad input", bad, "Stopped: exit code 4, malformed input on line 2.", null, null],
      ["waiting rules", "a(X)<-b(X)\nb(X)<-a(X)\n\nc(A)\nx\n",
       "Stopped: exit code 5, rules wait for each other (or one for itself).", null, null],
    ];
    for (const [what, text, announced, title_id, title] of outcomes) {
      await run_text(desk, text);
      const said = await desk.$eval("#run-result", (element) => element.textContent);
      check(said === announced, `announced, ${what}: ${JSON.stringify(said)}`);
      const status = await desk.$eval("#status", (element) => element.textContent);
      check(/^ran in [\d,]+ ms$/.test(status), `announced, ${what}: the status says ${status}`);
      if (title_id) {
        const shown = await desk.$eval(title_id, (element) => element.textContent);
        check(shown === title, `announced, ${what}: ${shown}`);
      }
      if (what === "bad input") {
        await check_contrast(desk, "exit 4", ["#exit", "#editor .cm-gutterElement.cm-rv-marked",
          "#editor .cm-rv-marked .cm-rv-head", "#editor .cm-rv-marked .cm-rv-bad",
          "#editor .cm-rv-note-error", "#console", "#status"]);
      } else if (what === "family") {
        await check_contrast(desk, "exit 0",
                             ["#exit", "#output-echo", "#output-result", "#result-title", "#scratch li"]);
      }
    }
    // The Manual link opens the guide on the page.
    await desk.click("#manual-link");
    check(await desk.$eval("#help", (element) => element.open), "manual: the link opens the guide");
    // The explanation under a message that names a line says which line, in plain words, and its contrast
    // holds.
    await run_text(desk, bad);
    const bad_explained = await desk.$$eval("#console .explanation.error", (items) => items.map((item) =>
      ({ line: item.dataset.line, text: item.textContent })));
    check(bad_explained.length === 1 && bad_explained[0].line === "2" && /line 2/i.test(bad_explained[0].text),
          `explained: exit 4 ${JSON.stringify(bad_explained)}`);
    await check_contrast(desk, "explanations", ["#console .explanation.error"]);
    // The editor's note under that line holds the same explanation after the program's words.
    const note_text = await desk.$eval("#editor .cm-rv-note-error", (element) => element.textContent);
    check(bad_explained.length === 1 && note_text.includes(bad_explained[0].text) &&
          note_text.startsWith("Hibás bemenet, 2. sor"), `explained: the editor's note ${note_text}`);
    // Unticking "Explain each line" leaves the program's lines alone in the pane.
    await desk.click("#explain-lines");
    const hidden = await desk.$eval("#console .explanation", (item) => getComputedStyle(item).display);
    check(hidden === "none", `explained: unticked, the explanations show as ${hidden}`);
    await desk.click("#explain-lines");

    // A slip that runs without an error is pointed out at its line: a blank after a comma names a relation
    // " child", which has no facts, and the result is empty.
    await run_text(desk, "gp(X,Z)<-parent(X,Y), child(Y,Z)\n\nparent(X,Y)\nanna,bela\n\nchild(X,Y)\nbela,cecil\n");
    const hinted = await desk.$$eval("#hint-list li", (items) => items.map((item) =>
      ({ line: item.dataset.line, text: item.textContent })));
    check((await desk.$eval("#exit-code", (element) => element.textContent)) === "Exit code 0:" &&
          hinted.length === 1 && hinted[0].line === "1" && hinted[0].text.includes(" child"),
          `hints: a blank after a comma ${JSON.stringify(hinted)}`);
    await check_contrast(desk, "hints", ["#hint-list li", "#hints h3", "#editor .cm-rv-note-hint"]);
    // The hint also stands under its line in the editor, wrapped inside the editor's visible width.
    const hint_note = await desk.evaluate(() => {
      const note = document.querySelector("#editor .cm-rv-note-hint");
      const frame = document.getElementById("editor").getBoundingClientRect();
      const box = note && note.getBoundingClientRect();
      return note && { text: note.textContent, inside: box.left >= frame.left && box.right <= frame.right };
    });
    check(hint_note && hint_note.inside && hinted.length === 1 &&
          hint_note.text === hinted[0].text.replace(/^line 1: /, ""),
          `hints: the editor's note ${JSON.stringify(hint_note)}`);
    await run_text(desk, bad);

    // The language switch: the page's texts, the explanations and the picture change; the program's own
    // lines do not; the choice survives a reload and a switch back restores English.
    const english = await desk.evaluate(() => ({
      exit: document.getElementById("exit-code").textContent,
      explanation: document.querySelector("#console .explanation").textContent,
      program: document.querySelector("#console .program-line").textContent }));
    await desk.select("#language", "hu");
    const hungarian = () => desk.evaluate(() => ({
      lang: document.documentElement.lang,
      exit: document.getElementById("exit-code").textContent,
      run: document.getElementById("run").textContent,
      help: document.querySelector("#help summary").textContent,
      explanation: document.querySelector("#console .explanation").textContent,
      program: document.querySelector("#console .program-line").textContent,
      picture: document.getElementById("picture").textContent,
      editor: document.getElementById("source").getAttribute("aria-label"),
      note: document.querySelector("#editor .cm-rv-note-error").textContent }));
    const switched = await hungarian();
    check(switched.lang === "hu" && switched.exit === "Kilépési kód 4:" && switched.run === "Futtatás" &&
          switched.help === "Hogyan működik?", `language: after the switch ${JSON.stringify(switched)}`);
    check(switched.editor.startsWith("Bemeneti fájl") && switched.note.includes(switched.explanation),
          `language: the editor after the switch ${JSON.stringify(switched)}`);
    check(switched.explanation !== english.explanation && switched.program === english.program,
          `language: the console after the switch ${JSON.stringify([english, switched])}`);
    await desk.reload();
    await desk.waitForFunction(() => document.body.dataset.started === "true");
    const reloaded = await desk.evaluate(() => [document.documentElement.lang,
      document.getElementById("language").value, document.getElementById("run").textContent]);
    check(JSON.stringify(reloaded) === JSON.stringify(["hu", "hu", "Futtatás"]),
          `language: after a reload ${JSON.stringify(reloaded)}`);
    await run_text(desk, family);
    const said_hu = await desk.$eval("#run-result", (element) => element.textContent);
    check(said_hu.startsWith("Kész"), `language: announced in Hungarian: ${said_hu}`);
    const legend_hu = await desk.$eval("#picture .legend", (element) => element.textContent);
    check(legend_hu.includes("kiértékelve"), `language: the picture's legend ${legend_hu}`);
    await check_contrast(desk, "explanations", ["#console .explanation.listing", "#console .program-line"]);
    await desk.select("#language", "en");
    const back = await desk.evaluate(() => [document.documentElement.lang,
      document.getElementById("exit-code").textContent, document.getElementById("status").textContent,
      document.querySelector("#picture .legend").textContent]);
    check(back[0] === "en" && back[1] === "Exit code 0:" && /^ran in [\d,]+ ms$/.test(back[2]) &&
          back[3].includes("evaluated"),
          `language: back to English ${JSON.stringify(back)}`);
    await desk.close();

    // With no choice made on the page, the browser's languages pick: Hungarian first means Hungarian.
    const magyar = await new_page();
    await magyar.evaluateOnNewDocument(() => {
      Object.defineProperty(navigator, "languages", { get: () => ["hu-HU", "en-US"] });
      window.localStorage.removeItem("ruleval.page.language");
    });
    await magyar.goto(pathToFileURL(page_path).href);
    await magyar.waitForFunction(() => document.body.dataset.started === "true");
    const picked = await magyar.evaluate(() => [document.documentElement.lang,
      document.getElementById("exit-meaning").textContent.trim()]);
    check(picked[0] === "hu" && picked[1].startsWith("Még nem futott"), `language: picked ${JSON.stringify(picked)}`);
    await magyar.close();
  }
  // --- 8. the editor: undo across a load, search, and the parts of the input told apart
  if (!options.only || "editor".includes(options.only)) {
    const ed = await desk_page("editor");
    const text_now = () => ed.evaluate(() => window.ruleval.page.text);

    // Undo after choosing an example or opening a file brings the edited text back; redo brings the
    // loaded text again.
    const route = readFileSync(join(root, "examples/route.txt"), "utf8");
    const opened_text = "o(X)<-p(X)\n\np(A)\nz\n";
    const opened = join(mkdtempSync(join(tmpdir(), "ruleval_opened_")), "opened.txt");
    writeFileSync(opened, opened_text);
    const loads = [["an example", () => ed.select("#example", "route.txt"), route],
                   ["an opened file", async () => (await ed.$("#open-file")).uploadFile(opened), opened_text]];
    for (const [what, load, loaded] of loads) {
      await type_text(ed, `r(X)<-p(X)\n\np(A)\n${what.length}\n`);
      await load();
      await ed.waitForSelector("#replace-dialog[open]");
      await ed.click("#replace-yes");
      await ed.waitForFunction((text) => window.ruleval.page.text === text, {}, loaded);
      await ed.focus("#source");
      await press_keys(ed, "Control", "z");
      const undone = await text_now();
      check(undone === `r(X)<-p(X)\n\np(A)\n${what.length}\n`, `undo after ${what}: ${JSON.stringify(undone)}`);
      await press_keys(ed, "Control", "y");
      check((await text_now()) === loaded, `redo after ${what} brings it back`);
    }

    // Ctrl+F opens the search panel with its field focused; the matches are highlighted; Escape closes it.
    await press_keys(ed, "Control", "f");
    const field = await ed.waitForSelector("#editor .cm-search input[name=search]");
    check(await field.evaluate((input) => input === document.activeElement),
          "search: Ctrl+F focuses the field");
    await ed.keyboard.type("p(A");
    await ed.keyboard.press("Enter");
    await ed.waitForSelector("#editor .cm-searchMatch");
    await ed.keyboard.press("Escape");
    await ed.waitForSelector("#editor .cm-search", { hidden: true });
    check(true, "search: Escape closes the panel");

    // Each line's kind and its parts, read as the program reads them: [input, [line class, [[part, text]]]].
    const parts_of = (text) => ed.evaluate((value) => {
      window.ruleval.page.text = value;
      return [...document.querySelectorAll("#editor .cm-line")].map((line) => [
        [...line.classList].find((name) => name.endsWith("-line") && name.startsWith("cm-rv-")) || "",
        [...line.querySelectorAll("[class^=cm-rv-]")]
          .map((part) => [part.className.slice("cm-rv-".length), part.textContent])]);
    }, text);
    const cases = [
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
    for (const [what, text, expected] of cases) {
      const found = await parts_of(text);
      check(JSON.stringify(found) === JSON.stringify(expected),
            `highlighting, ${what}: ${JSON.stringify(found)}`);
    }
    await ed.screenshot({ path: join(screenshots, "editor_highlighting.png") });
    await ed.close();
    rmSync(dirname(opened), { recursive: true, force: true });
  }
  // --- 9. why a fact is here: a result fact asked about, with the mouse and with the keyboard
  if (!options.only || "why".includes(options.only)) {
    const why = await desk_page("why");
    await run_in(why, readFileSync(join(root, "examples/family.txt"), "utf8"));
    const lit = () => why.$$eval("#editor .cm-gutterElement.cm-rv-lit", (items) => items.map((i) => i.textContent));
    const origin_text = () => why.$eval("#origin", (element) => element.textContent.replace(/\s+/g, " "));
    // Output line 15 is anna,cecil under grandparent(X,Z): derived by the rule on line 1 from input line 6 and
    // from bela,cecil on output line 20, which the rule on line 2 derived from input line 7.
    await why.click('#output-result .fact-line[data-line="15"]');
    await why.waitForSelector("#origin .origin-tree");
    const said = await origin_text();
    for (const part of ["anna,cecil (output line 15) was derived by the rule on line 1:",
                        "grandparent(X,Z)<-parent(X,Y),child(Y,Z)", "anna,bela read from input line 6",
                        "bela,cecil (output line 20) was derived by the rule on line 2:"]) {
      check(said.includes(part), `why: the origin says "${part}": ${said}`);
    }
    check(!said.includes("input line 7"), `why: the second level is still closed: ${said}`);
    check(JSON.stringify(await lit()) === JSON.stringify(["1", "2", "6"]), `why: lit lines ${await lit()}`);
    await why.click("#origin .origin-tree ul details summary");
    await why.waitForFunction(() => document.getElementById("origin").textContent.includes("input line 7"));
    check(JSON.stringify(await lit()) === JSON.stringify(["1", "2", "6", "7"]), `why: opened, lit ${await lit()}`);
    // The keyboard: the result pane is one tab stop, the arrow keys reach its facts, Enter asks.
    await why.focus("#output-result");
    await press_keys(why, "ArrowDown");
    await press_keys(why, "ArrowDown");
    await press_keys(why, "Enter");
    await why.waitForFunction(() => document.getElementById("origin").textContent.includes("anna,dora"));
    check((await origin_text()).includes("anna,dora (output line 16)"), `why: by keyboard ${await origin_text()}`);
    // An input fact listed in the result: older(X,A) derives copies; a header line is no fact.
    check(await why.$$eval('#output-result [data-line="14"].fact-line', (items) => items.length === 0),
          "why: a header line cannot be asked about");
    await check_contrast(why, "why", ["#origin .origin-fact", "#origin .origin-rule",
                                      "#editor .cm-gutterElement.cm-rv-lit", "#output-result .fact-line.asked"]);
    // An edit puts the lit lines out.
    await why.focus("#source");
    await why.keyboard.type("x");
    check((await lit()).length === 0, "why: an edit takes the lit lines away");
    // A fact that is missing: the rule's join, item by item, and where nothing was left.
    await run_in(why, "r(X,Z)<-p(X,Y),q(Y,Z)\n\np(A,B)\n1,2\n\nq(A,B)\n3,4\n");
    await why.click("#counts-box summary");
    const counts = await why.$eval("#rule-counts", (element) => element.textContent.replace(/\s+/g, " "));
    check(counts.includes("p(X,Y): 1 candidate, 1 partial result after it; q(Y,Z): 1 candidate, 0 partial " +
                          "results after it.") &&
          counts.includes("Nothing derived: q(Y,Z) did not match the one partial result before it"),
          `why: a missing fact ${counts}`);
    await why.select("#language", "hu");
    const counts_hu = await why.$eval("#rule-counts", (element) => element.textContent);
    check(counts_hu.includes("Nincs levezetett tény"), `why: the counts in Hungarian ${counts_hu}`);
    await why.select("#language", "en");
    await why.screenshot({ path: join(screenshots, "why.png") });
    await why.close();
  }
  // --- 10. explained runs: where each fact of the result section came from, and nothing without explain
  if (!options.only || "origins".includes(options.only)) {
    const examples = {};
    for (const name of readdirSync(join(root, "examples")).filter((n) => /^[a-z]+\.txt$/.test(n))) {
      examples[name] = readFileSync(join(root, "examples", name), "utf8");
    }
    const two_groups = "r(X)<-p(X)\nr(X,Y)<-q(X,Y)\ns(X)<-r(X)\n\np(A)\na\n\nq(A)\nb,c\n";
    const found = await page.evaluate(async (examples, two_groups) => {
      const run = (text, explain) => window.ruleval.run({ files: { "input.txt": text }, explain });
      const lines_of = (bytes) => new TextDecoder().decode(bytes).split("\r\n");
      const outcomes = {};
      for (const [name, text] of Object.entries({ ...examples, two_groups })) {
        const result = await run(text, true);
        const plain = await run(text, false);
        const input = text.split(/\r\n|\r|\n/);
        const output = result.files["out.txt"] ? lines_of(result.files["out.txt"]) : [];
        const problems = [];
        const shown = [];
        result.origins.forEach((origin, n) => {
          shown.push(n);
          if (n <= input.length) problems.push(`line ${n}, in the echo, has an origin`);
          if ("input" in origin) {
            if (input[origin.input - 1] !== output[n - 1]) problems.push(`line ${n} is not input line ${origin.input}`);
            return;
          }
          if (!/<-/.test(input[origin.rule - 1] || "")) problems.push(`line ${n}: input line ${origin.rule} is no rule`);
          for (const source of origin.from) {
            if ("line" in source && !result.origins[source.line]) {
              problems.push(`line ${n}: source line ${source.line} shows no fact`);
            }
            if ("input" in source && !(source.input >= 1 && source.input <= input.length)) {
              problems.push(`line ${n}: source input line ${source.input} outside the input`);
            }
          }
        });
        outcomes[name] = {
          exit_code: result.exitCode, same_output: plain.exitCode === result.exitCode &&
            lines_of(plain.files["out.txt"] || new Uint8Array()).join("\n") === output.join("\n"),
          plain_keys: ["origins", "rule_counts"].filter((key) => key in plain),
          origins: Object.fromEntries(shown.map((n) => [n, result.origins[n]])),
          rule_counts: result.rule_counts, problems, shown_count: shown.length,
        };
      }
      return outcomes;
    }, examples, two_groups);
    for (const [name, outcome] of Object.entries(found)) {
      check(outcome.same_output, `origins, ${name}: an explained run writes what a plain one writes`);
      check(outcome.plain_keys.length === 0, `origins, ${name}: a plain run has ${outcome.plain_keys}`);
      check(outcome.problems.length === 0, `origins, ${name}: ${outcome.problems.join("; ")}`);
      check(outcome.exit_code !== 0 || outcome.shown_count > 0, `origins, ${name}: no line explained`);
    }
    const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
    const family = found["family.txt"];
    check(same(family.origins[15], { rule: 1, from: [{ input: 6 }, { line: 20 }] }),
          `origins, family: anna,cecil ${JSON.stringify(family.origins[15])}`);
    check(same(family.origins[20], { rule: 2, from: [{ input: 7 }] }),
          `origins, family: bela,cecil ${JSON.stringify(family.origins[20])}`);
    check(same(family.origins[24], { rule: 3, from: [{ input: 11 }] }),
          `origins, family: anna,67 ${JSON.stringify(family.origins[24])}`);
    check(same(family.rule_counts, [
      { rule: 2, items: [{ candidates: 3, facts: 3, partial_results: 3, taken_by: null }] },
      { rule: 1, items: [{ candidates: 3, facts: 3, partial_results: 3, taken_by: null },
                         { candidates: 3, facts: 3, partial_results: 2, taken_by: null }] },
      { rule: 3, items: [{ candidates: 2, facts: 2, partial_results: 2, taken_by: null },
                         { candidates: null, facts: null, partial_results: 2, taken_by: null }] },
    ]), `origins, family: rule counts ${JSON.stringify(family.rule_counts)}`);
    // A fact of a name that two head symbols share stands in both groups; a source names its first line.
    const two = found.two_groups;
    const expected = {
      11: { rule: 1, from: [{ input: 6 }] }, 12: { rule: 2, from: [{ input: 9 }] },
      15: { rule: 1, from: [{ input: 6 }] }, 16: { rule: 2, from: [{ input: 9 }] },
      19: { rule: 3, from: [{ line: 11 }] }, 20: { rule: 3, from: [{ line: 12 }] },
    };
    check(same(two.origins, expected), `origins, two groups: ${JSON.stringify(two.origins)}`);
  }
} finally {
  await browser.close();
  rmSync(user_data, { recursive: true, force: true });
}
console.log(`${checks} checks, ${failures} failed; screenshots in ${screenshots}`);
process.exit(failures === 0 ? 0 : 1);
