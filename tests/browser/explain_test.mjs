// The page's explanations (web/explain.js), without a browser: every console line of the golden cases and the
// examples is explained at the right input line, every message of the program is recognised, and each hint
// about a likely mistake fires at its line and stays quiet on the near miss. The explanations read the rules
// as the program read them: each input goes through the program built for the page (build-wasm/ruleval.js
// and ruleval.wasm, run under node as the page's worker runs it), which hands over its reading and schedule.
//
// node --test tests/browser/explain_test.mjs     (after cmake --build build-wasm)
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { ruleval_explain } from "../../web/explain.js";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// Results as plain data, so that deepEqual compares only values.
const plain = (f) => (...args) => JSON.parse(JSON.stringify(f(...args)));
const explain_console = plain(ruleval_explain.explain_console);
const find_traps = plain(ruleval_explain.find_traps);
const find_byte_traps = plain(ruleval_explain.find_byte_traps);
const { NEUTRAL } = ruleval_explain;

const utf8 = (bytes) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

// The program, as the page's worker runs it: a fresh instance per run over an in-memory working directory.
const glue = { crypto: globalThis.crypto, Intl, TextDecoder, TextEncoder, WebAssembly, performance, console,
               setTimeout, clearTimeout, location: { href: "file:///" } };
glue.self = glue;
vm.createContext(glue);
vm.runInContext(readFileSync(join(root, "build-wasm/ruleval.js"), "utf8"), glue);
const compiled = await WebAssembly.compile(readFileSync(join(root, "build-wasm/ruleval.wasm")));

// Runs the program on `input` (text or bytes) as input.txt: its exit code, console text, reading, schedule.
async function run_program(input) {
  const stdout = [];
  const run = { reading: null, schedule: null, exit_code: null };
  const instance = await glue.create_ruleval({
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((made) => receive(made));
      return {};
    },
    preRun: [(Module) => {
      Module.FS.init(null, (byte) => stdout.push(byte), () => {});
      Module.FS.mkdir("/work");
      Module.FS.chdir("/work");
      Module.FS.writeFile("input.txt", typeof input === "string" ? new TextEncoder().encode(input) : input);
      Module.ENV.LC_ALL = "C.UTF-8";
    }],
    onReading: (arrays) => (run.reading = arrays),
    onSchedule: (arrays) => (run.schedule = arrays),
    onExit: (code) => (run.exit_code = code),
    print() {},
    printErr() {},
  });
  const returned = instance.callMain(["input.txt", "output.txt"]);
  if (run.exit_code === null) run.exit_code = returned;
  run.console_text = utf8(new Uint8Array(stdout));
  return run;
}

// What the page says of `input`: each console line explained, and the hints found in its text.
async function explained(input) {
  const run = await run_program(input);
  return { ...run, entries: explain_console(run.console_text, run.exit_code, input, run.reading),
           hints: find_traps(input, run.reading, run.schedule) };
}
const console_lines = (text) => text.split(/\r\n|\n/).slice(0, text.endsWith("\n") ? -1 : undefined);

// Every entry explained, in both languages, none with the neutral text; the listing's rules numbered by line.
function assert_explained(where, console_text, exit_code, input_text, reading) {
  const entries = explain_console(console_text, exit_code, input_text, reading);
  assert.deepEqual(entries.map((e) => e.text), console_lines(console_text), `${where}: one entry per line`);
  let rule = 0;
  for (const entry of entries) {
    assert.notEqual(entry.en, NEUTRAL.en, `${where}: "${entry.text}" falls back to the neutral text`);
    assert.ok(entry.en.length > 0 && entry.hu.length > 0 && entry.hu !== entry.en, `${where}: ` +
      `"${entry.text}"`);
    if (/^\d+ <- /.test(entry.text)) assert.equal(entry.line, ++rule, `${where}: "${entry.text}"`);
  }
  return entries;
}

