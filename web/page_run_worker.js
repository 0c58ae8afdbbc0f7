// The worker side of the page's own runs, for inputs of any size: the input is a Blob (an opened File, or
// the editor's text) read in pieces, ahead of the program as far as READ_AHEAD_PIECES go and then as the
// program asks for it, never copied whole into the file system; the files the program writes are kept in pieces of fixed size rather than in one array that grows
// by copying, and each whole piece of the output goes to the run's output keeper (output_keeper.js) as soon
// as it is written, so that scanning and storing it runs beside the program rather than in its way. Posts
// progress while the input is read and while the rules are evaluated.

import { ruleval_explain } from "./explain.js";
import { EXPLAINED_LINES } from "./page_limits.js";
import { keep_output } from "./output_keeper.js";
import { PIECE, each_piece_of, line_counter } from "./run_scan.js";
import { WORK_DIRECTORY, run_once } from "./worker.js";

// How many pieces are read at a time ahead of the program, and how many at most: the input's pieces are
// held until the files written take them again, so a larger input is read as the program asks for the rest.
const READ_AHEAD_LANES = 4;
const READ_AHEAD_PIECES = 32;
// The size of the run as the page opens: enough for the engine's busy functions to be compiled for speed.
const WARM_UP_ROWS = 5000;
// Progress is posted at most this often (and once at the end of each stage).
const PROGRESS_INTERVAL_MS = 100;

// The bytes `typed[offset, offset + length)` of a heap view, as a Uint8Array over the same memory.
const bytes_of = (typed, offset, length) => new Uint8Array(typed.buffer, typed.byteOffset + offset, length);

// A file kept as pieces of PIECE bytes: each piece a Uint8Array or a Blob; a missing piece reads as zeros.
// `hand_off` (for the output) takes each piece, in order, once everything before its end has been written,
// and the file keeps no copy of it: the program writes its output once, in order, so a read, write or
// truncation that reaches back into what was handed off is an I/O error rather than bytes made up.
//
// A file made `size_only` keeps its size alone: its bytes are dropped as they are written, and reading it is
// an I/O error.
export function make_piecewise(FS, node, hand_off = null, size_only = false) {
  node.size_only = size_only;
  node.pieces = [];
  node.handed_off = 0;
  node.hand_off = hand_off;
  node.usedBytes = 0;
  node.contents = null;
  node.stream_ops = piecewise_stream_ops(FS);
  return node;
}

// The bytes of `blob`; a file that can no longer be read (changed or deleted on disk since it was picked)
// is an I/O error for the program, as a failing disk is.
function read_blob(FS, blob) {
  try {
    return new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob));
  } catch (error) {
    throw new FS.ErrnoError(29); // EIO
  }
}

// `blob`'s first READ_AHEAD_PIECES pieces read ahead of the program, READ_AHEAD_LANES at a time: a file is read
// faster that way than by the program's reads one after the other. A piece that cannot be read is left to
// the program's own read, which reports it. `on_progress` sees how many bytes have been read.
async function read_ahead(blob, on_progress) {
  const count = Math.min(Math.ceil(blob.size / PIECE), READ_AHEAD_PIECES);
  const pieces = new Array(count);
  let next = 0;
  let read = 0;
  const lane = async () => {
    while (next < count) {
      const index = next++;
      try {
        pieces[index] = new Uint8Array(await blob.slice(index * PIECE, (index + 1) * PIECE).arrayBuffer());
      } catch (error) {
        continue;
      }
      read += pieces[index].length;
      on_progress(read);
    }
  };
  await Promise.all(Array.from({ length: READ_AHEAD_LANES }, lane));
  return pieces;
}

// Whole pieces of the input that the program has read: the files it writes take them again, zeroed, rather
// than asking for new memory, whose first touch costs more than the copy into it.
export const spare_pieces = [];

function piece_for_writing(node, index) {
  const piece = node.pieces[index];
  if (piece instanceof Uint8Array) return piece;
  const bytes = spare_pieces.length > 0 ? spare_pieces.pop().fill(0) : new Uint8Array(PIECE);
  if (piece instanceof Blob) bytes.set(new Uint8Array(new FileReaderSync().readAsArrayBuffer(piece)));
  node.pieces[index] = bytes;
  return bytes;
}

function hand_off_written_pieces(node) {
  if (!node.hand_off) return;
  const whole = Math.floor(node.usedBytes / PIECE);
  for (; node.handed_off < whole; node.handed_off++) {
    node.hand_off(piece_for_writing(node, node.handed_off));
    node.pieces[node.handed_off] = undefined;
  }
}

// An I/O error for an access at `position`, where it lies in what `node` has handed off.
const refuse_handed_off = (FS, node, position) => {
  if (position < node.handed_off * PIECE) throw new FS.ErrnoError(29); // EIO
};

