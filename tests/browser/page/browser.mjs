// What the page's tests share: the built page (build-wasm/page/index.html, opened from disk), Debian's
// chromium driven headless through puppeteer-core (it never downloads a browser), and the ways a person or a
// script uses the page.
//
// Each test file calls use_browser() once: the file works in a browser context of its own (its own storage,
// so the page's saved text, language and share links of one file never meet another's, and its own
// downloads), in the browser that scripts/test_browser.sh starts for all files (RULEVAL_BROWSER_WS), or in a
// browser of its own when the file runs alone. Every page opened through it fails the test it was opened in
// when the page's own script throws an error.
//
// RULEVAL_PAGE and RULEVAL_CHROMIUM name another page or browser. Screenshots go to the page's folder,
// screenshots/ (build-wasm/page/screenshots/).
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, afterEach } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

// Loaded as CommonJS: each test file is a process of its own, and this build loads with about 0.6 s less
// work than the ES module one.
const puppeteer = createRequire(import.meta.url)("puppeteer-core");

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const page_path = resolve(process.env.RULEVAL_PAGE || join(root, "build-wasm/page/index.html"));
export const page_url = pathToFileURL(page_path).href;
const chromium = process.env.RULEVAL_CHROMIUM || "/usr/bin/chromium";
const screenshots = join(dirname(page_path), "screenshots");
mkdirSync(screenshots, { recursive: true });
export const screenshot_path = (name) => join(screenshots, name);

// Every wait here (for the browser to start, a page to load, a run to end, a file to arrive, an answer of
// the page) ends as soon as what it waits for is there; its bound only ends a hang. It is far over ten times
// the longest wait on a quiet machine (seconds: the runs of a million facts, a count of 256 MiB of lines), so
// that a loaded machine never fails a check on time alone; no check here asserts how long anything takes (the
// page's speed and its longest task are figures of bench/browser.sh).
export const WAIT_MS = 300000;
// A desk's window.
export const DESK = { width: 1400, height: 900 };

export const same_bytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
// Bytes as a short JSON string for a message.
export function show(bytes) {
  const text = Buffer.from(bytes).toString("latin1");
  return JSON.stringify(text.length > 400 ? text.slice(0, 400) + "..." : text);
}
export const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// Waits until `path` exists (a download), at most WAIT_MS.
export async function file_appears(path) {
  for (const until = Date.now() + WAIT_MS; !existsSync(path) && Date.now() < until;) await pause(50);
}

// The browser's command line: headless, nothing fetched from the network, a profile folder of its own.
export const chromium_options = (user_data) => ({
  executablePath: chromium,
  headless: true,
  timeout: WAIT_MS,
  protocolTimeout: WAIT_MS,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         `--user-data-dir=${user_data}`],
});

