// The page's own runs, beside window.ruleval.run: the input goes to the worker as a Blob (an opened File is
// never read on the page's thread), the output comes back as a Blob with what the page draws of it, and
// progress arrives while the run goes on. Each run has a worker of its own, ended when the run ends, so
// that its memory goes with it; cancel() ends it at once. Runs after ruleval_api.js.
"use strict";

const ruleval_page_runs = (() => {
  let next_id = 1;
  let current = null; // { worker, reject } of the run going on
  let spare = null; // a worker started ahead, with the module, so that a run or count need not wait for one

  let module = null;
  function start_worker() {
    const worker = new Worker(window.ruleval_worker_parts.url);
    worker.postMessage({ type: "module", module });
    return worker;
  }
  async function take_worker() {
    module = await window.ruleval_worker_parts.module;
    const worker = spare || start_worker();
    spare = start_worker();
    return worker;
  }

  // Starts a worker for one message and resolves to its answer; `on_progress` sees its progress messages.
  async function one_message(message, on_progress = () => {}) {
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
    worker.postMessage({ ...message, id });
    return { worker, answer, reject: (error) => settle.reject(error) };
  }

  // Runs the program on `request` ({ input: Blob, input_name, output_name, args, locale, drawn_lines,
  // drawn_bytes }); resolves to { exitCode, stdout, order, elapsedMs, sizes, output, summary }, and rejects
  // with an error whose `cancelled` is true when cancel() ended it.
  async function run(request, on_progress) {
    const started = one_message({ type: "page_run", ...request }, on_progress);
    current = started;
    const { worker, answer, reject } = await started;
    current = { worker, reject };
    try {
      return await answer;
    } finally {
      if (current && current.worker === worker) current = null;
    }
  }

  // Ends the run going on, if any, at once.
  async function cancel() {
    if (!current) return;
    const { worker, reject } = await current;
    current = null;
    worker.terminate();
    const error = new Error("cancelled");
    error.cancelled = true;
    reject(error);
  }

  // How many lines `blob` has (CR, LF or CR LF end one), counted in a worker.
  async function count_lines(blob) {
    return (await one_message({ type: "count_lines", input: blob })).answer;
  }

  // The first worker starts with the page.
  window.ruleval_worker_parts.module.then((compiled) => {
    module = compiled;
    if (!spare) spare = start_worker();
  });

  return Object.freeze({ run, cancel, count_lines });
})();
