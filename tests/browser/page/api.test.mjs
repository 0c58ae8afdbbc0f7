// window.ruleval.run, the page's programming interface, on one page:
//   - every golden case of tests/golden, compared byte for byte as run_case.sh compares the console program's
//     run: the console, the exit code, the output file (or its absence, or its being left as it was), the
//     scratch files, further files expected or absent, the input left alone, nothing on standard error; and
//     each line of the console has words among the page's explanations;
//   - its options: those that make no sense reject the promise before anything runs, with an error naming the
//     option; sound ones still run; the locale decides the collation ("C" and "POSIX" are byte order, a
//     language's locale collates as that language, in its BCP 47 or its POSIX name);
//   - explained runs (explain: true): each line of the result section has its origin (an input line, or a
//     rule and the lines it joined), an explained run writes what a plain one writes, a plain run has no
//     origins or counts, and the origins and per-rule counts of the family example and of a name that two
//     head symbols share are exactly what the rules derived.
import assert from "node:assert/strict";
import { existsSync, lstatSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { root, run_in_page, same_bytes, show, use_browser } from "./browser.mjs";

const browser = use_browser();
let page;
before(async () => {
  page = await browser.desk_page("api", "ready");
});

// --- the golden cases
// Cases that need what the page's file map cannot express.
const SKIPPED = {
  output_path_links_to_input: "needs a symbolic link in the working directory; files are name to bytes",
  stale_fact_scratch_links_to_input: "needs a symbolic link in the working directory; files are name to bytes",
  stale_scratch_files_and_symlink: "needs a symbolic link in the working directory; files are name to bytes",
};

function files_below(directory, prefix = "", into = {}) {
  for (const name of readdirSync(directory).sort()) {
    const path = join(directory, name);
    const stat = lstatSync(path);
    if (stat.isSymbolicLink()) throw new Error(`symbolic link ${path}`);
    if (stat.isDirectory()) files_below(path, `${prefix}${name}/`, into);
    else into[prefix + name] = readFileSync(path);
  }
  return into;
}

const golden = join(root, "tests/golden");
for (const name of readdirSync(golden).sort()) {
  const dir = join(golden, name);
  if (!lstatSync(dir).isDirectory()) continue;
  if (!existsSync(join(dir, "expected_stdout.txt")) && !existsSync(join(dir, "expected_stdout.prefix"))) continue;
  test(`golden ${name}`, { skip: SKIPPED[name] || false }, async () => {
    const has = (file) => existsSync(join(dir, file));
    const read = (file) => readFileSync(join(dir, file));
    const files = existsSync(join(dir, "setup")) ? files_below(join(dir, "setup")) : {};
    if (has("input.txt")) files["input.txt"] = read("input.txt");
    let args = ["input.txt", "output.txt"];
    if (has("args")) {
      const text = read("args").toString("utf8");
      args = text === "" ? [] : text.replace(/\n$/, "").split("\n");
    }
    const locale = has("locale") ? read("locale").toString("utf8").replace(/\n+$/, "") : "C.UTF-8";
    const output_name = has("output_name") ? read("output_name").toString("utf8").replace(/\n+$/, "") : "output.txt";
    const before_run = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, Buffer.from(v)]));
    const result = await run_in_page(page, { args, files, locale });

    if (has("expected_stdout.txt")) {
      assert.ok(same_bytes(result.stdout, read("expected_stdout.txt")), `console ${show(result.stdout)}`);
    } else {
      const prefix = read("expected_stdout.prefix");
      assert.ok(same_bytes(result.stdout.subarray(0, prefix.length), prefix), `console begins ${show(result.stdout)}`);
    }
    assert.equal(result.exitCode, Number(read("expected_exit_code").toString().trim()), "exit code");
    // The page has words for every line of the real console, none of them the neutral fallback.
    assert.deepEqual(result.unexplained, [], "console lines without an explanation");
    const after = result.files;
    if (has("expected_output.txt")) {
      assert.ok(after[output_name] !== undefined && same_bytes(after[output_name], read("expected_output.txt")),
                `output file ${after[output_name] ? show(after[output_name]) : "missing"}`);
    } else if (has("expected_output.unchanged")) {
      for (const [file, bytes] of Object.entries(before_run)) {
        if (file === output_name || file.startsWith(output_name + "/")) {
          assert.ok(after[file] !== undefined && same_bytes(after[file], bytes), `${file} changed`);
        }
      }
      if (before_run[output_name] === undefined && !Object.keys(before_run).some((f) => f.startsWith(output_name + "/"))) {
        assert.equal(after[output_name], undefined, `output file ${output_name} exists`);
      }
    } else {
      assert.equal(after[output_name], undefined, `output file ${output_name} must not exist`);
    }
    for (const scratch of ["relaciok.tmp", "adatok.tmp"]) {
      if (has(`expected_${scratch}`)) {
        assert.ok(after[scratch] !== undefined && same_bytes(after[scratch], read(`expected_${scratch}`)),
                  `${scratch} ${after[scratch] ? show(after[scratch]) : "missing"}`);
      } else if (has(`expected_${scratch}.absent`)) {
        assert.equal(after[scratch], undefined, `${scratch} must not exist`);
      }
    }
    if (has("expected_files")) {
      for (const [file, bytes] of Object.entries(files_below(join(dir, "expected_files")))) {
        assert.ok(after[file] !== undefined && same_bytes(after[file], bytes), `file ${file}`);
      }
    }
    if (has("expected_absent")) {
      for (const file of read("expected_absent").toString("utf8").split("\n").filter((l) => l !== "")) {
        assert.ok(after[file] === undefined && !Object.keys(after).some((f) => f.startsWith(file + "/")),
                  `${file} must not exist`);
      }
    }
    if (has("input.txt")) {
      assert.ok(after["input.txt"] !== undefined && same_bytes(after["input.txt"], read("input.txt")), "input.txt changed");
    }
    assert.equal(result.stderr.length, 0, `standard error ${show(result.stderr)}`);
  });
}