// The browser of the test file that calls it: a context of its own (storage, and so the page's saved text,
// language and share links, kept apart from every other file's) in the browser that RULEVAL_BROWSER_WS names
// (started once for all files by start_browser.mjs), or else in a browser started for this file alone. Its
// downloads land in its folder `downloads`, where the tests also write the files they open. Closed after the
// file's last test. Returns { downloads, new_page, open_page, desk_page, temporary_folder }.
export function use_browser() {
  const errors = [];
  const folders = [];
  const folder = (prefix) => {
    const made = mkdtempSync(join(tmpdir(), prefix));
    folders.push(made);
    return made;
  };
  const downloads = folder("ruleval_download_");
  const shared = process.env.RULEVAL_BROWSER_WS;
  // Started at once (before hooks of the test file may open pages), waited for by the first page.
  const browser = shared
    ? puppeteer.connect({ browserWSEndpoint: shared, protocolTimeout: WAIT_MS })
    : puppeteer.launch(chromium_options(folder("ruleval_chromium_")));
  const context = browser.then((b) => b.createBrowserContext({
    downloadBehavior: { policy: "allow", downloadPath: downloads } }));
  context.catch(() => {}); // A failed start fails each test that opens a page, not the process.
  after(async () => {
    await (await context).close();
    if (shared) await (await browser).disconnect();
    else await (await browser).close();
    for (const made of folders) rmSync(made, { recursive: true, force: true });
  });
  // An error thrown by a page's own script fails the test in which it happened.
  afterEach(() => {
    const seen = errors.splice(0);
    assert.deepEqual(seen, [], "errors of the page's own script");
  });

  // A new blank page whose waits are bounded by WAIT_MS; `what` names it in its errors.
  async function new_page(what = "page") {
    const opened = await (await context).newPage();
    opened.setDefaultTimeout(WAIT_MS);
    opened.on("pageerror", (error) => errors.push(`${what}: page error: ${error.message}`));
    return opened;
  }
  // The page at `url` (the built page unless given), at the viewport given (none: puppeteer's own), once it
  // has started (until "started") or once window.ruleval.run is ready (until "ready").
  async function open_page({ what = "page", url = page_url, viewport = null, until = "started" } = {}) {
    const opened = await new_page(what);
    if (viewport) await opened.setViewport(viewport);
    await opened.goto(url);
    if (until === "ready") await opened.evaluate(() => window.ruleval.ready);
    else await started(opened);
    return opened;
  }
  return {
    downloads,
    new_page,
    open_page,
    // The page at desk size, started (or only ready, until "ready").
    desk_page: (what = "page", until = "started") => open_page({ what, until, viewport: DESK }),
    // A folder of its own, removed with the browser.
    temporary_folder: folder,
  };
}

// Waits until the page has started (its editor, menus and runs ready for a person).
export const started = (p) => p.waitForFunction(() => document.body.dataset.started === "true");

// Presses the last key with the others held, as a person does.
export async function press_keys(p, ...keys) {
  const key = keys.pop();
  for (const held of keys) await p.keyboard.down(held);
  await p.keyboard.press(key);
  for (const held of keys.reverse()) await p.keyboard.up(held);
}
// Replaces the editor's text by typing it: Ctrl+A, then the text's keys (Enter for each line end).
export async function type_text(p, text) {
  await p.focus("#source");
  await press_keys(p, "Control", "a");
  await p.keyboard.type(text);
  await p.waitForFunction((typed) => window.ruleval.page.text === typed, {}, text);
}
// Types `text` at the end of the editor's text.
export async function type_at_end(p, text) {
  await p.focus("#source");
  await press_keys(p, "Control", "End");
  await p.keyboard.type(text);
}
// The editor's text.
export const text_now = (p) => p.evaluate(() => window.ruleval.page.text);

// Presses Run (how: "click", or "keys" for Ctrl+Enter in the editor) and waits until the run has ended.
export async function press_run(p, how = "click") {
  const runs = await p.evaluate(() => Number(document.body.dataset.runs || 0));
  if (how === "keys") {
    await p.focus("#source");
    await press_keys(p, "Control", "Enter");
  } else {
    await p.click("#run");
  }
  await p.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, {}, runs);
}
// Puts `text` in p's editor as a script does, presses Run and waits until the run has ended.
export async function run_in(p, text) {
  await p.evaluate((value) => (window.ruleval.page.text = value), text);
  await press_run(p, "click");
}
// Types `text` into p's editor, presses Run and waits until the run has ended.
export async function run_typed(p, text) {
  await type_text(p, text);
  await press_run(p, "click");
}

// The text of the element with selector `id`.
export const pane = (p, id) => p.$eval(id, (element) => element.textContent);
// The page's notices, each as "kind: text".
export const notices = (p) => p.$$eval("#notices p", (ps) => ps.map((n) => `${n.dataset.kind}: ${n.textContent}`));
// The console pane's lines as the program printed them (LF line ends), and the explanation under each.
export const console_of = (p) => p.$eval("#console", (element) => {
  const nodes = [...element.childNodes];
  const text = nodes.filter((n) => n.nodeType === Node.TEXT_NODE || n.classList.contains("program-line"))
    .map((n) => n.textContent).join("");
  const rows = nodes.filter((n) => n.nodeType !== Node.TEXT_NODE && n.classList.contains("program-line"));
  const unexplained = rows.filter((row) => !row.nextSibling || !row.nextSibling.classList ||
    !row.nextSibling.classList.contains("explanation") || row.nextSibling.textContent.trim() === "");
  return { text, rows: rows.length, unexplained: unexplained.map((row) => row.textContent) };
});
// The editor's marked lines: their numbers in the gutter, and the text and background of each marked line.
export const marked_numbers = (p) => p.$$eval("#editor .cm-gutterElement.cm-rv-marked",
                                              (items) => items.map((item) => item.textContent));
