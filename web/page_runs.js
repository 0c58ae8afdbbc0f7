// The page's own runs, beside window.ruleval.run: the input goes to the worker as a Blob (an opened File is
// never read on the page's thread), what the page draws of the output comes back with the result and the
// output itself as a Blob soon after, and progress arrives while the run goes on. Each run has a worker of
// its own, ended when the run ends, and a second one that keeps its output (output_keeper.js), ended once it
// has made the output's Blob, so that their memory goes with them; cancel() ends them at once.

import { worker_parts } from "./ruleval_api.js";

export const ruleval_page_runs = (() => {
  let next_id = 1;
  let current = null; // { worker, reject } of the run going on
  let spare = null; // a worker started ahead, with the module, so that a run or count need not wait for one
  let spare_keeper = null; // and one to keep an output

  let module = null;
  const new_worker = () => new Worker(worker_parts.url);
  function start_worker() {
    const worker = new_worker();
    worker.postMessage({ type: "module", module });
    return worker;
  }
  async function take_worker() {
    module = await worker_parts.module;
    const worker = spare || start_worker();
    spare = start_worker();
    return worker;
  }
  function take_keeper() {
    const keeper = spare_keeper || new_worker();
    spare_keeper = new_worker();
    return keeper;
  }

  // Starts a worker for one message and resolves to its answer; `on_progress` sees its progress messages.
  async function one_message(message, on_progress = () => {}, transfer = []) {
    const worker = await take_worker();
    const id = next_id++;
    let settle = null;
    const answer = new Promise((resolve, reject) => {
      settle = { resolve, reject };
      worker.onmessage = (event) => {
        const data = event.data;
        if (data.id !== id) return;
        if (data.progress) {
          on_progress(data.progress);
          return;
        }
        worker.terminate();
        if (data.error !== undefined) reject(new Error(data.error));
        else resolve(data.result);
      };
      worker.onerror = (event) => {
        worker.terminate();
        reject(new Error(event.message || "the worker failed"));
      };
    });
    worker.postMessage({ ...message, id }, transfer);
    return { worker, answer, reject: (error) => settle.reject(error) };
  }

  // Ends the worker of a message started by one_message at once; its answer rejects as cancelled.
  function end_message({ worker, reject }) {
    worker.terminate();
    const error = new Error("cancelled");
    error.cancelled = true;
    reject(error);
  }

  // Runs the program on `request` ({ input: Blob, input_name, output_name, args, locale, drawn_lines,
  // drawn_bytes }); resolves to { exitCode, stdout, order, elapsedMs, sizes, output, summary, input_lines },
  // and rejects with an error whose `cancelled` is true when cancel() ended it. The result is there as soon
  // as the program has ended and its output has been scanned; `output` (null where the program wrote none)
  // is a promise of the output file's Blob, which the run's keeper finishes after that.
  async function run(request, on_progress) {
    end_counting();
    const keeper = take_keeper();
    let kept = null;
    const output = new Promise((resolve, reject) => {
      kept = { resolve, reject };
      keeper.onmessage = ({ data }) => resolve(data.output);
      keeper.onerror = (event) => reject(new Error(event.message || "the worker failed"));
    });
    output.then(() => keeper.terminate(), () => keeper.terminate());
    const channel = new MessageChannel();
    const setup = { type: "keep_output", port: channel.port2, input: request.input,
                    drawn_lines: request.drawn_lines, drawn_bytes: request.drawn_bytes };
    keeper.postMessage(setup, [channel.port2]);
    const started = one_message({ type: "page_run", ...request, keeper: channel.port1 }, on_progress,
                                [channel.port1]);
    current = started;
    const { worker, answer, reject } = await started;
    current = { worker, reject };
    try {
      const result = await answer;
      if (!result.output) kept.resolve(null);
      result.output = result.output ? output : null;
      return result;
    } catch (error) {
      kept.reject(error);
      throw error;
    } finally {
      if (current && current.worker === worker) current = null;
    }
  }

  // Ends the run going on, if any, at once.
  async function cancel() {
    if (!current) return;
    const started = await current;
    current = null;
    end_message(started);
  }

  // How many lines `blob` has (CR, LF or CR LF end one), counted in a worker; a run that starts meanwhile
  // ends the count (it rejects as cancelled), since the run reads the file and counts its lines too.
  let counting = null; // { worker, reject } of the count going on
  async function count_lines(blob) {
    const started = await one_message({ type: "count_lines", input: blob });
    counting = started;
    try {
      return await started.answer;
    } finally {
      if (counting === started) counting = null;
    }
  }
  function end_counting() {
    if (!counting) return;
    end_message(counting);
    counting = null;
  }

  // The first worker starts with the page.
  worker_parts.module.then((compiled) => {
    module = compiled;
    if (!spare) spare = start_worker();
    if (!spare_keeper) spare_keeper = new_worker();
  });

  // A small run as the page opens, in a worker of its own. The browser compiles a function of the program
  // for speed only after it has run a while, and a call already running keeps the code it started with: the
  // loops of a large first run would spend their whole time in the first, slower code (most of a second more
  // for ten million facts). Every worker shares the compiled module, so later runs start with the fast code.
  // Resolves once it is done, failed or not.
  const warmed = worker_parts.module.then(() => new Promise((done) => {
    const worker = start_worker();
    worker.onmessage = worker.onerror = () => {
      worker.terminate();
      done();
    };
    worker.postMessage({ type: "warm_up", id: 0 });
  }));

  return Object.freeze({ run, cancel, count_lines, warmed });
})();