// --- the options
test("options that make no sense reject, naming the option; sound ones run", async (t) => {
  const outcomes = await page.evaluate(async () => {
    const input = "r(X)<-p(X)\n\np(A)\na\n";
    const bad = [
      // [what, options, error type, the message contains]
      ["options null", null, "TypeError", "options must be a plain object, not null"],
      ["options an array", [], "TypeError", "options must be a plain object, not an array"],
      ["options a Map", new Map([["args", ["input.txt", "out.txt"]]]), "TypeError", "not a Map"],
      ["options a string", "input.txt", "TypeError", "options must be a plain object, not a string"],
      ["misspelt key", { lcoale: "C" }, "TypeError", 'unknown option "lcoale" (did you mean "locale"?)'],
      ["singular key", { file: {} }, "TypeError", 'unknown option "file" (did you mean "files"?)'],
      ["unknown key", { verbose: true }, "TypeError", 'unknown option "verbose"; the options are'],
      ["args a string", { args: "input.txt out.txt" }, "TypeError",
       'option "args" must be an array of strings, not a string'],
      ["args with a number", { args: ["input.txt", 3] }, "TypeError", '"args"', "args[1] is a number"],
      ["args with a hole", { args: ["input.txt", , "out.txt"] }, "TypeError", "args[1] is undefined"],
      ["files a string", { files: "input.txt" }, "TypeError", 'option "files" must be a plain', "a string"],
      ["files a Map", { files: new Map([["input.txt", input]]) }, "TypeError", 'option "files"', "a Map"],
      ["files an array", { files: [input] }, "TypeError", 'option "files"', "not an array"],
      ["files null", { files: null }, "TypeError", 'option "files"', "not null"],
      ["file a number", { files: { "input.txt": input, "n.txt": 42 } }, "TypeError",
       'option "files": file "n.txt" must be', "not a number"],
      ["file a Uint16Array", { files: { "input.txt": new Uint16Array([65, 10]) } }, "TypeError",
       'file "input.txt"', "not a Uint16Array"],
      ["locale unknown", { locale: "xx-YY" }, "RangeError",
       'option "locale": "xx-YY" is not "C" and not a locale that this browser\'s Intl.Collator supports'],
      ["locale unknown, POSIX form", { locale: "xx_YY.UTF-8" }, "RangeError", '"locale": "xx_YY.UTF-8"'],
      ["locale not a tag", { locale: "not a locale!" }, "RangeError", 'option "locale": "not a locale!"'],
      ["locale empty", { locale: "" }, "RangeError", 'option "locale": ""'],
      ["locale a number", { locale: 5 }, "TypeError", 'option "locale" must be a string', "not a number"],
      ["locale null", { locale: null }, "TypeError", 'option "locale"', "not null"],
      ["explain a string", { explain: "yes" }, "TypeError", 'option "explain" must be true or false',
       "not a string"],
      ["explain a number", { explain: 1 }, "TypeError", 'option "explain"', "not a number"],
    ];
    const outcomes = [];
    for (const [what, given, type, ...parts] of bad) {
      let returned;
      try {
        returned = window.ruleval.run(given);
      } catch (error) {
        outcomes.push({ what, wrong: `threw instead of rejecting: ${error}` });
        continue;
      }
      const error = await returned.then(() => null, (e) => e);
      let wrong = null;
      if (error === null) wrong = "resolved";
      else if (error.constructor.name !== type) wrong = `${error.constructor.name}: ${error.message}`;
      else if (!parts.every((part) => error.message.includes(part))) wrong = `message: ${error.message}`;
      outcomes.push({ what, wrong });
    }
    // Sound options still run: text and ArrayBuffer contents, "POSIX", explain, an option left undefined,
    // a file map without a prototype, and no options at all (no input file: exit code 1).
    const files = Object.create(null);
    files["input.txt"] = new TextEncoder().encode(input).buffer;
    const good = [
      ["text content, POSIX",
       { args: ["input.txt", "out.txt"], files: { "input.txt": input }, locale: "POSIX", explain: false },
       0],
      ["ArrayBuffer content, explain", { files, locale: undefined, explain: true }, 0],
      ["no options", undefined, 1],
    ];
    for (const [what, given, code] of good) {
      try {
        const result = await window.ruleval.run(given);
        const written = result.files["out.txt"] ? new TextDecoder().decode(result.files["out.txt"]) : "";
        const sound = result.exitCode === code && (code !== 0 || written.endsWith("r(X)\r\na\r\n"));
        const wrong = `exit code ${result.exitCode}, out.txt ${JSON.stringify(written)}`;
        outcomes.push({ what, wrong: sound ? null : wrong });
      } catch (error) {
        outcomes.push({ what, wrong: `rejected: ${error.message}` });
      }
    }
    return outcomes;
  });
  for (const { what, wrong } of outcomes) {
    await t.test(what, () => assert.equal(wrong, null));
  }
});

