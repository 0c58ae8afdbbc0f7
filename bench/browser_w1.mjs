// W1 (a million facts) through window.ruleval.run in headless chromium against the native program, in the
// same run, rounds alternating. Prints a Markdown table; see bench/browser.sh.
//
// node bench/browser_w1.mjs [--bin build/ruleval] [--page build-wasm/page/index.html] [--rounds 5]
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, copyFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/browser/package.json"))("puppeteer-core");
const options = { bin: join(root, "build/ruleval"), page: join(root, "build-wasm/page/index.html"), rounds: "5",
                  input: join(root, "bench/.data/w1/input.txt"), chromium: "/usr/bin/chromium" };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const rounds = Number(options.rounds);
const input = readFileSync(options.input);
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function run_native() {
  const work = mkdtempSync(join(tmpdir(), "ruleval_bench_"));
  copyFileSync(options.input, join(work, "input.txt"));
  const started = process.hrtime.bigint();
  const run = spawnSync(resolve(options.bin), ["input.txt", "out.txt"], { cwd: work, stdio: ["ignore", "ignore", "inherit"],
                                                                          env: { ...process.env, LC_ALL: "C.UTF-8" } });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const output = readFileSync(join(work, "out.txt"));
  rmSync(work, { recursive: true, force: true });
  return { seconds, exitCode: run.status, digest: sha256(output), size: output.length };
}

const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
const browser = await puppeteer.launch({
  executablePath: options.chromium, headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${user_data}`],
});
const page = await browser.newPage();
await page.goto(pathToFileURL(resolve(options.page)).href);
await page.evaluate(() => window.ruleval.ready);
await page.evaluate((text) => { window.bench_input = Uint8Array.from(atob(text), (c) => c.charCodeAt(0)); },
                    input.toString("base64"));
async function run_browser() {
  return page.evaluate(async () => {
    const started = performance.now();
    const r = await window.ruleval.run({ files: { "input.txt": window.bench_input } });
    const seconds = (performance.now() - started) / 1000;
    const output = r.files["out.txt"];
    const digest = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", output)))
      .map((b) => b.toString(16).padStart(2, "0")).join("");
    return { seconds, inside: r.elapsedMs / 1000, exitCode: r.exitCode, digest, size: output.length };
  });
}

// One untimed run each, whose outputs must agree byte for byte.
const native_check = run_native();
const browser_check = await run_browser();
if (native_check.exitCode !== 0 || browser_check.exitCode !== 0 || native_check.digest !== browser_check.digest) {
  console.error("outputs differ:", native_check, browser_check);
  process.exit(1);
}
const native = [], whole = [], inside = [];
for (let round = 0; round < rounds; round++) {
  native.push(run_native().seconds);
  const b = await run_browser();
  whole.push(b.seconds);
  inside.push(b.inside);
  console.error(`round ${round + 1}: native ${native.at(-1).toFixed(3)} s, browser ${b.seconds.toFixed(3)} s (main() ${b.inside.toFixed(3)} s)`);
}
await browser.close();
rmSync(user_data, { recursive: true, force: true });
const n = median(native);
console.log(`W1, ${input.length} bytes of input, ${native_check.size} bytes of output (identical); median of ${rounds} alternating rounds`);
console.log("");
console.log("| run | median wall time | x native |");
console.log("|---|---|---|");
console.log(`| native \`${options.bin}\` (whole process) | ${n.toFixed(3)} s | 1.00 |`);
console.log(`| \`window.ruleval.run\` (call to resolved promise) | ${median(whole).toFixed(3)} s | ${(median(whole) / n).toFixed(2)} |`);
console.log(`| of which main() in the worker | ${median(inside).toFixed(3)} s | ${(median(inside) / n).toFixed(2)} |`);
