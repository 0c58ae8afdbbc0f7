// Share links: the input deflated into the link's fragment and read back by zlib here; a link made here opens
// with its text and offers back the text saved earlier; a bad link says so and the editor keeps the saved
// text; a text too long for a link offers the download instead.
import assert from "node:assert/strict";
import { deflateRawSync, inflateRawSync } from "node:zlib";
import { before, test } from "node:test";
import { notices, page_url, text_now, type_at_end, use_browser } from "./browser.mjs";

const browser = use_browser();
let keep;
before(async () => {
  keep = await browser.open_page({ what: "keep" });
});
// Waits until the page has saved the editor's text (it saves a moment after typing stops), however slow the
// machine is.
const saved = (p) => p.waitForFunction(() => {
  const record = JSON.parse(window.localStorage.getItem("ruleval.page.input") || "null");
  return record !== null && record.text === window.ruleval.page.text;
});
// Edited text, saved: what a link's page offers back and what a bad link's page keeps.
async function save_edited_text() {
  await keep.evaluate(() => (window.ruleval.page.text = "saved(X)<-p(X)\n"));
  await type_at_end(keep, "% edited\n");
  await saved(keep);
  return text_now(keep);
}

// A text with non-ASCII characters, up to one outside the Basic Multilingual Plane.
const shared = "p(X)<-q(X)\n\nq(A)\n\u00e1rv\u00edzt\u0171r\u0151 t\u00fck\u00f6rf\u00far\u00f3g\u00e9p\n\u2713\n\ud835\udd18\n";

test("a share link holds the text, deflated and base64url-encoded in its fragment", async () => {
  await keep.evaluate((text) => (window.ruleval.page.text = text), shared);
  await saved(keep);
  await keep.click("#share");
  await keep.waitForSelector("#share-box:not([hidden])");
  const link = await keep.$eval("#share-link", (element) => element.value);
  const fragment = /^file:\/\/[^#?]*#i=([A-Za-z0-9_-]+)$/.exec(link);
  assert.ok(fragment !== null && link.startsWith(page_url), `share link: ${link}`);
  assert.equal(inflateRawSync(Buffer.from(fragment[1], "base64url")).toString("utf8"), shared, "decoded");
});

test("a link made by zlib opens with its text; the text saved earlier can be brought back", async () => {
  const saved_edit = await save_edited_text();
  const made = `${page_url}#i=${deflateRawSync(Buffer.from(shared, "utf8")).toString("base64url")}`;
  const linked = await browser.open_page({ what: "link", url: made });
  assert.equal(await text_now(linked), shared, "link opened");
  assert.ok((await notices(linked)).some((n) => n.includes("saved earlier")), "the saved text is offered back");
  await linked.click('#notices p[data-kind="link"] button');
  assert.equal(await text_now(linked), saved_edit, "the saved text is brought back");
  await linked.close();
});

// Bad links: a message, and the editor keeps the saved text.
const not_utf8 = deflateRawSync(Buffer.from([0x61, 0xff, 0x0a])).toString("base64url");
for (const [what, encoded] of [["not base64url", "%%%"], ["not deflate", "AAAAAAAA"], ["not UTF-8", not_utf8]]) {
  test(`bad link, ${what}: a message, and the editor keeps the saved text`, async () => {
    const saved_edit = await save_edited_text();
    const bad = await browser.open_page({ what: "bad link", url: `${page_url}#i=${encoded}` });
    const said = (await notices(bad)).join("\n");
    assert.match(said, /link's input could not be read/, "message");
    assert.equal(await text_now(bad), saved_edit, "the editor keeps the saved text");
    await bad.close();
  });
}

test("too long for a link: the button says so and offers the download", async () => {
  const noise = Array.from({ length: 12000 }, (_, i) => ((i * 7919) % 9973).toString(36)).join(",");
  await keep.evaluate((text) => (window.ruleval.page.text = text), noise);
  await keep.click("#share");
  await keep.waitForSelector('#notices p[data-kind="share"]');
  const long = (await notices(keep)).join("\n");
  assert.ok(/too long to share as a link/.test(long) && /Download the input/.test(long), `long link: ${long}`);
  assert.ok(await keep.$eval("#share-box", (element) => element.hidden), "no link shown");
});
