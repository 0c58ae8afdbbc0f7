// The page's large-run files, without a browser (web/page_run_worker.js, web/output_keeper.js): the output
// file hands each whole piece on in order and refuses to reach back into what it handed on; a file written
// into a piece taken again from the input reads as zeros where nothing was written; a file kept as its size
// alone refuses reading; the keeper answers with the counts of the output at once and with the whole output
// file after.
//
// node --test tests/browser/page_files_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";
import { keep_output } from "../../web/output_keeper.js";
import { install_piecewise_resize, make_piecewise, spare_pieces } from "../../web/page_run_worker.js";
import { PIECE } from "../../web/run_scan.js";

// A Blob that a FileReaderSync stand-in can read at once, as a worker reads one.
class SyncBlob {
  constructor(parts = []) {
    const arrays = parts.map((part) => (part instanceof SyncBlob ? part.bytes : part));
    this.bytes = new Uint8Array(arrays.reduce((n, part) => n + part.length, 0));
    arrays.reduce((at, part) => (this.bytes.set(part, at), at + part.length), 0);
  }
  get size() {
    return this.bytes.length;
  }
  slice(start, end) {
    return new SyncBlob([this.bytes.slice(start, end)]);
  }
}
class FileReaderSync {
  readAsArrayBuffer(blob) {
    return blob.bytes.slice().buffer;
  }
}
class ErrnoError extends Error {
  constructor(errno) {
    super(`errno ${errno}`);
    this.errno = errno;
  }
}

// The worker's modules, with the stand-ins as the worker's globals (the modules read them when called) and
// no pieces kept spare from an earlier test; `posted` gathers what the keeper says to the page.
function load() {
  const posted = [];
  Object.assign(globalThis, { Blob: SyncBlob, FileReaderSync,
                              self: { postMessage: (message) => posted.push(message) } });
  spare_pieces.length = 0;
  const MEMFS = { stream_ops: { llseek() {} }, resizeFileStorage() {} };
  const FS = { filesystems: { MEMFS }, ErrnoError };
  install_piecewise_resize(FS);
  return { context: { make_piecewise, keep_output }, FS, MEMFS, piece: PIECE, spare_pieces, posted };
}

// Writes `bytes` to `node` at `position` through its stream operations, as the program's write does.
const write = (node, bytes, position) => node.stream_ops.write({ node }, bytes, 0, bytes.length, position);
const read = (node, length, position) => {
  const into = new Uint8Array(length);
  const got = node.stream_ops.read({ node }, into, 0, length, position);
  return into.subarray(0, got);
};
// Byte arrays compared by their bytes alone.
const bytes_of = (a) => Buffer.from(a.buffer, a.byteOffset, a.length);
const same = (a, b) => bytes_of(a).equals(bytes_of(b));
const errno_of = (action) => {
  try {
    action();
  } catch (error) {
    return error.errno;
  }
  return 0;
};

test("the output hands on each whole piece once, in order, and refuses to reach back into them", () => {
  const { context, FS, MEMFS, piece } = load();
  const handed = [];
  const node = context.make_piecewise(FS, {}, (bytes) => handed.push(bytes));
  const total = 2 * piece + 1234;
  const expected = new Uint8Array(total).map((_, i) => (i * 7 + i / 251) & 255);
  const step = (1 << 20) + 3; // writes that straddle piece boundaries
  for (let at = 0; at < total; at += step) write(node, expected.subarray(at, Math.min(total, at + step)), at);

  assert.equal(handed.length, 2);
  assert.ok(same(handed[0], expected.subarray(0, piece)));
  assert.ok(same(handed[1], expected.subarray(piece, 2 * piece)));
  assert.equal(node.usedBytes, total);
  assert.ok(same(read(node, 1234, 2 * piece), expected.subarray(2 * piece)));

  for (const [what, action] of [
    ["a write into a handed-on piece", () => write(node, new Uint8Array(1), piece - 1)],
    ["a read of a handed-on piece", () => read(node, 1, 0)],
    ["a truncation into a handed-on piece", () => MEMFS.resizeFileStorage(node, piece + 5)],
  ]) {
    assert.equal(errno_of(action), 29, what);
  }
  assert.equal(errno_of(() => write(node, new Uint8Array([1]), 2 * piece)), 0, "the piece not yet whole");
  assert.equal(errno_of(() => MEMFS.resizeFileStorage(node, 2 * piece)), 0, "down to what was handed on");
  assert.equal(node.usedBytes, 2 * piece);
});

test("a piece read from the input is taken again for a file written, reading as zeros where unwritten", () => {
  const { context, FS, piece, spare_pieces } = load();
  const input = context.make_piecewise(FS, {});
  input.pieces.push(new SyncBlob([new Uint8Array(piece).fill(0xaa)]));
  input.usedBytes = piece;
  assert.equal(read(input, piece, 0)[piece - 1], 0xaa);
  assert.equal(spare_pieces.length, 1);

  const scratch = context.make_piecewise(FS, {});
  write(scratch, new Uint8Array([1, 2, 3]), 10);
  assert.equal(spare_pieces.length, 0);
  assert.ok(same(read(scratch, 13, 0), new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3])));
  assert.ok(scratch.pieces[0].every((byte, i) => byte === 0 || (i >= 10 && i < 13)));
  assert.ok(same(read(input, 4, 0), new Uint8Array(4).fill(0xaa)), "the input reads as before");
});

