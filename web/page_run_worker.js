// The worker side of the page's own runs, for inputs of any size: the input is a Blob (an opened File, or
// the editor's text) read piece by piece as the program asks for it, never copied whole into the file
// system; the files the program writes are kept in pieces of fixed size rather than in one array that grows
// by copying, and the output's pieces become Blob parts as soon as they are written, with what the page shows
// of them (line counts, facts, first lines) taken as they pass. Posts progress while the input is read and
// while the rules are evaluated. Runs after worker.js and run_scan.js.
"use strict";

const PIECE = 4 << 20;
// Progress is posted at most this often (and once at the end of each stage).
const PROGRESS_INTERVAL_MS = 100;

// The bytes `typed[offset, offset + length)` of a heap view, as a Uint8Array over the same memory.
const bytes_of = (typed, offset, length) => new Uint8Array(typed.buffer, typed.byteOffset + offset, length);

// A file kept as pieces of PIECE bytes: each piece a Uint8Array, or a Blob once it is sealed; a missing piece
// reads as zeros. `sealer` (for the output) takes each piece, in order, once everything before its end has
// been written, and any write into a sealed piece marks it `rewritten`, so that its counts are taken again.
function make_piecewise(FS, node, sealer = null) {
  node.pieces = [];
  node.sealed = 0;
  node.sealer = sealer;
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

function piece_for_writing(node, index) {
  const piece = node.pieces[index];
  if (piece instanceof Uint8Array) return piece;
  const bytes = new Uint8Array(PIECE);
  if (piece instanceof Blob) {
    bytes.set(new Uint8Array(new FileReaderSync().readAsArrayBuffer(piece)));
    if (node.sealer) node.sealer.rewritten = true;
  }
  node.pieces[index] = bytes;
  return bytes;
}

function seal_written_pieces(node) {
  if (!node.sealer) return;
  const whole = Math.floor(node.usedBytes / PIECE);
  for (; node.sealed < whole; node.sealed++) {
    const bytes = piece_for_writing(node, node.sealed);
    node.sealer.take(bytes);
    node.pieces[node.sealed] = new Blob([bytes]);
  }
}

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
      const into = bytes_of(buffer, offset, size);
      each_span(position, size, (index, within, part, done) => {
        const piece = node.pieces[index];
        let bytes;
        if (piece instanceof Blob) {
          bytes = read_blob(FS, piece.slice(within, within + part));
        } else {
          bytes = piece ? piece.subarray(within, within + part) : new Uint8Array(part);
        }
        into.set(bytes, done);
        if (node.on_read) node.on_read(position + done, bytes);
      });
      return size;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      const from = bytes_of(buffer, offset, length);
      each_span(position, length, (index, within, part, done) => {
        if (node.sealer && index < node.sealed) node.sealer.rewritten = true;
        piece_for_writing(node, index).set(from.subarray(done, done + part), within);
      });
      node.usedBytes = Math.max(node.usedBytes, position + length);
      node.timestamp = Date.now();
      seal_written_pieces(node);
      return length;
    },
  };
}

// Truncation of a piecewise file: pieces past the new end go, and the last one keeps its bytes up to it.
function install_piecewise_resize(FS) {
  const MEMFS = FS.filesystems.MEMFS;
  const resize = MEMFS.resizeFileStorage;
  MEMFS.resizeFileStorage = (node, size) => {
    if (!node.pieces) return resize(node, size);
    if (size < node.usedBytes) {
      const kept = Math.ceil(size / PIECE);
      node.pieces.length = Math.min(node.pieces.length, kept);
      if (size % PIECE !== 0 && node.pieces[kept - 1]) {
        piece_for_writing(node, kept - 1).fill(0, size % PIECE);
      }
      if (node.sealer && (node.sealed > 0 || node.sealer.taken > 0)) node.sealer.rewritten = true;
      node.sealed = Math.min(node.sealed, Math.floor(size / PIECE));
    }
    node.usedBytes = size;
  };
}

// The whole content of a piecewise file as one Blob, without copying its sealed pieces.
function blob_of(node) {
  const parts = [];
  const count = Math.ceil(node.usedBytes / PIECE);
  for (let index = 0; index < count; index++) {
    const length = Math.min(PIECE, node.usedBytes - index * PIECE);
    const piece = node.pieces[index];
    if (piece instanceof Blob) parts.push(piece);
    else if (piece) parts.push(piece.subarray(0, length));
    else parts.push(new Uint8Array(length));
  }
  return new Blob(parts, { type: "text/plain" });
}

// Reads `blob` in pieces, for counts taken again from the start.
function each_piece_of(blob, take) {
  const reader = new FileReaderSync();
  for (let at = 0; at < blob.size; at += PIECE) {
    take(new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, at + PIECE))));
  }
}