// "á" sorts before "b" in Hungarian, after it by bytes: the rule keeps the facts below b.
const input = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from("r(X)<-p(X),X<b\n\np(A)\n\u00e1\nc\n", "utf8")]);
for (const [locale, kept, what] of [
  ["C", "", "compares by bytes"],
  ["hu-HU", "?\r\n", "collates \u00e1 before b"],
  // A POSIX locale name means the same language; "POSIX" is byte order, as "C" is.
  ["hu_HU.UTF-8", "?\r\n", "collates as hu-HU"],
  ["POSIX", "", "compares by bytes"],
]) {
  test(`locale ${locale} ${what}`, async () => {
    const result = await run_in_page(page, { args: ["input.txt", "out.txt"], files: { "input.txt": input }, locale });
    const written = result.files["out.txt"];
    assert.equal(result.exitCode, 0, `exit code; out.txt ${show(written || [])}`);
    assert.equal(written.toString("latin1").split("r(X)\r\n")[1], kept, `out.txt ${show(written)}`);
  });
}

// --- explained runs
const examples = {};
for (const name of readdirSync(join(root, "examples")).filter((n) => /^[a-z]+\.txt$/.test(n)).sort()) {
  examples[name] = readFileSync(join(root, "examples", name), "utf8");
}
const two_groups = "r(X)<-p(X)\nr(X,Y)<-q(X,Y)\ns(X)<-r(X)\n\np(A)\na\n\nq(A)\nb,c\n";
// For each input: what its explained and plain runs show (read in the page once, by the first test asking).
let explained;
const explained_runs = () => (explained ??= page.evaluate(async (examples, two_groups) => {
  const run = (text, explain) => window.ruleval.run({ files: { "input.txt": text }, explain });
  const lines_of = (bytes) => new TextDecoder().decode(bytes).split("\r\n");
  const outcomes = {};
  for (const [name, text] of Object.entries({ ...examples, two_groups })) {
    const result = await run(text, true);
    const plain = await run(text, false);
    const input = text.split(/\r\n|\r|\n/);
    const output = result.files["out.txt"] ? lines_of(result.files["out.txt"]) : [];
    const problems = [];
    const shown = [];
    result.origins.forEach((origin, n) => {
      shown.push(n);
      if (n <= input.length) problems.push(`line ${n}, in the echo, has an origin`);
      if ("input" in origin) {
        if (input[origin.input - 1] !== output[n - 1]) problems.push(`line ${n} is not input line ${origin.input}`);
        return;
      }
      if (!/<-/.test(input[origin.rule - 1] || "")) problems.push(`line ${n}: input line ${origin.rule} is no rule`);
      for (const source of origin.from) {
        if ("line" in source && !result.origins[source.line]) {
          problems.push(`line ${n}: source line ${source.line} shows no fact`);
        }
        if ("input" in source && !(source.input >= 1 && source.input <= input.length)) {
          problems.push(`line ${n}: source input line ${source.input} outside the input`);
        }
      }
    });
    outcomes[name] = {
      exit_code: result.exitCode, same_output: plain.exitCode === result.exitCode &&
        lines_of(plain.files["out.txt"] || new Uint8Array()).join("\n") === output.join("\n"),
      plain_keys: ["origins", "rule_counts"].filter((key) => key in plain),
      origins: Object.fromEntries(shown.map((n) => [n, result.origins[n]])),
      rule_counts: result.rule_counts, problems, shown_count: shown.length,
    };
  }
  return outcomes;
}, examples, two_groups));

