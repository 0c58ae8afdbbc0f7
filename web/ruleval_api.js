// window.ruleval.run({ args, files, locale, explain }): runs the program once, in a Web Worker, on a fresh
// instance over a fresh in-memory working directory, and resolves to { exitCode, stdout, files } (plus the
// program's `reading` of the rules and its `schedule`, as flat arrays (see the program's platform interface),
// the time the run took inside the worker, and with explain, where
// each fact of the result section came from and what each rule's body items left). It never throws: options
// that make no sense reject the promise, before anything runs, with a TypeError or RangeError naming the
// option.

import { ruleval_origins_list } from "./origins_list.js";
import { ruleval_origins_trace } from "./origins_trace.js";

// The page's own runs (page_runs.js) start workers of the same program: `url` is the worker's script, the
// glue and the worker's bundle, and `module` a promise of the compiled program.
export let worker_parts = null;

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
      else waiting.resolve(waiting.explain ? explained(result) : without_origins(result));
    };
    worker.onerror = (event) => {
      for (const waiting of pending.values()) waiting.reject(new Error(event.message || "the worker failed"));
      pending.clear();
      worker = null;
    };
    worker.postMessage({ type: "module", module });
  }

  function without_origins(result) {
    delete result.origins;
    return result;
  }

  // The result of an explained run, its origins trace (flat arrays, see the program's platform interface)
  // turned into what run() promises: `origins`, indexed by output line (1-based) like an array, with an entry
  // for each line of the result section that shows a fact, { input: L } for a fact of input line L, or
  // { rule: R, from: [...] } for a fact that the rule on input line R derived from the facts in `from`, each
  // { input: L } or { line: N }, N the first output line that shows it; and `rule_counts`, per evaluated
  // rule in evaluation order { rule: R, items: [{ candidates, partial_results, facts, taken_by }] }, per body
  // item the candidates of a relation atom after the filters (null for a comparison), the partial results
  // after it, the distinct facts among its candidates, and the body position of the earlier atom of its
  // relation that took every entry of it (else null). Both are made only when read: `origins` entry by entry
  // (web/origins_list.js), `rule_counts` whole on its first read.
  function explained(result) {
    const trace = result.origins ? ruleval_origins_trace.reader(result.origins) : null;
    result.origins = trace ? origins_of(trace) : [];
    let counts = null;
    Object.defineProperty(result, "rule_counts", {
      configurable: true, enumerable: true,
      get() {
        if (counts === null) counts = trace ? trace.rule_counts() : [];
        return counts;
      },
      set(value) {
        counts = value;
      },
    });
    return result;
  }
  // The lines of the result section hold the entries; the list is as long as an array of the entries would
  // be: one past the last line that shows a fact.
  function origins_of(trace) {
    const first = trace.first_line;
    let length = first + trace.line_count;
    while (length > first && trace.at(length - 1) === undefined) length--;
    return ruleval_origins_list.lazy({ at: trace.at, first, length: length > first ? length : 0 });
  }

  const encoder = new TextEncoder();
  const OPTION_NAMES = ["args", "files", "locale", "explain"];

  function option_error(option, text) {
    return new TypeError(`ruleval.run: option "${option}" ${text}`);
  }

  // What a value is, for a message: "null", "a number", "an array", "a Map", "a Uint16Array".
  function describe(value) {
    if (value === null) return "null";
    if (value === undefined) return "undefined";
    if (Array.isArray(value)) return "an array";
    let kind = typeof value;
    if (kind === "object" || kind === "function") {
      kind = Object.prototype.toString.call(value).slice(8, -1);
      if (kind === "Object") kind = "object";
    }
    return /^[aeioAEIO]/.test(kind) ? `an ${kind}` : `a ${kind}`; // "a Uint8Array", "an Int8Array"
  }

  // An object literal (or one made with Object.create(null)), of this page or of another frame.
  function is_plain_object(value) {
    if (value === null || typeof value !== "object") return false;
    const prototype = Object.getPrototypeOf(value);
    return prototype === null || Object.getPrototypeOf(prototype) === null;
  }

  function edit_distance(a, b) {
    let row = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; i++) {
      const next = [i];
      for (let j = 1; j <= b.length; j++) {
        next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
      }
      row = next;
    }
    return row[b.length];
  }

  function unknown_option_error(key) {
    let closest = null;
    let best = 3; // a name within two edits is suggested
    for (const known of OPTION_NAMES) {
      const distance = edit_distance(key.toLowerCase(), known);
      if (distance < best) {
        best = distance;
        closest = known;
      }
    }
    const hint = closest === null ? "" : ` (did you mean "${closest}"?)`;
    return new TypeError(`ruleval.run: unknown option "${key}"${hint}; the options are args, files, ` +
                         "locale and explain");
  }

  // The names that the program compares by bytes: "C", "POSIX" and every "C.<codeset>" such as "C.UTF-8".
  const names_byte_order = (name) => name === "C" || name === "POSIX" || name.startsWith("C.");
  // A POSIX locale name ("hu_HU.UTF-8@euro") as the language tag ("hu-HU") that the program asks
  // Intl.Collator for; a tag stays as it is.
  const language_tag = (name) => name.split(/[.@]/)[0].replace(/_/g, "-");

  function checked_locale(locale) {
    if (typeof locale !== "string") {
      throw option_error("locale", `must be a string such as "C" or "hu-HU", not ${describe(locale)}`);
    }
    if (names_byte_order(locale)) return locale;
    let supported = [];
    try {
      supported = Intl.Collator.supportedLocalesOf([language_tag(locale)]);
    } catch (error) {
      // Not a well-formed language tag, so no locale at all.
    }
    if (supported.length > 0) return locale;
    throw new RangeError(`ruleval.run: option "locale": ${JSON.stringify(locale)} is not "C" and not a ` +
                         "locale that this browser's Intl.Collator supports");
  }

  function checked_args(args) {
    if (!Array.isArray(args)) {
      throw option_error("args", `must be an array of strings, not ${describe(args)}`);
    }
    const copy = Array.from(args);
    copy.forEach((arg, i) => {
      if (typeof arg !== "string") {
        throw option_error("args", `must be an array of strings, but args[${i}] is ${describe(arg)}`);
      }
    });
    return copy;
  }

  // The files as name to bytes of their own, to hand to the worker: a string as UTF-8, bytes copied.
  function checked_files(files) {
    if (!is_plain_object(files)) {
      throw option_error("files", `must be a plain object of file name to content, not ${describe(files)}`);
    }
    const bytes = {};
    for (const [name, content] of Object.entries(files)) {
      if (typeof content === "string") {
        bytes[name] = encoder.encode(content);
      } else if (content instanceof Uint8Array) {
        bytes[name] = content.slice();
      } else if (content instanceof ArrayBuffer) {
        bytes[name] = new Uint8Array(content.slice(0));
      } else {
        throw new TypeError(`ruleval.run: option "files": file ${JSON.stringify(name)} must be a string, a ` +
                            `Uint8Array or an ArrayBuffer, not ${describe(content)}`);
      }
    }
    return bytes;
  }

  // The run's request from `options`, each read once; throws for the first option that makes no sense. An
  // option set to undefined counts as not given.
  function request_of(options) {
    if (!is_plain_object(options)) {
      throw new TypeError(`ruleval.run: options must be a plain object, not ${describe(options)}`);
    }
    for (const key of Object.keys(options)) {
      if (!OPTION_NAMES.includes(key)) throw unknown_option_error(key);
    }
    const { args, files, locale, explain } = options;
    const request = {
      args: args === undefined ? ["input.txt", "out.txt"] : checked_args(args),
      files: files === undefined ? {} : checked_files(files),
      locale: locale === undefined ? "C" : checked_locale(locale),
    };
    if (explain !== undefined && typeof explain !== "boolean") {
      throw option_error("explain", `must be true or false, not ${describe(explain)}`);
    }
    request.explain = explain === true;
    return request;
  }

  async function run(options = {}) {
    const request = request_of(options);
    const transfer = Object.values(request.files).map((bytes) => bytes.buffer);
    const module = await compiled;
    if (worker === null) start_worker(module);
    const id = next_id++;
    const answer =
      new Promise((resolve, reject) => pending.set(id, { resolve, reject, explain: request.explain }));
    worker.postMessage({ type: "run", id, request }, transfer);
    return answer;
  }

  window.ruleval = { run, ready: compiled.then(() => true) };
  worker_parts = Object.freeze({ url: worker_url, module: compiled });
})();