// Calls `visit(index, within, part, done)` for each piece that `length` bytes from `position` touch: the
// piece's index, where in it they start, how many of them it holds, and how many came before.
function each_span(position, length, visit) {
  for (let done = 0; done < length;) {
    const index = Math.floor((position + done) / PIECE);
    const within = position + done - index * PIECE;
    const part = Math.min(PIECE - within, length - done);
    visit(index, within, part, done);
    done += part;
  }
}

function piecewise_stream_ops(FS) {
  const MEMFS = FS.filesystems.MEMFS;
  return {
    llseek: MEMFS.stream_ops.llseek,
    read(stream, buffer, offset, length, position) {
      const node = stream.node;
      const size = Math.max(0, Math.min(length, node.usedBytes - position));
      if (size > 0 && node.size_only) throw new FS.ErrnoError(29); // EIO
      if (size > 0) refuse_handed_off(FS, node, position);
      const into = bytes_of(buffer, offset, size);
      each_span(position, size, (index, within, part, done) => {
        const piece = node.pieces[index];
        const ahead = node.read_ahead && node.read_ahead[index];
        let bytes;
        if (ahead && within === 0 && part === ahead.length) {
          bytes = ahead; // read whole: the file keeps its Blob only
          node.read_ahead[index] = undefined;
        } else if (ahead) {
          bytes = ahead.subarray(within, within + part);
        } else if (piece instanceof Blob) {
          bytes = read_blob(FS, piece.slice(within, within + part));
        } else {
          bytes = piece ? piece.subarray(within, within + part) : new Uint8Array(part);
        }
        into.set(bytes, done);
        if (node.on_read) node.on_read(position + done + part);
        if (piece instanceof Blob && bytes.length === PIECE && spare_pieces.length < READ_AHEAD_PIECES) {
          spare_pieces.push(bytes);
        }
      });
      return size;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      if (length > 0) refuse_handed_off(FS, node, position);
      const from = bytes_of(buffer, offset, length);
      if (!node.size_only) {
        each_span(position, length, (index, within, part, done) => {
          piece_for_writing(node, index).set(from.subarray(done, done + part), within);
        });
      }
      node.usedBytes = Math.max(node.usedBytes, position + length);
      node.timestamp = Date.now();
      hand_off_written_pieces(node);
      return length;
    },
  };
}

// Truncation of a piecewise file: pieces past the new end go, and the last one keeps its bytes up to it.
export function install_piecewise_resize(FS) {
  const MEMFS = FS.filesystems.MEMFS;
  const resize = MEMFS.resizeFileStorage;
  MEMFS.resizeFileStorage = (node, size) => {
    if (!node.pieces) return resize(node, size);
    if (size < node.usedBytes) {
      refuse_handed_off(FS, node, size);
      const kept = Math.ceil(size / PIECE);
      node.pieces.length = Math.min(node.pieces.length, kept);
      if (size % PIECE !== 0 && node.pieces[kept - 1]) {
        piece_for_writing(node, kept - 1).fill(0, size % PIECE);
      }
    }
    node.usedBytes = size;
  };
}

// What the page says about a run, from the input's first bytes (`head`, a Blob): each console line's
// explanation, and the hints found in the input's bytes and in its text.
function explanations(head, result) {
  let bytes = new Uint8Array(0);
  try {
    bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(head));
  } catch (error) {
    // The file can no longer be read: the program has said so, and there is nothing to explain from.
  }
  const text = new TextDecoder().decode(bytes);
  const console_text = new TextDecoder().decode(result.stdout);
  const { reading, schedule } = result;
  // The rule listing is worded only where the console pane shows its words.
  return { explained: ruleval_explain.explain_console(console_text, result.exitCode, text, reading,
                                                      EXPLAINED_LINES),
           traps: { bytes: ruleval_explain.find_byte_traps(bytes),
                    text: ruleval_explain.find_traps(text, reading, schedule) } };
}

