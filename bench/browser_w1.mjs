// The browser group: W1 at scale 1 and at scale 10 through the console program and through the page as a
// person uses it (the file picked in Open file, Run pressed, until the result is shown), rounds alternating,
// in one call. For each: the median wall time, the median time until the page's output file is whole for
// its Download (the page shows the result first), and the median peak resident memory: the console
// program's maximum RSS; for the page, over every process of the browser from picking the file until the
// output file is whole, the sum of their PSS (the memory they hold together) and the sum of their RSS (which
// counts a page shared by several processes once in each), both also as they stood just before the file was
// picked. Every page round runs in a browser of its own; the page's memory is sampled every 20 ms, in a
// thread of its own (bench/memory_sampler.mjs), in rounds of its own, since reading a process's memory maps
// slows that process's page faults and with them the page. An untimed round first checks that the page's
// output file (its Download) is the console program's byte for byte. Prints Markdown tables, with the
// longest task on the page's thread in any round; see bench/browser.sh. The file is picked once the page has
// done the small run it makes as it opens, or at once with --cold.
//
// node bench/browser_w1.mjs [--bin build/ruleval] [--page build-wasm/page/index.html] [--rounds 5]
//                           [--scale1 bench/.data/w1/input.txt] [--scale10 bench/.data/w1_x10/input.txt]
//                           [--cold]
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream, mkdtempSync, readdirSync, rmSync, statSync, symlinkSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { sample_peak, tree_memory } from "./memory_sampler.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/browser/package.json"))("puppeteer-core");
const options = { bin: join(root, "build/ruleval"), page: join(root, "build-wasm/page/index.html"), rounds: "5",
                  scale1: join(root, "bench/.data/w1/input.txt"),
                  scale10: join(root, "bench/.data/w1_x10/input.txt"), chromium: "/usr/bin/chromium" };
for (let i = 2; i < process.argv.length; i++) {
  const name = process.argv[i].replace(/^--/, "");
  if (name === "cold") options.cold = true;
  else options[name] = process.argv[++i];
}
const rounds = Number(options.rounds);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => `${Math.round(kib / 1024).toLocaleString("en-US")} MiB`;

async function sha256_of(path) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest("hex");
}

// The console program in a folder of its own, under /usr/bin/time for its peak RSS (KiB).
async function run_native(input) {
  const work = mkdtempSync(join(tmpdir(), "ruleval_bench_"));
  symlinkSync(resolve(input), join(work, "input.txt"));
  const started = process.hrtime.bigint();
  const child = spawn("/usr/bin/time", ["-f", "%M", resolve(options.bin), "input.txt", "out.txt"],
                      { cwd: work, stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, LC_ALL: "C.UTF-8" } });
  let said = "";
  child.stderr.on("data", (data) => (said += data));
  const code = await new Promise((done) => child.on("close", done));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const digest = await sha256_of(join(work, "out.txt"));
  rmSync(work, { recursive: true, force: true });
  return { seconds, code, kib: Number(said.trim().split("\n").pop()), digest };
}