test("a file kept as its size alone grows and shrinks as written, holds no bytes and refuses reading", () => {
  const { context, FS, MEMFS } = load();
  const node = context.make_piecewise(FS, {}, null, true);
  write(node, new Uint8Array(3 << 20).fill(7), 0);
  write(node, new Uint8Array(10), (3 << 20) + 5);
  assert.equal(node.usedBytes, (3 << 20) + 15);
  assert.equal(node.pieces.length, 0);
  assert.equal(errno_of(() => read(node, 1, 0)), 29);
  MEMFS.resizeFileStorage(node, 0);
  assert.equal(node.usedBytes, 0);
  assert.equal(read(node, 1, 0).length, 0, "an empty file reads as empty");
});

// A port whose messages the keeper sends come back through `answers`.
function keeper_port() {
  const port = { answers: [], closed: false, onmessage: null };
  port.postMessage = (message) => port.answers.push(message);
  port.close = () => (port.closed = true);
  port.send = (data) => port.onmessage({ data });
  return port;
}
// Waits until the keeper has said something to the page. It does within a fraction of a second on a quiet
// machine; the bound of a minute, far more, only ends a hang (a keeper that never answers fails the check after).
const settle = async (posted) => {
  for (const until = Date.now() + 60000; posted.length === 0 && Date.now() < until;) {
    await new Promise((done) => setTimeout(done, 10));
  }
};
const encode = (text) => new TextEncoder().encode(text);

test("the keeper answers with the counts at once and gives the page the whole output after", async () => {
  const { context, posted } = load();
  const input_text = "r(X)<-p(X)\r\n\r\np(A)\r\na\r\nb\r\n";
  const output_text = `${input_text}r(X)\r\na\r\nb\r\n\r\np(A)\r\na\r\nb\r\n`;
  const port = keeper_port();
  context.keep_output({ input: new SyncBlob([encode(input_text)]), drawn_lines: 2, drawn_bytes: 1000 }, port);
  const bytes = encode(output_text);
  port.send({ piece: bytes.slice(0, 7) });
  port.send({ piece: bytes.slice(7, 30) });
  port.send({ end: { exit_code: 0, size: bytes.length, last: bytes.slice(30) } });

  assert.equal(port.answers.length, 1);
  const { output, summary } = port.answers[0];
  assert.equal(output, true);
  assert.equal(port.answers[0].input_lines, 5);
  assert.equal(summary.echo.lines, 5);
  assert.equal(new TextDecoder().decode(summary.echo.bytes), "r(X)<-p(X)\r\n\r\n");
  assert.equal(summary.result.lines, 7);
  assert.equal(new TextDecoder().decode(summary.result.bytes), "r(X)\r\na\r\n");
  assert.equal(summary.facts, 4);
  assert.ok(port.closed);

  await settle(posted);
  assert.equal(posted.length, 1);
  assert.equal(new TextDecoder().decode(posted[0].output.bytes), output_text);
});

test("the keeper makes a Blob of several parts out of pieces larger than one part, in order", async () => {
  const { context, posted } = load();
  const input_text = "r(X)<-p(X)\n\np(A)\n";
  const facts = 3_000_000; // 9 MB of output, more than two parts
  const values = Array.from({ length: facts }, (_, i) => String.fromCharCode(97 + (i % 26)));
  const output_text = `${input_text}r(X)\r\n${values.join("\r\n")}\r\n`;
  const port = keeper_port();
  context.keep_output({ input: new SyncBlob([encode(input_text)]), drawn_lines: 2, drawn_bytes: 1000 }, port);
  const bytes = encode(output_text);
  const cut = bytes.length - 5;
  port.send({ piece: bytes.slice(0, cut) });
  port.send({ end: { exit_code: 0, size: bytes.length, last: bytes.slice(cut) } });
  assert.equal(port.answers[0].summary.facts, facts);
  await settle(posted);
  assert.ok(same(posted[0].output.bytes, bytes));
});

test("the keeper of a run that wrote no output says so to both", async () => {
  const { context, posted } = load();
  const port = keeper_port();
  const input = new SyncBlob([encode("r(X)<-p(X)\n")]);
  context.keep_output({ input, drawn_lines: 2, drawn_bytes: 1000 }, port);
  port.send({ end: { exit_code: 1, size: null, last: null } });
  assert.deepEqual(JSON.parse(JSON.stringify(port.answers)),
                   [{ output: false, summary: null, input_lines: 1 }]);
  await settle(posted);
  assert.deepEqual(JSON.parse(JSON.stringify(posted)), [{ output: null }]);
});
