// The costs of explained runs, the picture and share links on the page. For each input of
// bench/explain_inputs.py and W1 (bench/gen.py):
// - window.ruleval.run without explain and with `explain: true`, the origins read whole (every entry of
//   `result.origins` and every source it names touched, inside the time), against the console program;
// - the picture as a person gets it: the file picked in Open file, Run pressed, until the picture is drawn
//   (or the page says why it is not) and painted;
// - share links as a person opens them, pasted into the address bar of the open page: a link whose text
//   inflates to 1 GiB (until the page refuses it, with the editor's text kept) and an 80 KB link to 60 MiB of
//   text (until the page shows it).
// Every run has a browser of its own. Per run: its wall time, the peak of the sum of PSS over every process
// of the browser (bench/memory_sampler.mjs, sampled every 50 ms in a thread of its own, in the same run),
// and the longest task on the page's thread (the browser's `longtask` entries; when a run is stopped at the
// time cap, how long the page's thread had then been without answering). A run still going at the cap
// (--cap, seconds) is stopped there, reported as "over N s", and the bench goes on. Prints Markdown tables.
//
// node bench/explain.mjs [--bin build/ruleval] [--page build-wasm/page/index.html] [--cap 180] [--rounds 1]
//                        [--data bench/.data/explain] [--w1 bench/.data/w1/input.txt] [--only NAME,...]
// --only names the rows to run: cross, rules_join, rules_apart, wide_rule, w1, feeding_8000, feeding_2000 (through
// window.ruleval.run), picture_feeding_8000, picture_feeding_2000, link_bomb, link_large (through the page).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, symlinkSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { sample_peak, tree_memory } from "./memory_sampler.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/browser/package.json"))("puppeteer-core");
const options = { bin: join(root, "build/ruleval"), page: join(root, "build-wasm/page/index.html"), cap: "180",
                  rounds: "1", data: join(root, "bench/.data/explain"), w1: join(root, "bench/.data/w1/input.txt"),
                  chromium: "/usr/bin/chromium", only: "" };
for (let i = 2; i < process.argv.length; i++) options[process.argv[i].replace(/^--/, "")] = process.argv[++i];
const cap = Number(options.cap);
const rounds = Number(options.rounds);
const only = options.only ? options.only.split(",") : null;
const data = (name) => join(options.data, `${name}.txt`);

// What is measured, and how.
const API_INPUTS = [
  ["cross", "8 KB, 4,000,000 result lines: r(X)<-p(X),q(X), 2,000 facts a of p and of q", data("cross")],
  ["rules_join", "10,000 rules r(X)<-p(X),q(X), 15,700 facts of p and of q, none shared", data("rules_join")],
  ["rules_apart", "7,750 rules r(X)<-p(X),q(X) over relations of their own, nothing shared", data("rules_apart")],
  ["wide_rule", "one rule of 40,000 atoms, one fact of each relation", data("wide_rule")],
  ["w1", "W1: r(X,Y)<-e(X,Y), 1,000,000 facts", options.w1],
  ["feeding_8000", "8,000 rules feeding 8,000 others", data("feeding_8000")],
  ["feeding_2000", "2,000 rules feeding 2,000 others", data("feeding_2000")],
];
const PICTURE_INPUTS = [
  ["feeding_8000", "picture: 8,000 rules feeding 8,000 others", data("feeding_8000")],
  ["feeding_2000", "picture: 2,000 rules feeding 2,000 others", data("feeding_2000")],
];
const LINK_INPUTS = [
  ["link_bomb", "share link whose text inflates to 1 GiB", data("link_bomb")],
  ["link_large", "share link to 60 MiB of text", data("link_large")],
];
const wanted = ([name]) => !only || only.includes(name);
const picture_wanted = ([name]) => !only || only.includes(`picture_${name}`);

