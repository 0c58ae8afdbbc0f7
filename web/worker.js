// One run of the program in the worker: a fresh instance per run, over a fresh in-memory working directory.
// The Emscripten glue, which stands before the worker's bundle in the same worker, defines create_ruleval.

export const WORK_DIRECTORY = "/work";
let compiled_module = null;

// The compiled WebAssembly module that every instance is made from, sent once by the page.
export function use_module(module) {
  compiled_module = module;
}

// A growing byte buffer for the console, which arrives one byte at a time.
class byte_sink {
  constructor() {
    this.bytes = new Uint8Array(4096);
    this.size = 0;
  }
  push(byte) {
    if (this.size === this.bytes.length) {
      const larger = new Uint8Array(this.bytes.length * 2);
      larger.set(this.bytes);
      this.bytes = larger;
    }
    this.bytes[this.size++] = byte;
  }
  take() {
    return this.bytes.slice(0, this.size);
  }
}

function make_parent_directories(FS, path) {
  const parts = path.split("/").slice(0, -1);
  let at = "";
  for (const part of parts) {
    if (part === "") continue;
    at = at === "" ? part : at + "/" + part;
    try {
      FS.mkdir(at);
    } catch (e) {
      // It exists already.
    }
  }
}

// Every regular file below `directory`, by its path relative to the working directory.
function collect_files(FS, directory, prefix, into) {
  for (const name of FS.readdir(directory)) {
    if (name === "." || name === "..") continue;
    const path = directory + "/" + name;
    const stat = FS.lstat(path);
    if (FS.isDir(stat.mode)) {
      collect_files(FS, path, prefix + name + "/", into);
    } else if (FS.isFile(stat.mode)) {
      into[prefix + name] = FS.readFile(path);
    }
  }
}

// `extra` (for the page's own runs): prepare(Module) sets up the file system after the request's files,
// hooks are more options of the instance, and collect(FS, files) takes the files in place of their bytes.
export async function run_once(request, extra = {}) {
  const stdout = new byte_sink();
  const stderr = new byte_sink();
  let reading = null;
  let schedule = null;
  let origins = null;
  let exit_code = null;
  const instance = await self.create_ruleval({
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled_module, imports).then((made) => receive(made));
      return {};
    },
    preRun: [
      (Module) => {
        const FS = Module.FS;
        // Files grow by doubling: the file system's own growth by an eighth above 1 MiB copies a large
        // output file dozens of times.
        const MEMFS = FS.filesystems.MEMFS;
        MEMFS.expandFileStorage = (node, wanted) => {
          const capacity = node.contents ? node.contents.length : 0;
          if (capacity >= wanted) return;
          const grown = new Uint8Array(Math.max(wanted, capacity * 2, 256));
          if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes));
          node.contents = grown;
        };
        FS.init(null, (byte) => stdout.push(byte), (byte) => stderr.push(byte));
        FS.mkdir(WORK_DIRECTORY);
        FS.chdir(WORK_DIRECTORY);
        for (const [name, bytes] of Object.entries(request.files)) {
          make_parent_directories(FS, name);
          FS.writeFile(name, bytes);
        }
        Module.ENV.LC_ALL = request.locale;
        if (extra.prepare) extra.prepare(Module);
      },
    ],
    // The program's reading of the rules and its schedule, beside the console text (flat arrays, see the
    // program's platform interface); each is left out where the run ended before it.
    onReading(arrays) {
      reading = arrays;
    },
    onSchedule(arrays) {
      schedule = arrays;
    },
    // Only a run that asks for explanations gets them: the program traces origins only where this is set.
    onOrigins: request.explain ? (arrays) => (origins = arrays) : undefined,
    onExit(code) {
      exit_code = code;
    },
    print() {},
    printErr() {},
    ...extra.hooks,
  });
  const started = performance.now();
  const returned = instance.callMain(request.args);
  const elapsed = performance.now() - started;
  if (exit_code === null) exit_code = returned;
  const files = {};
  if (extra.collect) extra.collect(instance.FS, files);
  else collect_files(instance.FS, WORK_DIRECTORY, "", files);
  return { exitCode: exit_code, stdout: stdout.take(), stderr: stderr.take(), files, reading, schedule,
           origins, elapsedMs: elapsed };
}