// One round through the page in a fresh browser: pick the file, press Run, wait for the result.
async function run_page(input, { check = false, sample = false } = {}) {
  const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
  const downloads = mkdtempSync(join(tmpdir(), "ruleval_download_"));
  const browser = await puppeteer.launch({
    executablePath: options.chromium, headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           `--user-data-dir=${user_data}`],
  });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(resolve(options.page)).href);
    await page.evaluate(() => window.ruleval.ready);
    await page.waitForFunction(() => document.body.dataset.started === "true");
    // As a person does, the file is picked once the page has done its small run as it opens (well under a
    // second); a page without one says nothing of it. --cold picks it at once.
    if (!options.cold) {
      await page.waitForFunction(() => document.body.dataset.warm !== "false", { timeout: 60000 });
    }
    await page.evaluate(() => {
      window.longest_task = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          window.longest_task = Math.max(window.longest_task, entry.duration);
        }
      }).observe({ type: "longtask" });
    });
    const pid = browser.process().pid;
    const idle = tree_memory(pid);
    const sampler = sample ? sample_peak(pid, idle) : null;
    const started = process.hrtime.bigint();
    await (await page.$("#open-file")).uploadFile(resolve(input));
    await page.waitForFunction(() => !document.getElementById("file-banner").hidden, { timeout: 600000 });
    await page.click("#run");
    await page.waitForFunction(() => Number(document.body.dataset.runs || 0) > 0,
                               { timeout: 600000, polling: 20 });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    // The page shows the result while it still makes the output file whole for Download: timed apart (a page
    // that counts no such outputs has its output file whole with the result).
    await page.waitForFunction(() => !("outputs" in document.body.dataset) ||
                                     Number(document.body.dataset.outputs) > 0,
                               { timeout: 600000, polling: 20 });
    const ready_seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const peak = sampler ? await sampler.stop() : null;
    const shown = await page.$eval("#exit-code", (element) => element.textContent);
    const longest = await page.evaluate(() => window.longest_task);
    let digest = null;
    if (check) {
      const cdp = await page.createCDPSession();
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      await page.click("#download");
      // Whatever the page names it, the file is whole once it no longer ends in .crdownload.
      const whole = () => readdirSync(downloads).filter((name) => !name.endsWith(".crdownload"));
      for (let i = 0; i < 6000 && whole().length === 0; i++) await new Promise((done) => setTimeout(done, 50));
      digest = await sha256_of(join(downloads, whole()[0]));
    }
    return { seconds, ready_seconds, kib: peak, idle, longest, shown, digest };
  } finally {
    await browser.close();
    rmSync(user_data, { recursive: true, force: true });
    rmSync(downloads, { recursive: true, force: true });
  }
}

const workloads = [["W1", options.scale1], ["W1 scale 10", options.scale10]];
const figures = [];
for (const [name, input] of workloads) {
  const native_check = await run_native(input);
  const page_check = await run_page(input, { check: true });
  if (native_check.code !== 0 || page_check.shown !== "Exit code 0:" || native_check.digest !== page_check.digest) {
    console.error(`${name}: outputs differ:`, native_check, page_check);
    process.exit(1);
  }
  const native = [];
  const page = [];
  const memory = [];
  for (let round = 0; round < rounds; round++) {
    native.push(await run_native(input));
    page.push(await run_page(input));
    memory.push(await run_page(input, { sample: true }));
    console.error(`${name} round ${round + 1}: console ${native.at(-1).seconds.toFixed(3)} s ` +
                  `${mib(native.at(-1).kib)}, page ${page.at(-1).seconds.toFixed(3)} s ` +
                  `(output file whole at ${page.at(-1).ready_seconds.toFixed(3)} s), sampled round ` +
                  `${memory.at(-1).seconds.toFixed(3)} s ${mib(memory.at(-1).kib.rss)} RSS, ` +
                  `${mib(memory.at(-1).kib.pss)} PSS`);
  }
  figures.push({ name, bytes: statSync(input).size, native, page, memory });
}

console.log(`Median of ${rounds} alternating rounds; outputs identical (the page's Download against the console ` +
            "program's output file)");
console.log("");
console.log("| workload | input bytes | console time | page time | x console | output file whole | " +
            "console peak RSS | " +
            "page peak, sum of PSS (all browser processes) | of which before picking the file | " +
            "page peak, sum of RSS | of which before picking the file | longest task on the page's thread |");
console.log("|---|---|---|---|---|---|---|---|---|---|---|---|");
for (const { name, bytes, native, page, memory } of figures) {
  const n = median(native.map((r) => r.seconds));
  const p = median(page.map((r) => r.seconds));
  console.log(`| ${name} | ${bytes.toLocaleString("en-US")} | ${n.toFixed(3)} s | ${p.toFixed(3)} s | ` +
              `${(p / n).toFixed(2)} | ${median(page.map((r) => r.ready_seconds)).toFixed(3)} s | ` +
              `${mib(median(native.map((r) => r.kib)))} | ` +
              `${mib(median(memory.map((r) => r.kib.pss)))} | ${mib(median(memory.map((r) => r.idle.pss)))} | ` +
              `${mib(median(memory.map((r) => r.kib.rss)))} | ${mib(median(memory.map((r) => r.idle.rss)))} | ` +
              `${Math.round(Math.max(...page.map((r) => r.longest), ...memory.map((r) => r.longest)))} ms |`);
}