const now = () => Number(process.hrtime.bigint()) / 1e9;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => `${Math.round(kib / 1024).toLocaleString("en-US")} MiB`;
const secs = (s) => `${s.toFixed(s < 10 ? 3 : 1)} s`;
// Resolves to the promise's value, or to `late` once `seconds` have passed.
const within = (promise, seconds, late) =>
  Promise.race([promise, sleep(seconds * 1000).then(() => late)]);

// The console program in a folder of its own, under /usr/bin/time for its peak RSS (KiB), stopped at the cap.
async function run_native(input) {
  const work = mkdtempSync(join(tmpdir(), "ruleval_explain_"));
  symlinkSync(resolve(input), join(work, "input.txt"));
  const started = now();
  const child = spawn("/usr/bin/time", ["-f", "%M", resolve(options.bin), "input.txt", "out.txt"],
                      { cwd: work, detached: true, stdio: ["ignore", "ignore", "pipe"],
                        env: { ...process.env, LC_ALL: "C.UTF-8" } });
  let said = "";
  child.stderr.on("data", (chunk) => (said += chunk));
  const closed = new Promise((done) => child.on("close", (code) => done(code)));
  let code = await within(closed, cap, "capped");
  const seconds = now() - started;
  if (code === "capped") {
    process.kill(-child.pid, "SIGKILL"); // the group this call started: /usr/bin/time and the program
    await closed;
  }
  rmSync(work, { recursive: true, force: true });
  return { seconds, code, capped: code === "capped", kib: Number(said.trim().split("\n").pop()) };
}

// A fresh browser with the page open and ready (its small run as it opens done), the longest task on the
// page's thread watched from here on.
async function open_page() {
  const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
  const browser = await puppeteer.launch({
    executablePath: options.chromium, headless: true, protocolTimeout: (cap + 300) * 1000,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           `--user-data-dir=${user_data}`],
  });
  const page = await browser.newPage();
  await page.goto(pathToFileURL(resolve(options.page)).href);
  await page.evaluate(() => window.ruleval.ready);
  await page.waitForFunction(() => document.body.dataset.started === "true");
  await page.waitForFunction(() => document.body.dataset.warm !== "false", { timeout: 60000 });
  const close = async () => {
    const child = browser.process();
    await within(browser.close().catch(() => {}), 20, null);
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    rmSync(user_data, { recursive: true, force: true });
  };
  return { browser, page, close };
}

async function watch_longest_task(page) {
  await page.evaluate(() => {
    window.longest_task = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longest_task = Math.max(window.longest_task, entry.duration);
    }).observe({ type: "longtask" });
  });
}

// Asks the page's thread for an answer every 250 ms; stop() tells how long it has gone without one (a run
// stopped at the cap is then read from here, the page being unable to say).
function heartbeat(page) {
  let stopped = false;
  let asked = null;
  (async () => {
    while (!stopped) {
      asked = now();
      try {
        await page.evaluate(() => 0);
      } catch {
        return;
      }
      asked = null;
      await sleep(250);
    }
  })();
  return { stop: () => ((stopped = true), asked === null ? 0 : now() - asked) };
}

// Starts the measures of one run: memory and the page's thread; finish() gives them, with the longest task.
async function measure(browser, page) {
  await watch_longest_task(page);
  const pid = browser.process().pid;
  const idle = tree_memory(pid);
  const sampler = sample_peak(pid, idle, 50);
  const beat = heartbeat(page);
  return {
    idle,
    async finish(capped) {
      const frozen = beat.stop();
      const peak = await sampler.stop();
      let longest = null;
      if (!capped || frozen < 1) {
        // Entries come a moment after their task ends.
        longest = await within(page.evaluate(() => new Promise((done) => setTimeout(() =>
          done(window.longest_task), 200))), 5, null);
      }
      return { peak, idle, longest_ms: longest, frozen_s: capped ? frozen : 0 };
    },
  };
}

