// Explained runs (window.ruleval.run with explain: true): each line of the result section has its origin (an
// input line, or a rule and the lines it joined), an explained run writes what a plain one writes, a plain run
// has no origins or counts, and the origins and per-rule counts of the family example and of a name that two
// head symbols share are exactly what the rules derived.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { root, use_browser } from "./browser.mjs";

const browser = use_browser();
const examples = {};
for (const name of readdirSync(join(root, "examples")).filter((n) => /^[a-z]+\.txt$/.test(n)).sort()) {
  examples[name] = readFileSync(join(root, "examples", name), "utf8");
}
const two_groups = "r(X)<-p(X)\nr(X,Y)<-q(X,Y)\ns(X)<-r(X)\n\np(A)\na\n\nq(A)\nb,c\n";
// For each input: what its explained and plain runs show (read in the page).
let found;
before(async () => {
  const page = await browser.desk_page("origins", "ready");
  found = await page.evaluate(async (examples, two_groups) => {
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
  }, examples, two_groups);
});

for (const name of [...Object.keys(examples), "two_groups"]) {
  test(`origins, ${name}: each result line explained, as a plain run writes it`, () => {
    const outcome = found[name];
    assert.ok(outcome.same_output, "an explained run writes what a plain one writes");
    assert.deepEqual(outcome.plain_keys, [], "a plain run has no origins or counts");
    assert.deepEqual(outcome.problems, []);
    assert.ok(outcome.exit_code !== 0 || outcome.shown_count > 0, "no line explained");
  });
}

test("origins, family: the facts' origins and the rules' counts", () => {
  const family = found["family.txt"];
  assert.deepEqual(family.origins[15], { rule: 1, from: [{ input: 6 }, { line: 20 }] }, "anna,cecil");
  assert.deepEqual(family.origins[20], { rule: 2, from: [{ input: 7 }] }, "bela,cecil");
  assert.deepEqual(family.origins[24], { rule: 3, from: [{ input: 11 }] }, "anna,67");
  assert.deepEqual(family.rule_counts, [
    { rule: 2, items: [{ candidates: 3, partial_results: 3 }] },
    { rule: 1, items: [{ candidates: 3, partial_results: 3 }, { candidates: 3, partial_results: 2 }] },
    { rule: 3, items: [{ candidates: 2, partial_results: 2 }, { candidates: null, partial_results: 2 }] },
  ], "rule counts");
});

// A fact of a name that two head symbols share stands in both groups; a source names its first line.
test("origins, two groups of one name", () => {
  assert.deepEqual(found.two_groups.origins, {
    11: { rule: 1, from: [{ input: 6 }] }, 12: { rule: 2, from: [{ input: 9 }] },
    15: { rule: 1, from: [{ input: 6 }] }, 16: { rule: 2, from: [{ input: 9 }] },
    19: { rule: 3, from: [{ line: 11 }] }, 20: { rule: 3, from: [{ line: 12 }] },
  });
});
