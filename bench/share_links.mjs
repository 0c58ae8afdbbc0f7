// Share links opened on a page that is already open, as when one is pasted into its address bar (a
// same-document navigation to the page's address with the link's fragment): a link that inflates to 1 GiB
// of zeros (refused at the page's size limit) and an 80 KB link to 60 MiB of text (allowed); for comparison,
// the same 60 MiB picked in Open file. For each, in a fresh browser per round, once the page has done the
// small run it makes as it opens: the time from the navigation (or the pick) until the page has refused the
// link (its notice shown) or opened the input (the editor no longer holds the example), and the longest task
// on the page's thread meanwhile; each both as a whole and from the moment the link reaches the page's
// script (its hashchange event) on, since the browser's own handling of a long address, before that moment,
// is no work of the page's. Checks that a refused link leaves the editor's text as it was. Prints a Markdown
// table of medians (the longest tasks: the largest of any round).
//
// node bench/share_links.mjs [--page build-wasm/page/index.html] [--rounds 3] [--chromium /usr/bin/chromium]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createDeflateRaw, deflateRawSync } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/browser/package.json"))("puppeteer-core");
const options = { page: join(root, "build-wasm/page/index.html"), rounds: "3", chromium: "/usr/bin/chromium" };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const rounds = Number(options.rounds);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The raw deflate of `size` zero bytes, made a MiB at a time.
async function deflated_zeros(size) {
  const deflater = createDeflateRaw();
  const parts = [];
  deflater.on("data", (part) => parts.push(part));
  const ended = new Promise((done) => deflater.on("end", done));
  const zeros = Buffer.alloc(1 << 20);
  for (let left = size; left > 0; left -= zeros.length) {
    if (!deflater.write(zeros.subarray(0, Math.min(left, zeros.length)))) {
      await new Promise((done) => deflater.once("drain", done));
    }
  }
  deflater.end();
  await ended;
  return Buffer.concat(parts);
}

const head = "grandparent(X,Z)<-parent(X,Y),parent(Y,Z)\n\nparent(P,C)\n";
const large_text = head + "a,b\n".repeat(Math.floor(((60 << 20) - head.length) / 4));
const large_file = join(mkdtempSync(join(tmpdir(), "ruleval_links_")), "large.txt");
writeFileSync(large_file, large_text);
const links = [
  ["1 GiB of zeros (refused)", "refused", (await deflated_zeros(1 << 30)).toString("base64url"), 1 << 30],
  ["60 MiB of text (allowed)", "opened", deflateRawSync(Buffer.from(large_text), { level: 9 }).toString("base64url"),
   Buffer.byteLength(large_text)],
  ["the same 60 MiB as a file picked in Open file", "picked", large_file, Buffer.byteLength(large_text)],
];

async function round(encoded, expected) {
  const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
  const browser = await puppeteer.launch({
    executablePath: options.chromium, headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           `--user-data-dir=${user_data}`],
  });
  try {
    const page = await browser.newPage();
    // The moment the link reaches the page's script: a listener added before the page's own runs first.
    await page.evaluateOnNewDocument(() => {
      window.link_arrived = null;
      window.addEventListener("hashchange", () => (window.link_arrived = performance.now()), { capture: true });
    });
    await page.goto(pathToFileURL(resolve(options.page)).href);
    await page.waitForFunction(() => document.body.dataset.started === "true", { timeout: 60000 });
    await page.waitForFunction(() => document.body.dataset.warm !== "false", { timeout: 60000 });
    const before = await page.evaluate(() => {
      window.tasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.tasks.push([entry.startTime, entry.duration]);
      }).observe({ type: "longtask" });
      return window.ruleval.page.text;
    });
    const cdp = await page.createCDPSession();
    const started = process.hrtime.bigint();
    if (expected === "picked") {
      // The same input as a file picked in Open file, for comparison: "arrival" is the pick.
      await page.evaluate(() => (window.link_arrived = performance.now()));
      await (await page.$("#open-file")).uploadFile(encoded);
    } else {
      await cdp.send("Page.navigate", { url: `${pathToFileURL(resolve(options.page)).href}#i=${encoded}` });
    }
    await page.waitForFunction(() => document.getElementById("notices").textContent.trim() !== "" ||
                                     document.getElementById("example").selectedIndex === -1,
                               { timeout: 600000, polling: 20 });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const after_arrival = await page.evaluate(() => (performance.now() - window.link_arrived) / 1000);
    // Let a task that started as the outcome showed end and be counted.
    await new Promise((done) => setTimeout(done, 500));
    const outcome = await page.evaluate(() => ({
      longest: Math.max(0, ...window.tasks.map(([, duration]) => duration)),
      // Of each task, the part from the link's arrival at the page's script on.
      longest_page: Math.max(0, ...window.tasks.map(([start, duration]) =>
        start + duration - Math.max(start, window.link_arrived))),
      notice: document.getElementById("notices").textContent,
      opened: document.getElementById("example").selectedIndex === -1,
      banner: document.getElementById("file-banner").hidden ? null : document.getElementById("file-banner-text").textContent,
    }));
    const kept = expected === "refused" ? (await page.evaluate(() => window.ruleval.page.text)) === before : null;
    return { seconds, after_arrival, ...outcome, kept };
  } finally {
    await browser.close();
    rmSync(user_data, { recursive: true, force: true });
  }
}

const figures = [];
for (const [name, expected, encoded, bytes] of links) {
  const results = [];
  for (let i = 0; i < rounds; i++) {
    const result = await round(encoded, expected);
    results.push(result);
    console.error(`${name} round ${i + 1}: ${result.seconds.toFixed(3)} s (from the link's arrival on: ` +
                  `${result.after_arrival.toFixed(3)} s), longest task ` +
                  `${Math.round(result.longest)} ms (from the link's arrival on: ${Math.round(result.longest_page)} ` +
                  `ms), ${result.opened ? "opened" : "not opened"}` +
                  `${result.kept === null ? "" : result.kept ? ", editor kept" : ", EDITOR CHANGED"}; ` +
                  `${result.banner || result.notice}`);
  }
  figures.push({ name, expected, chars: encoded.length, bytes, results });
}
rmSync(dirname(large_file), { recursive: true, force: true });

console.log(`Median of ${rounds} rounds, each in a fresh browser; ${options.page}; load average at the end ` +
            `${loadavg().map((n) => n.toFixed(1)).join(", ")} on ${cpus().length} cores`);
console.log("");
console.log("| link | link characters | inflates to | outcome | time until refused or opened | " +
            "of it, from the link's arrival at the page's script on | " +
            "longest task on the page's thread | of it, from the link's arrival at the page's script on | " +
            "editor's text kept |");
console.log("|---|---|---|---|---|---|---|---|---|");
for (const { name, expected, chars, bytes, results } of figures) {
  const outcome = results.every((r) => (expected === "refused" ? !r.opened : r.opened)) ? expected : "MIXED";
  console.log(`| ${name} | ${expected === "picked" ? "-" : chars.toLocaleString("en-US")} | ${bytes.toLocaleString("en-US")} | ${outcome} | ` +
              `${median(results.map((r) => r.seconds)).toFixed(3)} s | ` +
              `${median(results.map((r) => r.after_arrival)).toFixed(3)} s | ` +
              `${Math.round(Math.max(...results.map((r) => r.longest)))} ms | ` +
              `${Math.round(Math.max(...results.map((r) => r.longest_page)))} ms | ` +
              `${expected === "refused" ? (results.every((r) => r.kept) ? "yes" : "NO") : "-"} |`);
}