// One run through window.ruleval.run: the input read into the page first (a file input of the bench's own),
// then the run, and with explain every origin read, timed inside the page.
async function run_api(input, explain) {
  const { browser, page, close } = await open_page();
  try {
    await page.evaluate(() => {
      const picker = document.createElement("input");
      picker.type = "file";
      picker.id = "bench-input";
      picker.hidden = true;
      document.body.append(picker);
    });
    await (await page.$("#bench-input")).uploadFile(resolve(input));
    await page.evaluate(async () => {
      window.bench_bytes = new Uint8Array(await document.getElementById("bench-input").files[0].arrayBuffer());
    });
    const meter = await measure(browser, page);
    const started = now();
    const run = page.evaluate(async (explain) => {
      const bytes = window.bench_bytes;
      window.bench_bytes = null;
      const t0 = performance.now();
      let result;
      try {
        result = await window.ruleval.run({ args: ["input.txt", "out.txt"], files: { "input.txt": bytes },
                                            explain });
      } catch (error) {
        return { error: String(error && error.message ? error.message : error) };
      }
      // Every origin read, and every source it names: a sum of what they hold, so that nothing is skipped.
      let entries = 0;
      let sum = 0;
      if (explain && result.origins) {
        for (const origin of result.origins) {
          if (!origin) continue;
          entries++;
          if (origin.from) {
            sum += origin.rule;
            for (const source of origin.from) sum += source.input === undefined ? source.line : source.input;
          } else {
            sum += origin.input;
          }
        }
      }
      const seconds = (performance.now() - t0) / 1000;
      const out = result.files && result.files["out.txt"];
      return { seconds, exit: result.exitCode, entries, sum, length: result.origins ? result.origins.length : null,
               out_bytes: out ? out.length : null };
    }, explain).catch((error) => ({ error: String(error.message || error) }));
    const outcome = await within(run, cap, { capped: true });
    const wall = now() - started;
    const measured = await meter.finish(outcome.capped);
    return { ...outcome, seconds: outcome.capped ? wall : outcome.seconds ?? wall, ...measured };
  } finally {
    await close();
  }
}

// Resolves once the page has painted after what it just did.
const painted = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));

// The picture as a person gets it: the file picked in Open file, and once it is in, Run pressed; timed from
// pressing Run until the picture (or the page's word on why there is none) is painted.
async function run_picture(input) {
  const { browser, page, close } = await open_page();
  try {
    const bytes = statSync(input).size;
    await (await page.$("#open-file")).uploadFile(resolve(input));
    await page.waitForFunction((bytes) => !document.getElementById("file-banner").hidden ||
                                          window.ruleval.page.text.length === bytes,
                               { timeout: 120000, polling: 100 }, bytes);
    await sleep(1000);
    const meter = await measure(browser, page);
    const started = now();
    await page.click("#run");
    // Ended, and the picture or the page's word on it there (or the run failed, and says so).
    const shown = page.waitForFunction(() => Number(document.body.dataset.runs || 0) > 0 &&
                                             (document.getElementById("picture").childNodes.length > 0 ||
                                              !document.getElementById("exit-code").textContent
                                                .startsWith("Exit code 0")),
                                       { timeout: 0, polling: 50 })
      .then(() => painted(page)).catch((error) => ({ error: String(error.message || error) }));
    const outcome = (await within(shown, cap, { capped: true })) || {};
    const seconds = now() - started;
    const measured = await meter.finish(outcome.capped);
    let said = null;
    if (!outcome.capped) {
      said = await within(page.evaluate(() => {
        const boxes = document.querySelectorAll("#picture svg rect").length;
        const summary = document.getElementById("picture-summary");
        const words = (summary || document.getElementById("picture")).textContent.replace(/\s+/g, " ").trim();
        return `${document.getElementById("exit-code").textContent} ${boxes} boxes; ${words.slice(0, 160)}`;
      }), 10, "no answer");
    }
    return { ...outcome, seconds, said, ...measured };
  } finally {
    await close();
  }
}