// What the page says about a run, from the input's first bytes (`head`, a Blob): each console line's
// explanation, and the hints found in the input's bytes and in its text.
function explanations(head, result) {
  if (typeof ruleval_explain === "undefined") return { explained: [], traps: { bytes: [], text: [] } };
  let bytes = new Uint8Array(0);
  try {
    bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(head));
  } catch (error) {
    // The file can no longer be read: the program has said so, and there is nothing to explain from.
  }
  const text = new TextDecoder().decode(bytes);
  const console_text = new TextDecoder().decode(result.stdout);
  return { explained: ruleval_explain.explain_console(console_text, result.exitCode, text),
           traps: { bytes: ruleval_explain.find_byte_traps(bytes), text: ruleval_explain.find_traps(text) } };
}

// One run for the page: { input: Blob, input_name, output_name, args, locale, drawn_lines, drawn_bytes,
// explained_bytes }.
async function run_for_page(message, post) {
  const { input, input_name, output_name } = message;
  let last_post = 0;
  const progress = (stage, done, total) => {
    const now = performance.now();
    if (done < total && now - last_post < PROGRESS_INTERVAL_MS) return;
    last_post = now;
    post({ progress: { stage, done, total } });
  };

  // The input's lines are counted as the program reads it, which it does whole before it writes anything.
  const lines = new line_counter();
  let counted_to = 0;
  const input_lines = () => {
    if (counted_to < input.size) {
      const again = new line_counter();
      try {
        each_piece_of(input, (bytes) => again.push(bytes));
        return again.finish();
      } catch (error) {
        // The file can no longer be read: the lines read so far are all there is.
      }
    }
    return lines.finish();
  };
  const summary = new output_summary(input_lines, message.drawn_lines, message.drawn_bytes);
  const sealer = { taken: 0, rewritten: false, take(bytes) {
    this.taken++;
    if (!this.rewritten) summary.push(bytes);
  } };

  const prepare = (Module) => {
    const FS = Module.FS;
    const MEMFS = FS.filesystems.MEMFS;
    install_piecewise_resize(FS);
    FS.writeFile(input_name, new Uint8Array(0));
    const input_node = make_piecewise(FS, FS.lookupPath(input_name).node);
    for (let at = 0; at < input.size; at += PIECE) input_node.pieces.push(input.slice(at, at + PIECE));
    input_node.usedBytes = input.size;
    input_node.on_read = (at, bytes) => {
      if (at !== counted_to) return;
      lines.push(bytes);
      counted_to += bytes.length;
      progress("reading", counted_to, input.size);
    };
    // Every file the program creates from here on is kept in pieces; the output's become Blob parts.
    const create = MEMFS.createNode;
    const work = FS.lookupPath(WORK_DIRECTORY).node;
    MEMFS.createNode = (parent, name, mode, dev) => {
      const node = create(parent, name, mode, dev);
      if (!FS.isFile(node.mode)) return node;
      return make_piecewise(FS, node, parent === work && name === output_name ? sealer : null);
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

  const answer = { exitCode: result.exitCode, stdout: result.stdout, order: result.order,
                   origins: result.origins, elapsedMs: result.elapsedMs, sizes: {}, output: null,
                   summary: null };
  for (const [name, node] of Object.entries(result.files)) answer.sizes[name] = node.usedBytes;
  Object.assign(answer, explanations(input.slice(0, message.explained_bytes), result));
  const output = result.files[output_name];
  if (output) {
    let taken = summary;
    if (output.pieces) {
      // The last piece, never sealed, is counted here; a file written out of order is counted again.
      const last = Math.floor(output.usedBytes / PIECE);
      answer.output = blob_of(output);
      if (sealer.rewritten) {
        taken = new output_summary(input_lines, message.drawn_lines, message.drawn_bytes);
        each_piece_of(answer.output, (bytes) => taken.push(bytes));
      } else if (output.usedBytes > last * PIECE) {
        const piece = output.pieces[last];
        summary.push(piece ? piece.subarray(0, output.usedBytes - last * PIECE)
                           : new Uint8Array(output.usedBytes - last * PIECE));
      }
    } else {
      answer.output = new Blob([output.contents.subarray(0, output.usedBytes)], { type: "text/plain" });
      summary.push(output.contents.subarray(0, output.usedBytes));
    }
    answer.summary = taken.finish(result.exitCode);
  }
  return answer;
}

// Answers the page's own messages: "page_run" (progress messages while it runs, then its result) and
// "count_lines" (how many lines a Blob has). False for any other message.
function answer_page_message(message) {
  const post = (data, transfer = []) => self.postMessage({ id: message.id, ...data }, transfer);
  const answer = async () => {
    if (message.type === "count_lines") {
      const lines = new line_counter();
      each_piece_of(message.input, (bytes) => lines.push(bytes));
      return [lines.finish(), []];
    }
    const result = await run_for_page(message, post);
    const transfer = [result.stdout.buffer];
    if (result.summary) transfer.push(result.summary.echo.bytes.buffer, result.summary.result.bytes.buffer);
    if (result.origins) {
      for (const array of Object.values(result.origins)) if (ArrayBuffer.isView(array)) transfer.push(array.buffer);
    }
    return [result, transfer];
  };
  if (message.type !== "page_run" && message.type !== "count_lines") return false;
  answer().then(([result, transfer]) => post({ result }, transfer),
                (error) => post({ error: String(error && error.stack ? error.stack : error) }));
  return true;
}
