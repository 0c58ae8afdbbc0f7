// The origins of an explained run as run() hands them out (web/origins_list.js), and the words of the counts
// view (web/origins_view.js with web/page_texts.js), without a browser: the origins read like an array
// indexed by output line, whose entries are made only when read; the counts say why nothing was derived
// and never give a reason that did not happen.
//
// node --test tests/browser/origins_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";
import { ruleval_origins_list } from "../../web/origins_list.js";
import { ruleval_origins_view } from "../../web/origins_view.js";
import { ruleval_page_texts } from "../../web/page_texts.js";

// A run's origins as a reader gives them: output lines 1 to 9 echo the input, 10 is a header line, 11 and 12
// show input facts, 13 a header, 14 and 15 facts that the rule on line 1 derived (15 from 14), 16 is empty.
const GRAPH = {
  11: { input: 6 }, 12: { input: 7 },
  14: { rule: 1, from: [{ input: 6 }, { input: 7 }] }, 15: { rule: 1, from: [{ line: 14 }, { input: 7 }] },
};
const LENGTH = 16; // one past the last line that shows a fact
function counted_reader() {
  const reader = { made: 0 };
  // Each call makes a new object, as the reader does.
  reader.at = (line) => {
    reader.made++;
    return Object.hasOwn(GRAPH, line) ? structuredClone(GRAPH[line]) : undefined;
  };
  return reader;
}
const as_plain = (list) => JSON.parse(JSON.stringify(list));

test("origins are indexed by output line, and nothing is made until a line is read", () => {
  const reader = counted_reader();
  const origins = ruleval_origins_list.lazy({ at: reader.at, length: LENGTH });
  assert.equal(reader.made, 0, "made on creation");
  assert.ok(Array.isArray(origins));
  assert.equal(origins.length, LENGTH);
  assert.deepEqual(origins[14], GRAPH[14]);
  assert.equal(reader.made, 1);
  assert.equal(origins[14], origins[14], "a line read again is the same object");
  assert.equal(origins["14"], origins[14]);
  assert.equal(reader.made, 1, "a line read again is not made again");
  for (const line of [0, 3, 10, 13, LENGTH, LENGTH + 5, -1, 1.5]) {
    assert.equal(origins[line], undefined, `line ${line}`);
  }
  // Keys that name no line, and the array's own properties, are an array's.
  assert.equal(origins["014"], undefined);
  assert.equal(typeof origins.map, "function");
  assert.ok(14 in origins && !(13 in origins) && !(LENGTH in origins) && "length" in origins);
  assert.deepEqual(Object.keys(origins).map(Number), [11, 12, 14, 15]);
});

test("origins iterate as an array: every line in order, the lines that show a fact in forEach", () => {
  const reader = counted_reader();
  const origins = ruleval_origins_list.lazy({ at: reader.at, length: LENGTH });
  const expected = Array.from({ length: LENGTH }, (_, line) => GRAPH[line]);
  assert.deepEqual([...origins], expected);
  assert.deepEqual([...origins.keys()], expected.map((_, line) => line));
  assert.deepEqual([...origins.entries()], expected.map((origin, line) => [line, origin]));
  const seen = [];
  origins.forEach((origin, line, list) => {
    assert.equal(list, origins);
    seen.push([line, origin]);
  });
  assert.deepEqual(seen, Object.entries(GRAPH).map(([line, origin]) => [Number(line), origin]));
  assert.deepEqual(as_plain(origins), as_plain(expected), "JSON as an array's");
  assert.deepEqual(origins.filter(Boolean), Object.values(GRAPH), "an array's own methods");
});

test("a walk keeps nothing it made; a line read by index is kept, and a walk meets that same object", () => {
  const reader = counted_reader();
  const origins = ruleval_origins_list.lazy({ at: reader.at, length: LENGTH });
  for (const origin of origins) assert.notEqual(origin, null);
  const walked = reader.made;
  const kept = origins[15];
  assert.equal(reader.made, walked + 1, "read again after a walk");
  let met = null;
  origins.forEach((origin, line) => {
    if (line === 15) met = origin;
  });
  assert.equal(met, kept);
});

test("the graph is by reference: a derived fact's source names the output line that shows it", () => {
  const origins = ruleval_origins_list.lazy({ at: counted_reader().at, length: LENGTH });
  const problems = [];
  origins.forEach((origin, line) => {
    for (const source of origin.from || []) {
      if ("line" in source && !(source.line in origins)) problems.push(`${line}: ${source.line}`);
    }
  });
  assert.deepEqual(problems, []);
  assert.deepEqual(origins[origins[15].from[0].line], GRAPH[14]);
});

test("the lines before the result section are never asked of the reader", () => {
  const reader = counted_reader();
  const asked = [];
  const at = (line) => {
    asked.push(line);
    return reader.at(line);
  };
  const origins = ruleval_origins_list.lazy({ at, length: LENGTH, first: 10 });
  assert.deepEqual([...origins], Array.from({ length: LENGTH }, (_, line) => GRAPH[line]));
  assert.equal(origins[3], undefined);
  assert.ok(!(3 in origins));
  assert.deepEqual(asked, [10, 11, 12, 13, 14, 15]);
});