// A share link pasted into the address bar of the open page, whose editor holds a text of its own: timed
// from the change of address until the page shows the link's text (in the editor, or as a file) or a notice
// about it, and has painted; the page's thread watched for a second more.
const KEPT = "r(X)<-p(X)\n\np(A)\nkept\n";
async function run_link(input) {
  const fragment = readFileSync(input, "utf8").trim();
  const { browser, page, close } = await open_page();
  try {
    await page.evaluate((text) => (window.ruleval.page.text = text), KEPT);
    await sleep(1000); // saved for reloads meanwhile, as typed text would be
    const meter = await measure(browser, page);
    const before = await page.evaluate(() => document.getElementById("notices").textContent);
    const started = now();
    await page.evaluate((fragment) => (location.hash = fragment), fragment);
    const shown = page.waitForFunction((before, kept) =>
      document.getElementById("notices").textContent !== before ||
      !document.getElementById("file-banner").hidden || window.ruleval.page.text !== kept,
    { timeout: 0, polling: 50 }, before, KEPT)
      .then(() => painted(page)).catch((error) => ({ error: String(error.message || error) }));
    const outcome = (await within(shown, cap, { capped: true })) || {};
    const seconds = now() - started;
    if (!outcome.capped) await within(page.evaluate(() => new Promise((done) => setTimeout(done, 1000))), cap, null);
    const measured = await meter.finish(outcome.capped);
    let said = null;
    if (!outcome.capped) {
      said = await within(page.evaluate((kept) => {
        const text = window.ruleval.page.text;
        const banner = document.getElementById("file-banner");
        const notices = document.getElementById("notices").textContent.replace(/\s+/g, " ").trim();
        return [text === kept ? "editor's text kept" : `editor holds ${text.length.toLocaleString("en-US")} characters`,
                banner.hidden ? "" : `file: ${banner.textContent.replace(/\s+/g, " ").trim().slice(0, 100)}`,
                notices ? `notice: ${notices.slice(0, 140)}` : ""].filter(Boolean).join("; ");
      }, KEPT), cap, "no answer");
    }
    return { ...outcome, seconds, said, ...measured };
  } finally {
    await close();
  }
}

// The round of a measure whose time is the median (or the one stopped at the cap, the last), with the highest memory and longest task of all rounds.
async function rounds_of(measure_once) {
  const all = [];
  for (let round = 0; round < rounds; round++) {
    all.push(await measure_once());
    if (all.at(-1).capped) break;
  }
  const middle = median(all.map((r) => r.seconds));
  const chosen = all.at(-1).capped ? all.at(-1) : all.find((r) => r.seconds === middle);
  return { ...chosen, peak: { pss: Math.max(...all.map((r) => r.peak.pss)) },
           longest_ms: all.some((r) => r.longest_ms === null) ? null : Math.max(...all.map((r) => r.longest_ms)),
           frozen_s: Math.max(...all.map((r) => r.frozen_s)) };
}

const time_of = (r) => (r.capped ? `over ${cap} s` : r.error ? `failed: ${r.error}` : secs(r.seconds));
const pss_of = (r) => `${r.capped ? "at least " : ""}${mib(r.peak.pss)}`;
function task_of(r) {
  if (r.frozen_s >= 1) {
    return `at least ${r.frozen_s.toFixed(1)} s (still going at the cap)`;
  }
  if (r.longest_ms === null) return "unknown";
  // The browser reports tasks over 50 ms only.
  const longest = r.longest_ms === 0 ? "under 50 ms" : `${Math.round(r.longest_ms).toLocaleString("en-US")} ms`;
  return r.capped ? `${longest} until the cap` : longest;
}
const log = (text) => console.error(`[${new Date().toISOString().slice(11, 19)}] ${text}`);

