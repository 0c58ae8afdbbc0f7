// The structure of the page's script (web/, its ES modules): every module opens with a comment saying what it
// is for, every import of another module names a file that is there, and the imports draw no circle, so that
// each module stands on those it imports alone. `node tests/browser/page_modules_test.mjs --graph` prints the
// import edges.
//
// node --test tests/browser/page_modules_test.mjs
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const web = join(root, "web");

// Every module of web/ (the build script aside), by its path under web/, with the modules of web/ it imports.
function import_graph() {
  const graph = new Map();
  const visit = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory() && entry.name !== "node_modules") visit(path);
      else if (entry.isFile() && entry.name.endsWith(".js")) graph.set(relative(web, path), path);
    }
  };
  visit(web);
  for (const [name, path] of graph) {
    const text = readFileSync(path, "utf8");
    const imports = [];
    for (const match of text.matchAll(/^import\s+(?:[^"';]*?\s+from\s+)?["'](\.{1,2}\/[^"']+)["'];?$/gms)) {
      imports.push(relative(web, resolve(dirname(path), match[1])));
    }
    graph.set(name, { text, imports });
  }
  return graph;
}

// The circles of `graph`: each found as the path that closes it.
function circles(graph) {
  const found = [];
  const state = new Map(); // name -> "open" while on the path, "done" after
  const path = [];
  const walk = (name) => {
    state.set(name, "open");
    path.push(name);
    for (const next of graph.get(name)?.imports ?? []) {
      if (state.get(next) === "open") found.push([...path.slice(path.indexOf(next)), next].join(" -> "));
      else if (!state.has(next)) walk(next);
    }
    path.pop();
    state.set(name, "done");
  };
  for (const name of [...graph.keys()].sort()) if (!state.has(name)) walk(name);
  return found;
}

const graph = import_graph();

if (process.argv.includes("--graph")) {
  for (const [name, { imports }] of [...graph].sort()) {
    for (const to of imports) console.log(`${name} -> ${to}`);
  }
}

test("every module of the page opens with a comment saying what it is for", () => {
  for (const [name, { text }] of graph) assert.match(text, /^\/\/ \S/, name);
});

test("every import names a module of the page that is there", () => {
  for (const [name, { imports }] of graph) {
    for (const to of imports) assert.ok(existsSync(join(web, to)), `${name} imports ${to}`);
  }
});

test("the imports draw no circle", () => {
  assert.deepEqual(circles(graph), []);
  // The check itself finds one.
  const looped = new Map([["a.js", { imports: ["b.js"] }], ["b.js", { imports: ["c.js"] }],
                          ["c.js", { imports: ["a.js"] }]]);
  assert.deepEqual(circles(looped), ["a.js -> b.js -> c.js -> a.js"]);
});