// One run for the page: { input: Blob, input_name, output_name, args, locale, drawn_lines, drawn_bytes,
// explained_bytes, explain, size_only (names of files in the working directory kept as their size alone) }.
async function run_for_page(message, post) {
  const { input, input_name, output_name } = message;
  let last_post = 0;
  const progress = (stage, done, total) => {
    const now = performance.now();
    if (done < total && now - last_post < PROGRESS_INTERVAL_MS) return;
    last_post = now;
    post({ progress: { stage, done, total } });
  };

  // The keeper takes the output's pieces.
  const keeper = message.keeper;
  const kept = new Promise((resolve) => (keeper.onmessage = ({ data }) => resolve(data)));
  const read_before = await read_ahead(input, (read) => progress("reading", read, input.size));
  const prepare = (Module) => {
    const FS = Module.FS;
    const MEMFS = FS.filesystems.MEMFS;
    install_piecewise_resize(FS);
    FS.writeFile(input_name, new Uint8Array(0));
    const input_node = make_piecewise(FS, FS.lookupPath(input_name).node);
    for (let at = 0; at < input.size; at += PIECE) input_node.pieces.push(input.slice(at, at + PIECE));
    input_node.usedBytes = input.size;
    input_node.read_ahead = read_before;
    input_node.on_read = (end) => progress("reading", end, input.size);
    // Every file the program creates from here on is kept in pieces; the output's go to the keeper.
    const create = MEMFS.createNode;
    const work = FS.lookupPath(WORK_DIRECTORY).node;
    const hand_off = (bytes) => keeper.postMessage({ piece: bytes }, [bytes.buffer]);
    const size_only = message.size_only || [];
    MEMFS.createNode = (parent, name, mode, dev) => {
      const node = create(parent, name, mode, dev);
      if (!FS.isFile(node.mode)) return node;
      const in_work = parent === work;
      return make_piecewise(FS, node, in_work && name === output_name ? hand_off : null,
                            in_work && size_only.includes(name));
    };
  };
  const collect = (FS, files) => {
    for (const name of FS.readdir(WORK_DIRECTORY)) {
      const found = FS.analyzePath(`${WORK_DIRECTORY}/${name}`);
      if (!found.exists || !FS.isFile(found.object.mode)) continue;
      files[name] = found.object;
    }
  };
  const hooks = { onRulesEvaluated: (done, total) => progress("evaluating", done, total) };
  const result = await run_once({ args: message.args, files: {}, locale: message.locale,
                                  explain: message.explain === true }, { prepare, collect, hooks });

  // The output's last piece, never whole, goes to the keeper with the end; the explanations are made while
  // the keeper finishes.
  const output = result.files[output_name];
  let end = { exit_code: result.exitCode, size: null, last: null };
  if (output) {
    const from = output.handed_off * PIECE;
    const last = new Uint8Array(output.usedBytes - from);
    each_span(from, last.length, (index, within, part, done) => {
      const piece = output.pieces[index];
      if (piece instanceof Uint8Array) last.set(piece.subarray(within, within + part), done);
    });
    end = { exit_code: result.exitCode, size: output.usedBytes, last };
  }
  keeper.postMessage({ end }, end.last ? [end.last.buffer] : []);
  const answer = { exitCode: result.exitCode, stdout: result.stdout, reading: result.reading,
                   schedule: result.schedule, origins: result.origins, elapsedMs: result.elapsedMs, sizes: {},
                   output: null, summary: null };
  for (const [name, node] of Object.entries(result.files)) answer.sizes[name] = node.usedBytes;
  Object.assign(answer, explanations(input.slice(0, message.explained_bytes), result));
  Object.assign(answer, await kept);
  return answer;
}

// The input of the run as the page opens: the family example's rules (a join, a copy, a comparison) over
// `rows` generated people.
function warm_up_input(rows) {
  const lines = ["grandparent(X,Z)<-parent(X,Y),child(Y,Z)", "child(Y,Z)<-parent(Y,Z)",
                 "older(X,A)<-person(X,A),A>40", "", "parent(P,C)"];
  for (let i = 0; i < rows; i++) lines.push(`p${i},p${(i * 7919) % rows}`);
  lines.push("", "person(N,A)");
  for (let i = 0; i < rows; i++) lines.push(`p${i},${i % 90}`);
  return new TextEncoder().encode(`${lines.join("\n")}\n`);
}

// Answers the page's own messages: "page_run" (progress messages while it runs, then its result),
// "keep_output" (this worker keeps a run's output, told through `port`), "count_lines" (how many lines a
// Blob has) and "warm_up" (one run of warm_up_input, answered with null). False for any other message.
export function answer_page_message(message) {
  if (message.type === "keep_output") {
    keep_output(message, message.port);
    return true;
  }
  const post = (data, transfer = []) => self.postMessage({ id: message.id, ...data }, transfer);
  const answer = async () => {
    if (message.type === "count_lines") {
      const lines = new line_counter();
      each_piece_of(message.input, (bytes) => lines.push(bytes));
      return [lines.finish(), []];
    }
    if (message.type === "warm_up") {
      await run_once({ args: ["input.txt", "output.txt"], files: { "input.txt": warm_up_input(WARM_UP_ROWS) },
                       locale: "C.UTF-8" });
      return [null, []];
    }
    const result = await run_for_page(message, post);
    const transfer = [result.stdout.buffer];
    if (result.summary) transfer.push(result.summary.echo.bytes.buffer, result.summary.result.bytes.buffer);
    for (const arrays of [result.origins, result.reading, result.schedule]) {
      if (!arrays) continue;
      for (const array of Object.values(arrays)) if (ArrayBuffer.isView(array)) transfer.push(array.buffer);
    }
    return [result, transfer];
  };
  if (!["page_run", "count_lines", "warm_up"].includes(message.type)) return false;
  answer().then(([result, transfer]) => post({ result }, transfer),
                (error) => post({ error: String(error && error.stack ? error.stack : error) }));
  return true;
}