// The full last line of the cases whose expected console is a prefix (the wording of exits 4 to 6 is ours, so
// the case pins only its start), and the input line that it concerns.
const FULL_MESSAGES = {
  bad_comparison_without_operator:
    ['Hibás bemenet, 1. sor: a szabály kiértékelésekor: az összehasonlításban nincs "<", ">" vagy "=": ' +
      '"Par(X"', 1],
  bad_empty_argument_in_body: ['Hibás bemenet, 1. sor: a szabály kiértékelésekor: üres argumentum a(z) ' +
    '"e()" atomban', 1],
  bad_fact_too_short_for_constant_filter: ['Hibás bemenet, 1. sor: a szabály kiértékelésekor a(z) "e(1)" ' +
    'tényben nincs 2. érték, amelyet a(z) "e(X,b)" atom olvasna', 1],
  bad_fact_too_short_for_extension: ['Hibás bemenet, 1. sor: a szabály kiértékelésekor a(z) "q(2)" tényben ' +
    'nincs 2. érték, amelyet a(z) "q(Y,Z)" atom olvasna', 1],
  bad_fact_too_short_for_seeding: ['Hibás bemenet, 1. sor: a szabály kiértékelésekor a(z) "e(3)" tényben ' +
    'nincs 2. érték, amelyet a(z) "e(X,Y)" atom olvasna', 1],
  bad_header_line_without_parenthesis: ['Hibás bemenet, 6. sor: a fejlécsorból hiányzik a "(": "2"', 6],
  bad_rule_atom_without_closing_parenthesis: ['Hibás bemenet, 1. sor: a relációs atomból hiányzik a ")": ' +
    '"e(X"', 1],
  bad_rule_item_without_parenthesis: ['Hibás bemenet, 2. sor: az elemből hiányzik a "(": " "', 2],
  fact_snapshot_bytes:
    ["Hiba: a szabályok egymásra várnak, ezért nem értékelhetők ki; a várakozó szabályok sorai: 2, 3", 2],
  rule_waiting_for_itself:
    ["Hiba: a szabályok egymásra várnak, ezért nem értékelhetők ki; a várakozó szabályok sorai: 1", 1],
  rules_waiting_for_each_other:
    ["Hiba: a szabályok egymásra várnak, ezért nem értékelhetők ki; a várakozó szabályok sorai: 1, 2", 1],
  input_path_is_rule_scratch_file:
    ['Fájlhiba: a bemeneti fájl a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp): ' +
      '"relaciok.tmp"', 0],
  output_directory_missing:
    ['Fájlhiba: a kimeneti fájl nem hozható létre: "missing/output.txt": No such file or directory', 0],
  output_path_is_directory: ['Fájlhiba: a kimeneti fájl nem hozható létre: "outdir": Is a directory', 0],
  output_path_is_fact_scratch_file:
    ['Fájlhiba: a kimeneti fájl a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp): ' +
      '"adatok.tmp"', 0],
  output_path_is_input_path: ['Fájlhiba: a kimeneti fájl azonos a bemeneti fájllal: "input.txt"', 0],
  output_path_links_to_input: ['Fájlhiba: a kimeneti fájl azonos a bemeneti fájllal: "alias.txt"', 0],
  output_path_names_rule_scratch_file: ['Fájlhiba: a kimeneti fájl a munkakönyvtár egyik munkafájlja ' +
    '(relaciok.tmp vagy adatok.tmp): "./relaciok.tmp"', 0],
};

