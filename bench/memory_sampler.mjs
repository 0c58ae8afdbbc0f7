// The memory of a process and all its descendants, and a sampler of its peak that runs in a thread of its
// own: reading a large browser's memory maps takes tens of milliseconds, which on the bench's own thread
// would hold back the puppeteer calls that drive the page and so lengthen what it times.
import { readFileSync, readdirSync } from "node:fs";
import { Worker, parentPort, workerData } from "node:worker_threads";

// The memory (KiB) of `pid` and all its descendants: the sum of their RSS, which counts a page shared by
// several processes once in each, and the sum of their PSS, which shares such a page out among them, so that
// it adds up to the memory the processes hold together.
export function tree_memory(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // It ended meanwhile.
    }
  }
  const total = { rss: 0, pss: 0 };
  const stack = [pid];
  while (stack.length > 0) {
    const at = stack.pop();
    try {
      const rollup = readFileSync(`/proc/${at}/smaps_rollup`, "utf8");
      total.rss += Number((/^Rss:\s+(\d+)/m.exec(rollup) || [0, 0])[1]);
      total.pss += Number((/^Pss:\s+(\d+)/m.exec(rollup) || [0, 0])[1]);
    } catch {
      continue;
    }
    stack.push(...(children.get(at) || []));
  }
  return total;
}

export const higher = (a, b) => ({ rss: Math.max(a.rss, b.rss), pss: Math.max(a.pss, b.pss) });

// Samples `pid`'s tree every `every_ms` milliseconds (after each sample ends) in a worker thread, from
// `start` on; stop() resolves to the highest of the samples and one taken at that moment.
export function sample_peak(pid, start, every_ms = 20) {
  const worker = new Worker(new URL(import.meta.url), { workerData: { pid, start, every_ms } });
  return {
    stop: () => new Promise((resolve, reject) => {
      worker.once("message", (peak) => worker.terminate().then(() => resolve(peak)));
      worker.once("error", reject);
      worker.postMessage("stop");
    }),
  };
}

if (parentPort && workerData && workerData.pid) {
  let peak = workerData.start;
  let timer = null;
  const sample = () => {
    peak = higher(peak, tree_memory(workerData.pid));
    timer = setTimeout(sample, workerData.every_ms);
  };
  parentPort.on("message", () => {
    clearTimeout(timer);
    parentPort.postMessage(higher(peak, tree_memory(workerData.pid)));
  });
  sample();
}