for (const name of [...Object.keys(examples), "two_groups"]) {
  test(`origins, ${name}: each result line explained, as a plain run writes it`, async () => {
    const outcome = (await explained_runs())[name];
    assert.ok(outcome.same_output, "an explained run writes what a plain one writes");
    assert.deepEqual(outcome.plain_keys, [], "a plain run has no origins or counts");
    assert.deepEqual(outcome.problems, []);
    assert.ok(outcome.exit_code !== 0 || outcome.shown_count > 0, "no line explained");
  });
}

test("origins, family: the facts' origins and the rules' counts", async () => {
  const family = (await explained_runs())["family.txt"];
  assert.deepEqual(family.origins[15], { rule: 1, from: [{ input: 6 }, { line: 20 }] }, "anna,cecil");
  assert.deepEqual(family.origins[20], { rule: 2, from: [{ input: 7 }] }, "bela,cecil");
  assert.deepEqual(family.origins[24], { rule: 3, from: [{ input: 11 }] }, "anna,67");
  assert.deepEqual(family.rule_counts, [
    { rule: 2, items: [{ candidates: 3, facts: 3, partial_results: 3, taken_by: null }] },
    { rule: 1, items: [{ candidates: 3, facts: 3, partial_results: 3, taken_by: null },
                       { candidates: 3, facts: 3, partial_results: 2, taken_by: null }] },
    { rule: 3, items: [{ candidates: 2, facts: 2, partial_results: 2, taken_by: null },
                       { candidates: null, facts: null, partial_results: 2, taken_by: null }] },
  ], "rule counts");
});

// A fact of a name that two head symbols share stands in both groups; a source names its first line.
test("origins, two groups of one name", async () => {
  assert.deepEqual((await explained_runs()).two_groups.origins, {
    11: { rule: 1, from: [{ input: 6 }] }, 12: { rule: 2, from: [{ input: 9 }] },
    15: { rule: 1, from: [{ input: 6 }] }, 16: { rule: 2, from: [{ input: 9 }] },
    19: { rule: 3, from: [{ line: 11 }] }, 20: { rule: 3, from: [{ line: 12 }] },
  });
});