test("every golden case's console is explained line by line, at the right input lines", async () => {
  const golden = join(root, "tests/golden");
  for (const name of readdirSync(golden).sort()) {
    const dir = join(golden, name);
    const full = join(dir, "expected_stdout.txt");
    const prefix = join(dir, "expected_stdout.prefix");
    if (!existsSync(full) && !existsSync(prefix)) continue;
    const exit_code = Number(readFileSync(join(dir, "expected_exit_code"), "utf8").trim());
    const bytes = existsSync(join(dir, "input.txt")) ? readFileSync(join(dir, "input.txt")) : new Uint8Array(0);
    const input = utf8(bytes);
    // The program's reading of the input, where a plain run of it ends as the case does (a case that sets up
    // files to fail on ends otherwise, and the program it describes had read nothing).
    const run = await run_program(new Uint8Array(bytes));
    const reading = run.exit_code === exit_code ? run.reading : null;
    if (existsSync(full)) {
      assert_explained(name, utf8(readFileSync(full)), exit_code, input, reading);
      continue;
    }
    assert.ok(FULL_MESSAGES[name], `${name}: add the case's full message to FULL_MESSAGES`);
    const [message, line] = FULL_MESSAGES[name];
    const start = utf8(readFileSync(prefix));
    const ended = start.lastIndexOf("\n") + 1;
    assert.ok(message.startsWith(start.slice(ended)), `${name}: the message continues the expected prefix`);
    const entries = assert_explained(name, `${start.slice(0, ended)}${message}\r\n`, exit_code, input, reading);
    const last = entries[entries.length - 1];
    assert.equal(last.line, line, `${name}: the line that "${message}" concerns`);
    assert.equal(last.kind, "error", name);
  }
});

