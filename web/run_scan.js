// Counts taken from bytes as they stream past, piece by piece, so that no whole copy of a large input or
// output is ever needed: the lines of the input, and what the page shows of the output file (where the echo
// of the input ends, how many lines and facts each part has, and the first lines of each part); and the
// reading of a Blob in pieces that feeds them.

// Pieces this large read a picked file in about a quarter less time than pieces of 4 MiB.
export const PIECE = 16 << 20;

// Reads `blob` in pieces, for counts taken again from the start.
export function each_piece_of(blob, take) {
  const reader = new FileReaderSync();
  for (let at = 0; at < blob.size; at += PIECE) {
    take(new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, at + PIECE))));
  }
}

// Lines of a byte stream as the page counts them: CR, LF or CR LF end a line, and bytes after the last end
// make one more. A stream that starts with a UTF-16 byte-order mark is counted in its decoded text.
export class line_counter {
  constructor() {
    this.total = 0;
    this.after_cr = false; // the last byte (or code unit) seen was a CR
    this.open_line = false; // something follows the last line end
    this.start = new Uint8Array(0); // the first bytes, until two decide the encoding
    this.decoder = undefined; // a UTF-16 decoder, null for bytes, undefined while undecided
  }
  push(bytes) {
    if (this.decoder === undefined) {
      const joined = new Uint8Array(this.start.length + bytes.length);
      joined.set(this.start);
      joined.set(bytes, this.start.length);
      if (joined.length < 2) {
        this.start = joined;
        return;
      }
      this.start = null;
      const label = joined[0] === 0xff && joined[1] === 0xfe ? "utf-16le"
        : joined[0] === 0xfe && joined[1] === 0xff ? "utf-16be" : null;
      this.decoder = label && new TextDecoder(label);
      bytes = joined;
    }
    if (this.decoder) this.count_text(this.decoder.decode(bytes, { stream: true }));
    else this.count_bytes(bytes);
  }
  finish() {
    if (this.decoder === undefined) {
      this.decoder = null;
      this.count_bytes(this.start);
    } else if (this.decoder) {
      this.count_text(this.decoder.decode());
    }
    return this.total + (this.open_line ? 1 : 0);
  }
  count_bytes(bytes) {
    if (bytes.length === 0) return;
    // Every LF ends a line, and every CR that no LF follows: one at the end of a piece counts now, and an LF
    // that starts the next piece takes that count back.
    if (this.after_cr && bytes[0] === 10) this.total--;
    for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) this.total++;
    for (let at = bytes.indexOf(13); at >= 0; at = bytes.indexOf(13, at + 1)) {
      if (bytes[at + 1] !== 10) this.total++;
    }
    const last = bytes[bytes.length - 1];
    this.after_cr = last === 13;
    this.open_line = last !== 10 && last !== 13;
  }
  count_text(text) {
    if (text.length === 0) return;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 10) {
        if (!(i === 0 && this.after_cr) && !(i > 0 && text.charCodeAt(i - 1) === 13)) this.total++;
      } else if (c === 13) {
        this.total++;
      }
    }
    const last = text.charCodeAt(text.length - 1);
    this.after_cr = last === 13;
    this.open_line = last !== 10 && last !== 13;
  }
}

// The first `lines` lines of a byte stream, at most `limit` bytes of them, kept as they pass.
export class first_lines_kept {
  constructor(lines, limit) {
    this.lines_left = lines;
    this.room = limit;
    this.parts = [];
    this.size = 0;
    this.line_ends = 0; // LFs among the kept bytes
  }
  get full() {
    return this.lines_left === 0 || this.room === 0;
  }
  push(bytes) {
    if (this.full) return;
    const window = bytes.subarray(0, Math.min(bytes.length, this.room));
    let end = window.length;
    for (let at = window.indexOf(10); at >= 0 && this.lines_left > 0; at = window.indexOf(10, at + 1)) {
      this.line_ends++;
      if (--this.lines_left === 0) end = at + 1;
    }
    this.parts.push(window.slice(0, end));
    this.size += end;
    this.room -= end;
  }
  // The kept bytes, cut to `size` at most.
  bytes(size = this.size) {
    const joined = new Uint8Array(Math.min(size, this.size));
    let at = 0;
    for (const part of this.parts) {
      if (at >= joined.length) break;
      const taken = part.subarray(0, joined.length - at);
      joined.set(taken, at);
      at += taken.length;
    }
    return joined;
  }
}

