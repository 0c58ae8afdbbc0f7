// window.ruleval.run({ args, files, locale }): runs the program once, in a Web Worker, on a fresh instance
// over a fresh in-memory working directory, and resolves to { exitCode, stdout, files } (plus the evaluation
// order for the picture and the time the run took inside the worker).
"use strict";

(function () {
  const text_of = (id) => document.getElementById(id).textContent;

  function decode_base64(text) {
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  const worker_url = URL.createObjectURL(
    new Blob([text_of("ruleval-glue"), "\n", text_of("ruleval-worker")], { type: "text/javascript" }));
  const compiled = WebAssembly.compile(decode_base64(text_of("ruleval-wasm")));

  let worker = null;
  let next_id = 1;
  const pending = new Map();

  function start_worker(module) {
    worker = new Worker(worker_url);
    worker.onmessage = (event) => {
      const { id, result, error } = event.data;
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      if (error !== undefined) waiting.reject(new Error(error));
      else waiting.resolve(result);
    };
    worker.onerror = (event) => {
      for (const waiting of pending.values()) waiting.reject(new Error(event.message || "the worker failed"));
      pending.clear();
      worker = null;
    };
    worker.postMessage({ type: "module", module });
  }

  const encoder = new TextEncoder();
  function as_bytes(value) {
    if (value instanceof Uint8Array) return value.slice();
    if (typeof value === "string") return encoder.encode(value);
    if (value instanceof ArrayBuffer) return new Uint8Array(value.slice(0));
    throw new TypeError("a file's content must be a Uint8Array or a string");
  }

  async function run(options = {}) {
    const args = options.args === undefined ? ["input.txt", "out.txt"] : options.args.map(String);
    const locale = options.locale === undefined ? "C" : String(options.locale);
    const files = {};
    const transfer = [];
    for (const [name, content] of Object.entries(options.files || {})) {
      files[name] = as_bytes(content);
      transfer.push(files[name].buffer);
    }
    const module = await compiled;
    if (worker === null) start_worker(module);
    const id = next_id++;
    const answer = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
    worker.postMessage({ type: "run", id, request: { args, files, locale } }, transfer);
    return answer;
  }

  window.ruleval = { run, ready: compiled.then(() => true) };
})();
