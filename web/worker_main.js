// The worker, as the page starts it from a Blob after the Emscripten glue: it takes the compiled module once,
// then answers window.ruleval.run's runs (worker.js) and the page's own messages (page_run_worker.js).

import { answer_page_message } from "./page_run_worker.js";
import { run_once, use_module } from "./worker.js";

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === "module") {
    use_module(message.module);
    return;
  }
  if (answer_page_message(message)) return;
  try {
    const result = await run_once(message.request);
    const transfer = [result.stdout.buffer, result.stderr.buffer];
    for (const bytes of Object.values(result.files)) transfer.push(bytes.buffer);
    // The arrays of the origins, the reading and the schedule are handed over, not copied (a buffer that
    // several share, once).
    const buffers = new Set();
    for (const arrays of [result.origins, result.reading, result.schedule]) {
      if (!arrays) continue;
      for (const array of Object.values(arrays)) if (ArrayBuffer.isView(array)) buffers.add(array.buffer);
    }
    transfer.push(...buffers);
    self.postMessage({ id: message.id, result }, transfer);
  } catch (error) {
    self.postMessage({ id: message.id, error: String(error && error.stack ? error.stack : error) });
  }
};