const api_rows = [];
for (const [name, what, input] of API_INPUTS.filter(wanted)) {
  const bytes = statSync(input).size;
  const native = await run_native(input);
  log(`${name}: console ${time_of(native)}, exit ${native.code}, ${mib(native.kib || 0)}`);
  const off = await rounds_of(() => run_api(input, false));
  log(`${name}: explain off ${time_of(off)}, exit ${off.exit}, ${pss_of(off)} PSS, longest task ${task_of(off)}`);
  const on = await rounds_of(() => run_api(input, true));
  log(`${name}: explain on ${time_of(on)}, exit ${on.exit}, ${pss_of(on)} PSS, longest task ${task_of(on)}, ` +
      `${on.entries ?? "?"} origins read of length ${on.length ?? "?"}`);
  api_rows.push({ name, what, bytes, native, off, on });
}
const page_rows = [];
for (const [name, what, input] of PICTURE_INPUTS.filter(picture_wanted)) {
  const bytes = statSync(input).size;
  const native = await run_native(input);
  const page = await rounds_of(() => run_picture(input));
  log(`${name}: console ${time_of(native)}; page ${time_of(page)}, ${pss_of(page)} PSS, longest task ` +
      `${task_of(page)}; ${page.said}`);
  page_rows.push({ name, what, bytes, native, page, goal: `3x console + 2 s = ${secs(3 * native.seconds + 2)}` });
}
for (const [name, what, input] of LINK_INPUTS.filter(wanted)) {
  const bytes = statSync(input).size;
  const page = await rounds_of(() => run_link(input));
  log(`${name}: page ${time_of(page)}, ${pss_of(page)} PSS, longest task ${task_of(page)}; ${page.said}`);
  page_rows.push({ name, what, bytes, native: null, page,
                   goal: name === "link_bomb" ? "refused within 1 s, editor's text kept" : "opened as a large file" });
}

const round_words = rounds === 1 ? "one round" : `the median of ${rounds} rounds`;
if (api_rows.length > 0) {
  console.log(`window.ruleval.run without and with explain (origins read whole), ${round_words}, each run in a ` +
              `browser of its own, time cap ${cap} s`);
  console.log("");
  console.log("| input | bytes | console | explain off | explain on | on / off | peak PSS off | peak PSS on | " +
              "longest task off | longest task on | exit codes (console, off, on) | origins read |");
  console.log("|---|---|---|---|---|---|---|---|---|---|---|---|");
  for (const { name, what, bytes, native, off, on } of api_rows) {
    const ratio = off.capped || on.capped || off.error || on.error ? "" : (on.seconds / off.seconds).toFixed(1);
    console.log(`| ${name}: ${what} | ${bytes.toLocaleString("en-US")} | ${time_of(native)} | ${time_of(off)} | ` +
                `${time_of(on)} | ${ratio} | ${pss_of(off)} | ${pss_of(on)} | ${task_of(off)} | ${task_of(on)} | ` +
                `${native.code}, ${off.exit ?? "-"}, ${on.exit ?? "-"} | ` +
                `${on.entries === undefined ? "-" : on.entries.toLocaleString("en-US")} |`);
  }
  console.log("");
}
if (page_rows.length > 0) {
  console.log(`The page as a person uses it, ${round_words}, each run in a browser of its own, time cap ${cap} s`);
  console.log("");
  console.log("| input | bytes | console | page | page / console | goal | what the page showed | peak PSS | " +
              "longest task |");
  console.log("|---|---|---|---|---|---|---|---|---|");
  for (const { name, what, bytes, native, page, goal } of page_rows) {
    const ratio = native && !page.capped && !page.error ? (page.seconds / native.seconds).toFixed(1) : "";
    console.log(`| ${name}: ${what} | ${bytes.toLocaleString("en-US")} | ${native ? time_of(native) : "-"} | ` +
                `${time_of(page)} | ${ratio} | ${goal} | ${(page.said || "").replace(/\|/g, "\\|")} | ` +
                `${pss_of(page)} | ${task_of(page)} |`);
  }
}