test("the examples are explained and hold no trap", async () => {
  const examples = join(root, "examples");
  for (const name of readdirSync(examples).filter((n) => /^[a-z]+\.txt$/.test(n))) {
    const bytes = readFileSync(join(examples, name));
    const stem = name.replace(/\.txt$/, "");
    const exit_code = Number(readFileSync(join(examples, `${stem}.expected_exit_code`), "utf8").trim());
    const console_text = utf8(readFileSync(join(examples, `${stem}.expected_stdout.txt`)));
    const run = await run_program(new Uint8Array(bytes));
    assert.equal(run.console_text, console_text, `${name}: the program's console`);
    const entries = assert_explained(name, console_text, exit_code, utf8(bytes), run.reading);
    // The listing names the atoms, so the numbers mean something to the reader.
    assert.match(entries[1].en, /head symbol 0 "[a-z_]+\(/, name);
    assert.deepEqual(find_traps(utf8(bytes), run.reading, run.schedule), [], `${name}: find_traps`);
    assert.deepEqual(find_byte_traps(new Uint8Array(bytes)), [], `${name}: find_byte_traps`);
  }
});

test("every message of the program is recognised, with its kind and line", () => {
  const cases = [
    // [console, exit code, kind, line, words the explanation must hold]
    ["Az input fájl nem létezik!\r\n", 1, "error", 0, "no existing file"],
    ["Relációk:\r\nHiba történt!\r\n", 3, "error", 1, "(exit code 3)"],
    ["Relációk:\r\n0 <- 1 \r\nHiba történt!\r\n", 2, "error", 0, "(exit code 2)"],
    ["Hiba: elfogyott a memória.\r\n", 7, "error", 0, "out of memory"],
    ["Hiba: túl sok atom: a program legfeljebb 2147483647 atomot tárol.\r\n", 7, "error", 0, "atoms"],
    ["Hiba: túl sok szöveg: a program legfeljebb 1073741824 külön nyilvántartott szöveget tárol.\r\n",
      7, "error", 0, "different texts"],
    ["Hiba: túl sok érték: a program legfeljebb 4294967295 értéket tárol.\r\n", 7, "error", 0, "values"],
    ["Hibás bemenet, 12. sor: az elemből hiányzik a \"(\": \" q(Y)\"\r\n", 4, "error", 12,
      "delete the blank"],
    ["Hibás bemenet, 3. sor: az elemből hiányzik a \"(\": \"foo\"\r\n", 4, "error", 3, "name(arguments)"],
    ["Hibás bemenet, 7. sor: valami új\r\n", 4, "error", 7, "line 7"],
    ["Fájlhiba: valami új: \"x\"\r\n", 6, "error", 0, "exit code 6"],
    ["something else\r\n", 0, "info", 0, NEUTRAL.en],
  ];
  for (const [text, exit_code, kind, line, words] of cases) {
    const entry = explain_console(text, exit_code, "p(X)<-q(X)\n\nq(A)\n1\n").at(-1);
    assert.equal(entry.kind, kind, text);
    assert.equal(entry.line, line, text);
    assert.ok(entry.en.includes(words), `${text}: ${entry.en}`);
  }
  // The same words mean exit 2 or exit 3 by the exit code.
  const [two, three] = [2, 3].map((code) => explain_console("Hiba történt!\r\n", code, "x")[0].en);
  assert.notEqual(two, three);
  // Lines end with CR LF or LF, and a last line without its end is a line too.
  assert.deepEqual(explain_console("Relációk:\n0 <- \r\n1 <- 0 ", 0, "").map((e) => [e.kind, e.line]),
    [["listing", 0], ["listing", 1], ["listing", 2]]);
  // Anything at all is taken without a throw.
  for (const odd of [undefined, null, 7, "", "\r\n\r\n"]) explain_console(odd, undefined, odd);
  for (const odd of [undefined, null, 7, ""]) assert.deepEqual(find_traps(odd), []);
  assert.deepEqual(find_byte_traps("not bytes"), []);
});

test("every file step of the program's messages has words of its own", () => {
  // The steps as the program words them, read from its source, so that a new step cannot go unexplained.
  const source = readFileSync(join(root, "src/driver/messages.cpp"), "utf8");
  const body = source.slice(source.indexOf("file_step_words"), source.indexOf("input_problem_words"));
  const steps = [...body.matchAll(/return\s+"([^"]+)"/g)].map((m) => m[1]);
  assert.ok(steps.length >= 19, `file steps read: ${steps.length}`);
  const generic = explain_console('Fájlhiba: ?: "x"\r\n', 6, "")[0].en;
  const seen = new Set();
  for (const step of steps) {
    const { en } = explain_console(`Fájlhiba: ${step}: "dir/file.txt": Permission denied\r\n`, 6, "")[0];
    assert.notEqual(en, generic, step);
    assert.ok(!seen.has(en), `${step}: explained like another step`);
    seen.add(en);
  }
});

test("the rule listing names the symbols of each rule and the line without a head", async () => {
  const input = "p(X) <- q(X)\nr(X,Y)<-s(X),r(X,Y)\n\nq(A)\n1\n";
  const { entries: [, first, second] } = await explained(input);
  assert.match(first.en, /line 1 has no atom right before "<-", so its head stays symbol 0/);
  assert.match(second.en, /head symbol 2 "r\(X,Y\)" and body symbols 3 "s\(X\)" and 2 "r\(X,Y\)"/);
  // Hungarian takes "az" before the numbers that sound with a vowel first (egy, öt, ezer), "a" before others.
  const listing = explain_console(`Relációk:\r\n${"0 <- \r\n".repeat(1000)}`, 0, "");
  const articles = [1, 2, 5, 10, 11, 50, 100, 500, 1000].map((n) => listing[n].hu.split(".")[0]);
  assert.deepEqual(articles, ["Az 1", "A 2", "Az 5", "A 10", "A 11", "Az 50", "A 100", "Az 500", "Az 1000"]);
  // The listing is worded up to the console line asked for; every line keeps its entry, a message after it
  // its words.
  const cut = explain_console(`Relációk:\r\n${"0 <- \r\n".repeat(10)}Hiba történt!\r\n`, 2, "", null, 4);
  assert.deepEqual(cut.map((e) => e.en !== ""), [true, true, true, true, ...Array(7).fill(false), true]);
  assert.deepEqual(cut.map((e) => e.line).slice(1, 11), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  // A missing empty line before the facts: the header line that the program blames names the real place.
  const blamed = (await explained("r(X)<-e(X)\ne(A)\n1\n")).entries.at(-1);
  assert.equal(blamed.text, 'Hibás bemenet, 3. sor: a fejlécsorból hiányzik a "(": "1"');
  assert.equal(blamed.line, 3);
  assert.match(blamed.en, /Look first at line 2/);
});

// [what, input, lines where a hint fires, words of the first hint]
const TRAPS = [
  ["blank after a comma", "g(X,Z)<-p(X,Y), c(Y,Z)\n\np(A,B)\na,b\n", [1], 'name " c"'],
  ["no blank after the comma", "g(X,Z)<-p(X,Y),c(Y,Z)\n\np(A,B)\na,b\n", []],
  ["blank before the arrow", "p(X) <- q(X)\n\nq(A)\n1\n", [1], "has no head"],
  ["blank after the arrow", "p(X)<- q(X)\n\nq(A)\n1\n", [1], 'name " q"'],
  ["blank before a variable", "p(X)<-q( X)\n\nq(A)\n1\n", [1], "constant, not the variable X"],
  ["body atom with other arguments than the head",
    "kid(A,B)<-par(A,B)\ngp(X,Z)<-kid(X,Y),par(Y,Z)\n\npar(A,B)\na,b\n", [2], "does not wait for line 1"],
  ["body atom written before its head, runs first",
    "gp(X,Z)<-kid(X,Y),par(Y,Z)\nkid(A,B)<-par(A,B)\n\npar(A,B)\na,b\n", [1], "runs before line 2"],
  ["body atom written like a head that is not the first of its name", "r(X)<-p(X,Y)\nq(X,Z)<-p(Y,Z)\n" +
    "p(Y,Z)<-e(Y,Z)\n\ne(A,B)\na,b\n", [1, 2], 'same arguments as the first one, "p(X,Y)"'],
  ["body atom equal to the head", "kid(A,B)<-par(A,B)\ngp(A,Z)<-kid(A,B),par(B,Z)\n\npar(A,B)\na,b\n", []],
  ["body atom with the rule's own head name", "kid(A,B)<-kid(Y,Z)\n\nkid(A,B)\na,b\n", [1],
    "never the ones it derives"],
  [":- instead of <-", "gp(X,Z) :- par(X,Y)\n\npar(A,B)\na,b\n", [1], '":-" is no rule arrow'],
  ["<= instead of <-", "gp(X,Z)<=par(X,Y)\n\npar(A,B)\na,b\n", [1], '"<=" is no rule arrow'],
  ["a comparison before the arrow", "X<5,q(X)<-p(X)\n\np(A)\n1\n", [1], "Move the comparison after"],
  ["no empty line after the rules", "r(X)<-e(X)\ne(A)\n1\n", [2], "names that line, but the fault is here"],
  ["a separator line of its own", "r(X)<-e(X)\n---\ne(A)\n1\n", []],
  ["no empty line between blocks", "r(X)<-e(X)\n\ne(A)\n1\nf(B)\n2\n", [5], "read as a data line"],
  ["a value with a comma inside parentheses", "r(X)<-e(X)\n\ne(A)\n1\n2,(3)\n", []],
  ["a blank after a comma in a fact", "r(X)<-e(X,Y)\n\ne(A,B)\na, b\n", [4], '" b" is not "b"'],
  ["a line of blanks between blocks", "r(X)<-e(X)\n\ne(A)\n1\n  \nf(B)\n", [5, 6], "only blanks"],
  ["a rule among the facts", "\nr(X)<-e(X)\n\ne(A)\n1\n", [2], "among the facts"],
  ["a blank in a header's name", "r(X)<-e(X)\n\ne (A)\n1\n", [3], 'belong to "e ", not to "e"'],
  ["lines ended by CR alone", "r(X)<-e(X,Y)\r\re(A,B)\r1, 2\r", [4], '" b" is not "b"'],
  ["letters above 127", "r(X)<-e(X)\n\ne(A)\nidős\n", [4], "id??s"],
  ["letters above 127 after a byte-order mark", "\uFEFFr(X)<-e(X)\n\ne(A)\nidős\n", [4], "id?s"],
  ["UTF-16 read as text", "r\0(\0X\0)\0<\0-\0e\0(\0X\0)\0", [1], "UTF-16"],
];

test("each trap fires at its line, and its near miss stays quiet", async () => {
  for (const [what, input, lines, words] of TRAPS) {
    const { hints } = await explained(input);
    assert.deepEqual(hints.map((h) => h.line), lines, `${what}: ${JSON.stringify(hints)}`);
    if (words) assert.ok(hints[0].en.includes(words), `${what}: ${hints[0].en}`);
    for (const hint of hints) assert.ok(hint.hu.length > 0 && hint.hu !== hint.en, what);
  }
});

test("the program's reading counts up to where it stopped, and as far as the text given goes", async () => {
  // A malformed line 2 ends the reading: line 1 is read, and what is said of it stands.
  const stopped = await explained("p(X)<-q( X)\nr(X)<-s(X),t\n\nq(A)\n1\n");
  assert.equal(stopped.exit_code, 4);
  assert.equal(stopped.reading.heads.length, 1);
  assert.equal(stopped.reading.stopped_line, 2);
  assert.equal(stopped.schedule, null);
  assert.deepEqual(stopped.hints.map((h) => h.line), [1]);
  assert.match(stopped.hints[0].en, /constant, not the variable X/);
  assert.equal(stopped.entries.at(-1).line, 2);
  // Without a schedule, a body atom that misses the head is pointed out without saying when the rule ran.
  const unscheduled = await explained("gp(X,Z)<-kid(X,Y),par(Y,Z)\nkid(A,B)<-par(A,B)\nx(X)<-e(X),y\n\n" +
                                     "par(A,B)\na,b\n");
  assert.deepEqual(unscheduled.hints.map((h) => h.line), [1]);
  assert.doesNotMatch(unscheduled.hints[0].en, /runs (before|after) line/);
  // Only the rules among the lines of the text given (the page gives the input's first part) are looked at.
  const whole = "p(X)<-q( X)\nr(X)<-s( X)\n\nq(A)\n1\n";
  const run = await run_program(whole);
  assert.deepEqual(find_traps("p(X)<-q( X)\n", run.reading, run.schedule).map((h) => h.line), [1]);
  assert.deepEqual(find_traps(whole, run.reading, run.schedule).map((h) => h.line), [1, 2]);
});

test("the checks that need the bytes", () => {
  const golden = (name) => new Uint8Array(readFileSync(join(root, "tests/golden", name, "input.txt")));
  const utf16 = (text, mark) => {
    const bytes = new Uint8Array((text.length + (mark ? 1 : 0)) * 2);
    if (mark) bytes.set([0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) bytes[(i + (mark ? 1 : 0)) * 2] = text.charCodeAt(i);
    return bytes;
  };
  const cases = [
    // [what, bytes, lines where a hint fires, words]
    ["UTF-16 without a mark", utf16("r(X)<-e(X)\n\ne(A)\n1\n", false), [1], "UTF-16"],
    ["UTF-16 with its mark", utf16("r(X)<-e(X)\n\ne(A)\n1\n", true), []],
    ["bytes above 127 without a mark", golden("bytes_above_127_without_mark"), null, "each byte above 127"],
    ["a Latin-2 byte on line 3, CR LF line ends", new Uint8Array(Buffer.from("a(X)<-b(X)\r\n\r\nb\xf5(A)\r\n",
      "latin1")), [3], "byte above 127"],
    ["UTF-8 with its mark", golden("utf8_mark_code_points"), []],
    ["NUL bytes inside lines", golden("nul_bytes_inside_lines"), []],
  ];
  for (const [what, bytes, lines, words] of cases) {
    const hints = find_byte_traps(bytes);
    if (lines) assert.deepEqual(hints.map((h) => h.line), lines, `${what}: ${JSON.stringify(hints)}`);
    else assert.ok(hints.length > 0, what);
    if (words) assert.ok(hints[0].en.includes(words), `${what}: ${hints[0]?.en}`);
  }
});

test("a rule's body items are named as the program read them", async () => {
  // Commas inside an atom, a comparison, a repeated symbol, an item without arguments and a rule that the
  // reading stopped before.
  const run = await run_program("gp(X,Z)<-par(X,Y),par(Y,Z),X<b\nh(X)<-e(X),f(),p(X,X)\nbad(X)<-q\n\np(A)\n1\n");
  const cases = [
    [1, ["par(X,Y)", "par(Y,Z)", "X<b"]],
    [2, ["e(X)", "f()", "p(X,X)"]],
    [3, []],
    [0, []],
  ];
  for (const [line, items] of cases) {
    assert.deepEqual(ruleval_explain.body_texts(run.reading, line), items, `line ${line}`);
  }
  assert.deepEqual(ruleval_explain.body_texts(null, 1), []);
});
