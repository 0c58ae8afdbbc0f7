// Share links by size, pasted into the address bar of an open page whose editor holds edited text: a small
// link opens in the editor; a link whose input passes the page's size limit (a deflate bomb) is refused with
// the page's notice and the editor keeps its text; a link whose input is allowed but too large for the
// editor opens as a large picked file does (a banner, a read-only preview of its first lines, its lines
// counted), and runs as opened.
//
// node --test tests/browser/page/share_link_sizes.test.mjs (RULEVAL_PAGE, RULEVAL_CHROMIUM: another page or
// browser)
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { deflateRawSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const page_url = pathToFileURL(resolve(process.env.RULEVAL_PAGE || join(root, "build-wasm/page/index.html"))).href;
// Every wait ends as soon as what it waits for is there; its bound, far beyond a quiet run, only ends a hang.
const WAIT_MS = 300000;
// The page's size limit for a link's input, and the editor's limit, as the page has them.
const LINK_INPUT_LIMIT = 64 << 20;
const EDITOR_LIMIT = 1 << 20;

const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
let browser;
before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.RULEVAL_CHROMIUM || "/usr/bin/chromium", headless: true, timeout: WAIT_MS,
    protocolTimeout: WAIT_MS,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           `--user-data-dir=${user_data}`],
  });
});
after(async () => {
  await browser.close();
  rmSync(user_data, { recursive: true, force: true });
});

const text_now = (p) => p.evaluate(() => window.ruleval.page.text);
const notices = (p) => p.$$eval("#notices p", (ps) => ps.map((n) => `${n.dataset.kind}: ${n.textContent}`));
const link_of = (bytes) => `#i=${deflateRawSync(bytes, { level: 9 }).toString("base64url")}`;

// The page, started, with edited text in its editor; `errors` gathers errors of its own script.
async function page_with_edited_text(errors) {
  const p = await browser.newPage();
  p.setDefaultTimeout(WAIT_MS);
  p.on("pageerror", (error) => errors.push(error.message));
  await p.goto(page_url);
  await p.waitForFunction(() => document.body.dataset.started === "true");
  await p.evaluate(() => (window.ruleval.page.text = "r(X)<-p(X)\n\np(A)\n"));
  await p.focus("#source");
  await p.keyboard.down("Control");
  await p.keyboard.press("End");
  await p.keyboard.up("Control");
  await p.keyboard.type("a\n");
  return p;
}
// Pastes the link `hash` into the address bar of page p; a page asks before replacing edited text, and
// Replace is chosen. Resolves once the page has opened the link's input or said why it cannot.
async function paste_link(p, hash) {
  await p.evaluate((h) => (location.hash = h), hash);
  await p.waitForFunction(() => document.querySelector("#replace-dialog[open]") ||
                                document.querySelector('#notices p[data-kind="link"]'));
  if (await p.$("#replace-dialog[open]")) {
    await p.click("#replace-yes");
    await p.waitForFunction(() => document.getElementById("example").selectedIndex === -1);
  }
}

test("a small link pasted into an open page opens in the editor, after asking", async () => {
  const errors = [];
  const p = await page_with_edited_text(errors);
  const text = "grandparent(X,Z)<-parent(X,Y),parent(Y,Z)\n\nparent(P,C)\n\u00e1rp\u00e1d,b\u00e9la\n";
  await paste_link(p, link_of(Buffer.from(text)));
  assert.equal(await text_now(p), text);
  assert.ok(await p.$eval("#file-banner", (element) => element.hidden), "no banner");
  assert.deepEqual(errors, []);
  await p.close();
});

test("a link that inflates past the size limit is refused and the editor keeps its text", async () => {
  const errors = [];
  const p = await page_with_edited_text(errors);
  const edited = await text_now(p);
  // Twice the limit of zeros: a link of about 170,000 characters.
  await paste_link(p, link_of(Buffer.alloc(2 * LINK_INPUT_LIMIT)));
  const said = (await notices(p)).join("\n");
  assert.match(said, /link's input could not be read: its input is larger than 67,108,864 bytes/);
  assert.equal(await text_now(p), edited, "the editor keeps its text");
  assert.equal(await p.$("#replace-dialog[open]"), null, "nothing asked");
  assert.ok(await p.$eval("#file-banner", (element) => element.hidden), "no banner");
  assert.deepEqual(errors, []);
  await p.close();
});

// `lines` lines "a,b" under a rule and a header.
const facts_text = (lines) => `grandparent(X,Z)<-parent(X,Y),parent(Y,Z)\n\nparent(P,C)\n${"a,b\n".repeat(lines)}`;
for (const [what, lines, run] of [["just over the editor's limit", (EDITOR_LIMIT >> 2) + 1, true],
                                  ["of 60 MiB", 60 << 18, false]]) {
  test(`a link whose input is ${what} opens as a large file does: a banner and a read-only preview`, async () => {
    const errors = [];
    const p = await page_with_edited_text(errors);
    const text = facts_text(lines);
    const bytes = text.length;
    assert.ok(bytes > EDITOR_LIMIT && bytes <= LINK_INPUT_LIMIT);
    await paste_link(p, link_of(Buffer.from(text)));
    await p.waitForFunction(() => !document.getElementById("file-banner").hidden);
    const banner = await p.$eval("#file-banner-text", (element) => element.textContent);
    assert.match(banner, new RegExp(`^Running the link's input as it came \\(${bytes.toLocaleString("en-US")} bytes`));
    assert.match(banner, /read-only preview of its first 300 lines/);
    const editor = await p.evaluate(() => ({
      text: window.ruleval.page.text,
      read_only: document.getElementById("source").getAttribute("aria-readonly") === "true",
    }));
    assert.ok(editor.read_only, "the editor is read-only");
    assert.equal(editor.text, text.split("\n").slice(0, 300).join("\n"), "the preview is the first 300 lines");
    // The lines are counted in a worker and fill the banner in.
    await p.waitForFunction((n) => document.getElementById("file-banner-text").textContent.includes(n),
                            {}, `${(lines + 3).toLocaleString("en-US")} lines`);
    if (run) {
      // It runs as opened; Share link says that a new link carries only the editor's text.
      await p.click("#run");
      await p.waitForFunction(() => Number(document.body.dataset.runs || 0) > 0);
      assert.equal(await p.$eval("#exit-code", (element) => element.textContent), "Exit code 0:");
      const share = await p.click("#share").then(() => p.waitForSelector('#notices p[data-kind="share"]'));
      assert.match(await share.evaluate((element) => element.textContent), /too large for the editor/);
    }
    assert.deepEqual(errors, []);
    await p.close();
  });
}
