// The keeper of a page run's output, a worker beside the one that runs the program: it counts the input's
// lines while the program reads the input, and the run worker hands it each whole piece of the output file as
// soon as it is written, which it scans and stores meanwhile, so that none of that waits in the run itself.
// At the end it answers with the output as one Blob and what the page shows of it. Runs after run_scan.js and
// page_run_worker.js.
"use strict";

// Keeps the output of one run, told through `port` ({ piece } for the output's next whole piece, { end: {
// exit_code, size, last } } once the program has ended, `size` being null where it wrote no output); `setup`
// is { input: Blob, drawn_lines, drawn_bytes }.
function keep_output(setup, port) {
  const { input } = setup;
  // Where the echo of the input ends in the output: the input's lines, counted from the Blob while the
  // program reads it.
  const lines = new line_counter();
  try {
    each_piece_of(input, (bytes) => lines.push(bytes));
  } catch (error) {
    // The file can no longer be read: the program says so, and the lines read so far are all there is.
  }
  const summary = new output_summary(lines.finish(), setup.drawn_lines, setup.drawn_bytes);
  // The pieces become Blob parts in tasks of their own, so that the scan of each piece as it arrives, and the
  // answer at the end, never wait for them.
  const parts = [];
  const waiting = [];
  let scheduled = false;
  let finished = false; // the output is whole: its Blob goes to the page once every part is made
  const make_parts = () => {
    if (waiting.length > 0) parts.push(new Blob([waiting.shift()]));
    if (waiting.length > 0) {
      setTimeout(make_parts, 0);
      return;
    }
    scheduled = false;
    if (finished) self.postMessage({ output: new Blob(parts, { type: "text/plain" }) });
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(make_parts, 0);
  };
  port.onmessage = ({ data }) => {
    if (data.piece) {
      summary.push(data.piece);
      waiting.push(data.piece);
      schedule();
    } else if (data.end) {
      const { exit_code, size, last } = data.end;
      if (size === null) {
        port.postMessage({ output: false, summary: null });
        self.postMessage({ output: null });
      } else {
        summary.push(last);
        const taken = summary.finish(exit_code);
        port.postMessage({ output: true, summary: taken },
                         [taken.echo.bytes.buffer, taken.result.bytes.buffer]);
        waiting.push(last);
        finished = true;
        schedule();
      }
      port.close();
    }
  };
}
