// Reads a run's origins trace, the program's flat arrays, one output line at a time, so that a large run's
// origins are never turned into objects all at once:
//   kind[f]: 0 for a fact read from the input, 1 for a derived one; line[f]: its input line, or the input line
//   of the rule that derived it; sources[sources_from[f] .. sources_from[f + 1]): the facts its partial result
//   used, in join order; shown[i]: the fact that output line first_result_line + i shows (none: 0xffffffff);
//   per evaluated rule r, in evaluation order: rule_line[r], and per body item i in
//   rule_items_from[r] .. rule_items_from[r + 1]: item_candidates[i] (none for a comparison) and
//   item_partial_results[i].

export const ruleval_origins_trace = (() => {
  const NONE = 0xffffffff;

  function reader(raw) {
    const facts = raw.kind.length;
    let first_shown = null; // per fact, the first output line that shows it (0: none)
    function first_line_of(fact) {
      if (first_shown === null) {
        first_shown = new Float64Array(facts);
        for (let i = 0; i < raw.shown.length; i++) {
          const shown = raw.shown[i];
          if (shown < facts && first_shown[shown] === 0) first_shown[shown] = raw.first_result_line + i;
        }
      }
      return first_shown[fact] || null;
    }
    const source = (fact) => (raw.kind[fact] === 0 ? { input: raw.line[fact] } : { line: first_line_of(fact) });

    // { input: L } or { rule: R, from: [{ input: L } | { line: N }] } for output line `line`, if it shows a fact.
    function at(line) {
      const index = line - raw.first_result_line;
      if (index < 0 || index >= raw.shown.length) return undefined;
      const fact = raw.shown[index];
      if (fact === NONE || fact >= facts) return undefined;
      if (raw.kind[fact] === 0) return { input: raw.line[fact] };
      const sources = raw.sources.subarray(raw.sources_from[fact], raw.sources_from[fact + 1]);
      return { rule: raw.line[fact], from: Array.from(sources, source) };
    }
    // Every output line that shows a fact, and its origin: the whole graph, by reference.
    function all() {
      const origins = [];
      for (let i = 0; i < raw.shown.length; i++) {
        const origin = at(raw.first_result_line + i);
        if (origin) origins[raw.first_result_line + i] = origin;
      }
      return origins;
    }
    // Per evaluated rule, in evaluation order: { rule: R, items: [{ candidates, partial_results }] }, the
    // candidates of a relation atom after the filters (null for a comparison) and the partial results after it.
    function rule_counts() {
      const counts = [];
      for (let r = 0; r < raw.rule_line.length; r++) {
        const items = [];
        for (let i = raw.rule_items_from[r]; i < raw.rule_items_from[r + 1]; i++) {
          const candidates = raw.item_candidates[i];
          items.push({ candidates: candidates === NONE ? null : candidates,
                       partial_results: raw.item_partial_results[i] });
        }
        counts.push({ rule: raw.rule_line[r], items });
      }
      return counts;
    }
    return Object.freeze({ at, all, rule_counts });
  }

  return Object.freeze({ reader });
})();
