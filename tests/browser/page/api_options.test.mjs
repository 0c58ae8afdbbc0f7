// window.ruleval.run's options: those that make no sense reject the promise before anything runs, with an
// error naming the option; sound ones still run; the locale decides the collation ("C" and "POSIX" are byte
// order, a language's locale collates as that language, in its BCP 47 or its POSIX name).
import assert from "node:assert/strict";
import { before, test } from "node:test";
import { run_in_page, show, use_browser } from "./browser.mjs";

const browser = use_browser();
let page;
before(async () => {
  page = await browser.desk_page("options", "ready");
});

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