// What the page shows of an output file whose bytes arrive in order: the echo of the input is its first
// `echo_lines()` lines (asked when the first byte arrives, when the input has been read whole), the rest is
// the result section, whose facts are the lines of each block after its head line.
export class output_summary {
  constructor(echo_lines, drawn_lines, drawn_bytes) {
    this.echo_lines = echo_lines;
    this.drawn_lines = drawn_lines;
    this.size = 0;
    this.last_byte = -1;
    this.split = null; // where the result section starts, once the echo's last line end has passed
    this.echo_ends = 0; // LFs before the split
    this.head = new first_lines_kept(drawn_lines, drawn_bytes);
    this.result_head = new first_lines_kept(drawn_lines, drawn_bytes);
    this.result_ends = 0;
    this.facts = 0;
    this.at_block_head = true;
    this.line_length = 0;
    this.line_first = 0;
  }
  push(bytes) {
    if (bytes.length === 0) return;
    if (typeof this.echo_lines === "function") this.echo_lines = this.echo_lines();
    this.head.push(bytes);
    let from = 0;
    if (this.split === null) {
      if (this.echo_lines === 0) {
        this.split = 0;
      } else {
        let at = -1;
        while (this.echo_ends < this.echo_lines && (at = bytes.indexOf(10, at + 1)) >= 0) this.echo_ends++;
        if (this.echo_ends === this.echo_lines) {
          from = at + 1;
          this.split = this.size + from;
        } else {
          from = bytes.length;
        }
      }
    }
    if (from < bytes.length) this.push_result(from === 0 ? bytes : bytes.subarray(from));
    this.size += bytes.length;
    this.last_byte = bytes[bytes.length - 1];
  }
  push_result(bytes) {
    this.result_head.push(bytes);
    let start = 0;
    for (;;) {
      const at = bytes.indexOf(10, start);
      const end = at < 0 ? bytes.length : at;
      if (end > start) {
        if (this.line_length === 0) this.line_first = bytes[start];
        this.line_length += end - start;
      }
      if (at < 0) return;
      this.result_ends++;
      this.end_line();
      start = at + 1;
    }
  }
  end_line() {
    const empty = this.line_length === 0 || (this.line_length === 1 && this.line_first === 13);
    if (empty) this.at_block_head = true;
    else if (this.at_block_head) this.at_block_head = false;
    else this.facts++;
    this.line_length = 0;
  }
  // The two parts for a run that ended with `exit_code` (only a completed run has a result section): for
  // each, its first lines as bytes, how many lines it has and how many of them the bytes leave out.
  finish(exit_code) {
    if (this.line_length > 0) this.end_line();
    const open_end = this.size > 0 && this.last_byte !== 10 ? 1 : 0;
    const completed = exit_code === 0 && this.split !== null;
    const echo_size = completed ? this.split : this.size;
    const echo_lines = completed ? this.echo_ends : this.echo_ends + this.result_ends + open_end;
    const echo_bytes = this.head.bytes(echo_size);
    let drawn_ends = 0;
    for (let at = echo_bytes.indexOf(10); at >= 0; at = echo_bytes.indexOf(10, at + 1)) drawn_ends++;
    const echo = { bytes: echo_bytes, lines: echo_lines,
                   rest: echo_bytes.length < echo_size ? echo_lines - drawn_ends : 0 };
    if (!completed) return { echo, result: { bytes: new Uint8Array(0), lines: 0, rest: 0 }, facts: 0 };
    const result_size = this.size - this.split;
    const result_lines = this.result_ends + (result_size > 0 ? open_end : 0);
    const result_bytes = this.result_head.bytes();
    const result_rest = result_bytes.length < result_size ? result_lines - this.result_head.line_ends : 0;
    const result = { bytes: result_bytes, lines: result_lines, rest: result_rest };
    return { echo, result, facts: this.facts };
  }
}