test("what a caller writes reads back as written", () => {
  const origins = ruleval_origins_list.lazy({ at: counted_reader().at, length: LENGTH });
  origins[14] = "mine";
  origins[3] = "mine too";
  assert.equal(origins[14], "mine");
  assert.deepEqual(Object.keys(origins).map(Number), [3, 11, 12, 14, 15]);
  delete origins[14];
  assert.deepEqual(origins[14], GRAPH[14], "a line deleted is made again");
});

// The page's words in `language`, as the page puts values in.
const say_in = (language) => (key, values = {}) => {
  const entry = ruleval_page_texts[language][key];
  assert.notEqual(entry, undefined, `${language} has ${key}`);
  return typeof entry === "function" ? entry(values) : entry;
};
const atom = (candidates, partial_results, facts, taken_by = null) =>
  ({ candidates, partial_results, facts, taken_by });
const comparison = (partial_results) => ({ candidates: null, partial_results, facts: null, taken_by: null });
const words = (rule, items, language = "en") => {
  const body = rule.slice(rule.indexOf("<-") + 2).split(/,(?![^(]*\))/);
  return ruleval_origins_view.count_words({ rule: 1, items }, body, say_in(language));
};

test("counts: a relation named twice, its facts counted once per atom, the second atom given nothing", () => {
  const said = words("grandparent(X,Z)<-parent(X,Y),parent(Y,Z)", [atom(6, 6, 3), atom(0, 0, 0, 0)]);
  assert.deepEqual(said.steps, [
    "parent(X,Y): 6 candidates (3 facts, each once for each of the 2 body atoms of parent), 6 partial results " +
      "after it",
    "parent(Y,Z): 0 candidates (parent(X,Y) took them all), 0 partial results after it"]);
  assert.equal(said.why, "Nothing derived: parent(Y,Z) got nothing: parent(X,Y) before it took every candidate " +
    "of parent (the first body atom of a relation takes all of its candidates, so a later atom of the same " +
    "relation finds none).");
  const hu = words("grandparent(X,Z)<-parent(X,Y),parent(Y,Z)", [atom(6, 6, 3), atom(0, 0, 0, 0)], "hu");
  assert.deepEqual(hu.steps, [
    "parent(X,Y): 6 jelölt (3 tény, mindegyik egyszer-egyszer a törzs mind a(z) 2 parent atomjához), utána " +
      "6 részeredmény",
    "parent(Y,Z): 0 jelölt (parent(X,Y) mindet elvitte), utána 0 részeredmény"]);
  assert.match(hu.why, /^Nincs levezetett tény: parent\(Y,Z\) semmit sem kapott: az előtte álló parent\(X,Y\) /);
});

test("counts: the reason is the item that began the last stretch without partial results", () => {
  const cases = [
    // [rule, items, the words after the steps]
    ["r(X,Z)<-p(X,Y),q(Y,Z)", [atom(1, 1, 1), atom(1, 0, 1)],
     "Nothing derived: q(Y,Z) did not match the one partial result before it (only the first shared variable " +
       "is compared; with none shared, nothing joins)."],
    ["r(X)<-p(X),q(X)", [atom(2, 2, 2), atom(0, 0, 0)],
     "Nothing derived: q(X) had no candidate fact (none of its relation, or all dropped by a comparison or a " +
       "constant)."],
    // p(Y,Z) got nothing, but q(Z) started afresh: what it derived is said, not a reason.
    ["r(Z)<-p(X,Y),p(Y,Z),q(Z)", [atom(4, 4, 2), atom(0, 0, 0, 0), atom(1, 1, 1)], "1 fact derived."],
    // After the fresh start at q(Z), s(Z) matched nothing: that, not p(Y,Z), is why nothing was derived.
    ["r(Z)<-p(X,Y),p(Y,Z),q(Z),s(Z)", [atom(4, 4, 2), atom(0, 0, 0, 0), atom(1, 1, 1), atom(1, 0, 1)],
     "Nothing derived: s(Z) did not match the one partial result before it (only the first shared variable " +
       "is compared; with none shared, nothing joins)."],
    // A comparison before the first relation atom leaves nothing to name: the atom after it is the reason.
    ["r(X)<-X=1,p(X)", [comparison(0), atom(0, 0, 0)],
     "Nothing derived: p(X) had no candidate fact (none of its relation, or all dropped by a comparison or a " +
       "constant)."],
    ["r(X)<-X=1", [comparison(0)],
     "Nothing derived: the body has no relation atom, and only the facts of a relation atom start partial " +
       "results."],
    ["r(X)<-", [], "Nothing derived: the body has no item."],
  ];
  for (const [rule, items, expected] of cases) {
    const said = words(rule, items);
    assert.equal(said.why ?? said.derived, expected, rule);
    assert.equal(said.steps.length, items.length, rule);
  }
});

test("counts: the candidates are explained only when they are a multiple of the facts", () => {
  const cases = [
    [atom(3, 3, 3), "p(X): 3 candidates, 3 partial results after it"],
    [atom(1, 1, 1), "p(X): 1 candidate, 1 partial result after it"],
    [atom(2, 2, 1), "p(X): 2 candidates (1 fact, each once for each of the 2 body atoms of p), 2 partial " +
      "results after it"],
    [atom(5, 5, 2), "p(X): 5 candidates, 5 partial results after it"],
    // Counts without the facts (a reader that does not give them) read as before.
    [{ candidates: 4, partial_results: 4 }, "p(X): 4 candidates, 4 partial results after it"],
  ];
  for (const [item, expected] of cases) {
    assert.equal(words("r(X)<-p(X)", [item]).steps[0], expected);
  }
});
