// The keeper of a page run's output, a worker beside the one that runs the program: the run worker hands it
// each whole piece of the output file as soon as it is written, and it scans and stores them meanwhile, so
// that none of that waits in the run itself. Once the program has ended it answers the run worker with what
// the page shows of the output, and then the page with the output file as one Blob.

import { each_piece_of, line_counter, output_summary } from "./run_scan.js";

const BLOB_PART = 4 << 20;

// Keeps the output of one run, told through `port` ({ piece } for the output's next whole piece, { end: {
// exit_code, size, last } } once the program has ended, `size` being null where it wrote no output); `setup`
// is { input: Blob, drawn_lines, drawn_bytes }. Answers { output: whether there is one, summary,
// input_lines } through `port`, then { output: its Blob or null } to the page.
export function keep_output(setup, port) {
  const { input } = setup;
  // Where the echo of the input ends in the output: the input's lines, counted from the Blob when the first
  // piece of output arrives (the program has read its input by then, so that the two reads of the file
  // never run side by side).
  const input_lines = () => {
    const lines = new line_counter();
    try {
      each_piece_of(input, (bytes) => lines.push(bytes));
    } catch (error) {
      // The file can no longer be read: the program says so, and the lines read so far are all there is.
    }
    return lines.finish();
  };
  const summary = new output_summary(input_lines, setup.drawn_lines, setup.drawn_bytes);
  // The pieces become Blob parts of BLOB_PART bytes, one in a task of its own (a message to itself: timers
  // that follow one another are held back by the browser), so that the scan of each piece as it arrives,
  // and the answer at the end, wait for one such part at most.
  const parts = [];
  const waiting = [];
  const next_part = new MessageChannel();
  let scheduled = false;
  let finished = false; // the output is whole: its Blob goes to the page once every part is made
  const make_parts = () => {
    if (waiting.length > 0) {
      parts.push(new Blob([waiting[0].subarray(0, BLOB_PART)]));
      if (waiting[0].length > BLOB_PART) waiting[0] = waiting[0].subarray(BLOB_PART);
      else waiting.shift();
    }
    if (waiting.length > 0) {
      next_part.port2.postMessage(null);
      return;
    }
    scheduled = false;
    if (finished) {
      next_part.port1.close();
      self.postMessage({ output: new Blob(parts, { type: "text/plain" }) });
    }
  };
  next_part.port1.onmessage = make_parts;
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    next_part.port2.postMessage(null);
  };
  port.onmessage = ({ data }) => {
    if (data.piece) {
      summary.push(data.piece);
      waiting.push(data.piece);
      schedule();
    } else if (data.end) {
      const { exit_code, size, last } = data.end;
      if (size !== null) summary.push(last);
      // The input's lines, for the page's banner, counted now where no output byte asked for them.
      const lines = typeof summary.echo_lines === "number" ? summary.echo_lines : input_lines();
      if (size === null) {
        next_part.port1.close();
        port.postMessage({ output: false, summary: null, input_lines: lines });
        self.postMessage({ output: null });
      } else {
        const taken = summary.finish(exit_code);
        port.postMessage({ output: true, summary: taken, input_lines: lines },
                         [taken.echo.bytes.buffer, taken.result.bytes.buffer]);
        waiting.push(last);
        finished = true;
        schedule();
      }
      port.close();
    }
  };
}
