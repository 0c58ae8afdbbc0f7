// The origins reader (web/origins_trace.js) over hand-made arrays as the program hands them over: sources
// read from the partial-result chain seed first, lines walked through first_line and line_count, and the
// counts per body item with null where an item has none.
//
// node --test tests/browser/origins_trace_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";
import { ruleval_origins_trace } from "../../web/origins_trace.js";

const NONE = 0xffffffff;
const words = (...values) => Uint32Array.from(values);

// Facts 0 and 1 from input lines 5 and 6; fact 2 derived by the rule on line 1, seeded by fact 0 and extended
// by fact 1; fact 3 derived by the rule on line 2 from fact 2. Output lines 10 to 13 show facts 0, 2, none, 3.
const raw = {
  kind: Uint8Array.from([0, 0, 1, 1]),
  line: words(5, 6, 1, 2),
  node: words(NONE, NONE, 1, 2),
  node_fact: words(0, 1, 2),
  node_parent: words(NONE, 0, NONE),
  first_result_line: 10,
  shown: words(0, 2, NONE, 3),
  rule_line: words(1, 2),
  rule_items_from: words(0, 3, 4),
  item_candidates: words(6, NONE, 0, 1),
  item_facts: words(3, NONE, 0, 1),
  item_partial_results: words(6, 6, 0, 1),
  item_taken_by: words(NONE, NONE, 0, NONE),
};

test("origins by output line, sources seed first", () => {
  const reader = ruleval_origins_trace.reader(raw);
  assert.equal(reader.first_line, 10);
  assert.equal(reader.line_count, 4);
  const origins = [];
  for (let line = reader.first_line; line < reader.first_line + reader.line_count; line++) {
    origins.push(reader.at(line));
  }
  assert.deepEqual(origins, [
    { input: 5 },
    { rule: 1, from: [{ input: 5 }, { input: 6 }] },
    undefined,
    { rule: 2, from: [{ line: 11 }] },
  ]);
  assert.equal(reader.at(9), undefined);
  assert.equal(reader.at(14), undefined);
  assert.deepEqual(reader.all()[13], origins[3]);
});

test("counts per body item", () => {
  assert.deepEqual(ruleval_origins_trace.reader(raw).rule_counts(), [
    { rule: 1, items: [
      { candidates: 6, facts: 3, partial_results: 6, taken_by: null },
      { candidates: null, facts: null, partial_results: 6, taken_by: null },
      { candidates: 0, facts: 0, partial_results: 0, taken_by: 0 },
    ] },
    { rule: 2, items: [{ candidates: 1, facts: 1, partial_results: 1, taken_by: null }] },
  ]);
});
