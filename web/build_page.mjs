// Assembles the page into one self-contained index.html: the style, the Emscripten glue and the worker as
// text for a Blob worker, the WebAssembly module in base64, the examples, the code editor bundled from
// editor/editor.js with the packages that --modules holds (installed from package-lock.json by the build),
// and the page's scripts.
//
// node build_page.mjs --glue ruleval.js --wasm ruleval.wasm --web DIR --modules DIR/node_modules
//                     --out index.html [EXAMPLE.txt ...]
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, dirname, join } from "node:path";

const options = { examples: [] };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  if (argv[i].startsWith("--")) options[argv[i].slice(2)] = argv[++i];
  else options.examples.push(argv[i]);
}
for (const needed of ["glue", "wasm", "web", "modules", "out"]) {
  if (!options[needed]) {
    console.error(`build_page.mjs: --${needed} missing`);
    process.exit(2);
  }
}

// Text that goes inside a <script> element must not end it or open an HTML comment there.
function script_text(text, what) {
  if (/<\/script|<!--/i.test(text)) {
    console.error(`build_page.mjs: ${what} holds "</script" or "<!--" and cannot be inlined`);
    process.exit(1);
  }
  return text;
}

const web = options.web;
const examples = {};
for (const path of [...options.examples].sort()) {
  examples[basename(path)] = readFileSync(path, "latin1");
}
// Example bytes travel as Latin-1 code units, one per byte, so that any byte survives; "<" is escaped so
// that no text can close the element.
const examples_json = JSON.stringify(examples).replace(/</g, "\\u003c");

// One script for the editor and the packages it imports, minified; nothing is written to disk.
async function editor_bundle() {
  const esbuild = createRequire(join(options.modules, "..", "package.json"))("esbuild");
  const built = await esbuild.build({
    entryPoints: [join(web, "editor", "editor.js")], bundle: true, format: "iife", minify: true,
    nodePaths: [options.modules], write: false, logLevel: "error",
  });
  return built.outputFiles[0].text;
}

let page = readFileSync(join(web, "index.html"), "utf8");
const parts = {
  "/*STYLE*/": readFileSync(join(web, "style.css"), "utf8"),
  "/*GLUE*/": script_text(readFileSync(options.glue, "utf8"), "the glue"),
  "/*WORKER*/": script_text(["run_scan.js", "explain.js", "worker.js", "page_run_worker.js", "output_keeper.js"]
    .map((name) => readFileSync(join(web, name), "utf8")).join("\n"), "the worker's scripts"),
  "/*WASM*/": readFileSync(options.wasm).toString("base64"),
  "/*EXAMPLES*/": examples_json,
  "/*EDITOR*/": script_text(await editor_bundle(), "the editor's bundle"),
  "/*TRACE*/": script_text(["origins_trace.js", "origins_list.js"]
    .map((name) => readFileSync(join(web, name), "utf8")).join("\n"), "the origins' scripts"),
  "/*API*/": script_text(readFileSync(join(web, "ruleval_api.js"), "utf8"), "ruleval_api.js"),
  "/*PAGE_RUNS*/": script_text(readFileSync(join(web, "page_runs.js"), "utf8"), "page_runs.js"),
  "/*TEXTS*/": script_text(readFileSync(join(web, "page_texts.js"), "utf8"), "page_texts.js"),
  "/*EXPLAIN*/": script_text(readFileSync(join(web, "explain.js"), "utf8"), "explain.js"),
  "/*ORIGINS*/": script_text(readFileSync(join(web, "origins_view.js"), "utf8"), "origins_view.js"),
  "/*PAGE*/": script_text(readFileSync(join(web, "page.js"), "utf8"), "page.js"),
};
for (const [marker, text] of Object.entries(parts)) {
  if (!page.includes(marker)) {
    console.error(`build_page.mjs: index.html lacks ${marker}`);
    process.exit(1);
  }
  page = page.replace(marker, () => text);
}
mkdirSync(dirname(options.out), { recursive: true });
writeFileSync(options.out, page);