export const marked_lines = (p) => p.$$eval("#editor .cm-line.cm-rv-marked", (items) => items
  .map((item) => ({ text: item.textContent, background: getComputedStyle(item).backgroundColor })));
// The picture's boxes, in the order drawn, and its arrows as "from->to".
export const picture_state = (p) => p.$$eval("#picture g.rule", (gs) => gs.map((g) => ({
  line: Number(g.dataset.line), order: g.dataset.order, state: g.dataset.state,
  fill: getComputedStyle(g.querySelector("rect")).fill })));
export const arrows_of = (p) => p.$$eval("#picture path.arrow", (ps) => ps.map((a) => `${a.dataset.from}->${a.dataset.to}`));

// Asserts a WCAG contrast of at least 4.5:1 for each element's text against the first opaque background
// behind it; an element not shown fails.
export async function assert_contrast(p, where, selectors) {
  const found = await p.evaluate((selectors) => {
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
  const low = found.filter(({ ratio }) => ratio === null || ratio < 4.5)
    .map(({ selector, ratio }) => `${selector} at ${ratio === null ? "not shown" : `${ratio.toFixed(2)}:1`}`);
  assert.deepEqual(low, [], `contrast, ${where}`);
}

// window.ruleval.run on page p, with bytes carried as base64 in both directions; request: { args, files
// (name to bytes), locale }. Answers { exitCode, stdout, stderr, files } with Buffers, and `unexplained`: the
// console lines that the page's explanations, given the run's own reading of the rules as the page gives
// it, have no words for (they fall back to the neutral text).
export async function run_in_page(p, request) {
  const files = Object.fromEntries(Object.entries(request.files).map(([k, v]) => [k, Buffer.from(v).toString("base64")]));
  const result = await p.evaluate(async (args, files, locale) => {
    const to_bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const to_base64 = (bytes) => {
      let binary = "";
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const given = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, to_bytes(v)]));
    const r = await window.ruleval.run({ args, files: given, locale });
    const explain = window.ruleval_explain;
    const input = given["input.txt"] ? new TextDecoder().decode(given["input.txt"]) : "";
    const unexplained = explain.explain_console(new TextDecoder().decode(r.stdout), r.exitCode, input, r.reading)
      .filter((e) => e.en === explain.NEUTRAL.en).map((e) => e.text);
    return {
      exitCode: r.exitCode, stdout: to_base64(r.stdout), stderr: to_base64(r.stderr), unexplained,
      files: Object.fromEntries(Object.entries(r.files).map(([k, v]) => [k, to_base64(v)])),
    };
  }, request.args, files, request.locale);
  return {
    exitCode: result.exitCode,
    stdout: Buffer.from(result.stdout, "base64"),
    stderr: Buffer.from(result.stderr, "base64"),
    unexplained: result.unexplained,
    files: Object.fromEntries(Object.entries(result.files).map(([k, v]) => [k, Buffer.from(v, "base64")])),
  };
}

// A file in `folder` of one rule that copies `facts` facts, and its lines.
export function copy_input(folder, facts, name) {
  const lines = ["r(X,Y)<-e(X,Y)", "", "e(A,B)"];
  for (let i = 0; i < facts; i++) lines.push(`k${i},v${i % 977}`);
  const path = join(folder, name);
  writeFileSync(path, lines.join("\n") + "\n");
  return { lines, path };
}
