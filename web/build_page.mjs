// Assembles the page into one self-contained index.html: the style, the Emscripten glue and the worker's
// bundle (from worker_main.js) as text for a Blob worker, the share links' worker's bundle (from
// link_worker.js) as text for another, the WebAssembly module in base64, the examples, and the page's bundle
// (from page.js, with the code editor and the packages that --modules holds, installed from
// package-lock.json by the build). The bundles are made by esbuild from the ES modules in --web; nothing is
// written to disk and nothing is fetched.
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

// One classic script from the module `entry` and everything it imports; nothing is written to disk.
const esbuild = createRequire(join(options.modules, "..", "package.json"))("esbuild");
async function bundle(entry, minify) {
  const built = await esbuild.build({
    entryPoints: [join(web, entry)], bundle: true, format: "iife", minify, nodePaths: [options.modules],
    write: false, logLevel: "error",
  });
  return built.outputFiles[0].text;
}

let page = readFileSync(join(web, "index.html"), "utf8");
const parts = {
  "/*STYLE*/": readFileSync(join(web, "style.css"), "utf8"),
  "/*GLUE*/": script_text(readFileSync(options.glue, "utf8"), "the glue"),
  "/*WORKER*/": script_text(await bundle("worker_main.js", false), "the worker's bundle"),
  "/*LINK_WORKER*/": script_text(await bundle("link_worker.js", false), "the link worker's bundle"),
  "/*WASM*/": readFileSync(options.wasm).toString("base64"),
  "/*EXAMPLES*/": examples_json,
  // The editor's packages make the page's bundle large: it is minified, as the editor's alone was.
  "/*PAGE*/": script_text(await bundle("page.js", true), "the page's bundle"),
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
