// Reading a share link's input (web/link_inflate.js), without a browser: a small link gives its text; an
// input over the editor's limit comes as its bytes; an input of exactly the size limit is read and one byte
// more is refused; a link that inflates far past the limit is given up within a few slices of the limit,
// and nothing more of it is read after; links that are not base64url, not raw deflate or not UTF-8 say so.
//
// node --test tests/browser/link_inflate_test.mjs
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { test } from "node:test";
import { deflateRawSync } from "node:zlib";
import { LINK_SLICE, inflated_parts, read_link } from "../../web/link_inflate.js";

const link_of = (bytes) => deflateRawSync(bytes).toString("base64url");
const link_of_text = (text) => link_of(Buffer.from(text, "utf8"));
const joined = (parts) => Buffer.concat(parts.map((part) => Buffer.from(part)));
const why_of = (promise) => promise.then(() => "read", (error) => error.why || error.message);
// Text that deflate cannot shrink much: hexadecimal of random bytes, in lines.
const varied_text = (bytes) => `${randomBytes(bytes).toString("hex").replace(/(.{79})/g, "$1\n").slice(0, bytes - 1)}\n`;

test("a small link gives its text", async () => {
  const texts = ["", "parent(P,C)\nanna,bela\n", "név(N)\nÁrvíztűrő tükörfúrógép\nno newline at the end",
                 `${"grandparent(X,Z)<-parent(X,Y),parent(Y,Z)\n".repeat(500)}`];
  for (const text of texts) {
    assert.deepEqual(await read_link(link_of_text(text), { limit: 1 << 20, editor_limit: 1 << 16 }), { text });
  }
});

test("an input over the editor's limit comes as its bytes, up to the size limit itself", async () => {
  const limit = 300_000;
  const editor_limit = 100_000;
  for (const [bytes, expected] of [[editor_limit, "text"], [editor_limit + 1, "pieces"], [limit, "pieces"],
                                   [limit + 1, "too_large"]]) {
    const text = varied_text(bytes);
    assert.equal(Buffer.byteLength(text), bytes);
    const link = link_of_text(text);
    let got;
    try {
      got = await read_link(link, { limit, editor_limit, piece: 100_000 });
    } catch (error) {
      assert.equal(error.why, expected, `${bytes} bytes`);
      continue;
    }
    if (expected === "text") {
      assert.equal(got.text, text, `${bytes} bytes`);
    } else {
      assert.equal(expected, "pieces", `${bytes} bytes`);
      assert.equal(got.size, bytes);
      assert.ok(got.pieces.slice(0, -1).every((piece) => piece.length === 100_000), "whole pieces but the last");
      assert.equal(joined(got.pieces).toString("utf8"), text);
    }
  }
});

test("a link that inflates far past the limit stops being read within a few slices of the limit", async () => {
  const limit = 1 << 20;
  // 256 MiB of zeros, about a thousand times the link's bytes: the limit is passed in its first 1/256.
  const link = link_of(Buffer.alloc(256 << 20));
  const passed_at = Math.ceil((link.length * limit) / (256 << 20));
  for (const slice of [LINK_SLICE, 1024]) {
    const seen = { read: 0, size: 0 };
    const parts = [];
    await assert.rejects(async () => {
      for await (const part of inflated_parts(link, limit, { slice, seen })) parts.push(part);
    }, (error) => error.why === "too_large");
    assert.ok(seen.size > limit, `stopped past the limit, at ${seen.size} bytes`);
    assert.ok(joined(parts).length <= limit, "no more than the limit was handed on");
    // What is read past the limit is what the inflater holds ahead: a few slices (node's inflater takes
    // 16 KiB ahead, whatever the slice).
    assert.ok(seen.read <= passed_at + 8 * LINK_SLICE,
              `read ${seen.read} of ${link.length} characters; the limit was passed by about ${passed_at}`);
    // Nothing more of the link is read once it has been given up.
    const read = seen.read;
    await new Promise((done) => setTimeout(done, 50));
    assert.equal(seen.read, read);
  }
  // The same through read_link, with the input checked as text on the way.
  const seen = { read: 0, size: 0 };
  assert.equal(await why_of(read_link(link, { limit, editor_limit: limit >> 1, seen })), "too_large");
  assert.ok(seen.read <= passed_at + 8 * LINK_SLICE, `read ${seen.read} of ${link.length} characters`);
});

test("links whose input cannot be read say why", async () => {
  const deflated = deflateRawSync(Buffer.from("parent(P,C)\nanna,bela\n"));
  const cases = [
    ["a character outside base64url", "AAAA+AAA", "not_base64url"],
    ["padding", `${link_of_text("p")}==`, "not_base64url"],
    ["one character left over", "AAAAA", "not_base64url"],
    ["bytes that are not raw deflate", randomBytes(64).toString("base64url").replace(/^./, "_"), "not_deflate"],
    ["a deflate stream cut short", deflated.subarray(0, deflated.length - 4).toString("base64url"), "not_deflate"],
    ["bytes that are not UTF-8", link_of(Buffer.from([0x70, 0xff, 0xfe, 0x0a])), "not_utf8"],
    ["UTF-8 cut in a character at the end", link_of(Buffer.from([0x61, 0xc3])), "not_utf8"],
    ["bytes that are not UTF-8 past the editor's limit", link_of(Buffer.concat([Buffer.alloc(2048, 0x61),
                                                                               Buffer.from([0xff])])), "not_utf8"],
  ];
  for (const [what, link, why] of cases) {
    assert.equal(await why_of(read_link(link, { limit: 1 << 20, editor_limit: 1024 })), why, what);
  }
});
