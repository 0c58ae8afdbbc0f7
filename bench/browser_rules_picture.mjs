// The picture of the rules at scale: one input through the console program and through the page as a person
// uses it (the file picked in Open file, Run pressed, until the result and the picture of the rules are
// shown), in a fresh browser per round. Prints the console program's time, the page's time until the picture
// stands (drawn, or a note that says why it is not), the peak of the sum of PSS over every browser process
// (sampled every 20 ms in a thread of its own, in rounds of their own; see bench/memory_sampler.mjs), the
// longest task on the page's thread, and what the picture holds. A round that takes longer than --timeout
// seconds is reported as such.
//
// node bench/browser_rules_picture.mjs --input FILE [--bin build/ruleval] [--page build-wasm/page/index.html]
//                                      [--rounds 3] [--timeout 120]
// e.g. python3 bench/pathological.py rules_feeding 8000 > /tmp/feeding.txt
//      node bench/browser_rules_picture.mjs --input /tmp/feeding.txt
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { sample_peak, tree_memory } from "./memory_sampler.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/browser/package.json"))("puppeteer-core");
const options = { bin: join(root, "build/ruleval"), page: join(root, "build-wasm/page/index.html"), rounds: "3",
                  timeout: "120", chromium: "/usr/bin/chromium" };
for (let i = 2; i < process.argv.length; i++) options[process.argv[i].replace(/^--/, "")] = process.argv[++i];
if (!options.input) {
  console.error("usage: node bench/browser_rules_picture.mjs --input FILE [--rounds N] [--timeout SECONDS]");
  process.exit(2);
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => `${Math.round(kib / 1024).toLocaleString("en-US")} MiB`;

async function run_native(input) {
  const work = mkdtempSync(join(tmpdir(), "ruleval_bench_"));
  symlinkSync(resolve(input), join(work, "input.txt"));
  const started = process.hrtime.bigint();
  const child = spawn(resolve(options.bin), ["input.txt", "out.txt"],
                      { cwd: work, stdio: "ignore", env: { ...process.env, LC_ALL: "C.UTF-8" } });
  const code = await new Promise((done) => child.on("close", done));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  rmSync(work, { recursive: true, force: true });
  return { seconds, code };
}

async function run_page(input, sample) {
  const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
  const browser = await puppeteer.launch({
    executablePath: options.chromium, headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", `--user-data-dir=${user_data}`],
  });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(resolve(options.page)).href);
    await page.evaluate(() => window.ruleval.ready);
    await page.waitForFunction(() => document.body.dataset.started === "true");
    await page.waitForFunction(() => document.body.dataset.warm !== "false", { timeout: 60000 });
    await page.evaluate(() => {
      window.longest_task = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longest_task = Math.max(window.longest_task, entry.duration);
      }).observe({ type: "longtask" });
    });
    const pid = browser.process().pid;
    const sampler = sample ? sample_peak(pid, tree_memory(pid)) : null;
    const started = process.hrtime.bigint();
    await (await page.$("#open-file")).uploadFile(resolve(input));
    // A small file of plain UTF-8 opens in the editor, any other as a banner over a preview.
    await page.waitForFunction((name) => !document.getElementById("file-banner").hidden ||
                                         document.getElementById("status").textContent.includes(name),
                               { timeout: 60000 }, basename(input));
    await page.click("#run");
    let finished = true;
    try {
      await page.waitForFunction(() => Number(document.body.dataset.runs || 0) > 0 &&
                                       document.getElementById("picture").textContent !== "",
                                 { timeout: Number(options.timeout) * 1000, polling: 20 });
    } catch {
      finished = false;
    }
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const peak = sampler ? await sampler.stop() : null;
    const seen = finished ? await page.evaluate(() => ({
      exit: document.getElementById("exit-code").textContent,
      boxes: document.querySelectorAll("#picture g.rule").length,
      arrows: document.querySelectorAll("#picture path.arrow").length,
      note: [...document.querySelectorAll("#picture .note, #picture p")].map((e) => e.textContent).join(" "),
      longest: window.longest_task,
    })) : null;
    return { seconds, finished, peak, seen };
  } finally {
    await browser.close().catch(() => {});
    rmSync(user_data, { recursive: true, force: true });
  }
}

const rounds = Number(options.rounds);
const native = [];
const page = [];
const memory = [];
for (let round = 0; round < rounds; round++) {
  native.push(await run_native(options.input));
  page.push(await run_page(options.input, false));
  memory.push(await run_page(options.input, true));
  const last = page.at(-1);
  console.error(`round ${round + 1}: console ${native.at(-1).seconds.toFixed(3)} s (exit ${native.at(-1).code}), ` +
                `page ${last.finished ? `${last.seconds.toFixed(3)} s` : `no picture within ${options.timeout} s`}, ` +
                `sampled round ${memory.at(-1).seconds.toFixed(3)} s ${mib(memory.at(-1).peak.pss)} PSS`);
}
const shown = page.find((r) => r.finished);
console.log(`| input bytes | console time | page time to the picture | bound (3x console + 2 s) | ` +
            "page peak, sum of PSS | longest task on the page's thread | picture |");
console.log("|---|---|---|---|---|---|---|");
const n = median(native.map((r) => r.seconds));
const finished = page.filter((r) => r.finished);
const p = finished.length === page.length ? `${median(page.map((r) => r.seconds)).toFixed(3)} s`
  : `${finished.length} of ${page.length} rounds within ${options.timeout} s`;
const longest = finished.length > 0 ? `${Math.round(Math.max(...finished.map((r) => r.seen.longest)))} ms` : "–";
const picture = shown ? `${shown.seen.boxes} boxes, ${shown.seen.arrows} arrows; ${shown.seen.note}` : "none";
console.log(`| ${statSync(options.input).size.toLocaleString("en-US")} | ${n.toFixed(3)} s | ${p} | ` +
            `${(3 * n + 2).toFixed(3)} s | ${mib(median(memory.map((r) => r.peak.pss)))} | ${longest} | ${picture} |`);
