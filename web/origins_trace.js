// Reads a run's origins trace, the program's flat arrays, one output line at a time, so that a large run's
// origins are never turned into objects all at once:
//   kind[f]: 0 for a fact read from the input, 1 for a derived one; line[f]: its input line, or the input line
//   of the rule that derived it; node[f]: for a derived fact, the partial result it was projected from. Per
//   partial result n: node_fact[n], the fact that made it, and node_parent[n], the partial result that fact
//   extended (none at a seed): a derived fact's sources are its node's chain read from the seed on, in join
//   order. shown[i]: the fact that output line first_result_line + i shows (none: 0xffffffff). Per evaluated
//   rule r, in evaluation order: rule_line[r], and per body item i in rule_items_from[r] ..
//   rule_items_from[r + 1]: item_candidates[i] and item_facts[i], the candidate list's entries a relation atom
//   took and the distinct facts among them (none for a comparison), item_partial_results[i], and
//   item_taken_by[i], for an atom that took nothing because an earlier atom of its name took its relation's
//   entries, that atom's body position (else none).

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

    // The facts that made derived fact `fact`'s partial result, the seeding one first.
    function sources_of(fact) {
      const sources = [];
      for (let n = raw.node[fact]; n !== NONE; n = raw.node_parent[n]) sources.push(raw.node_fact[n]);
      return sources.reverse();
    }

    // { input: L } or { rule: R, from: [{ input: L } | { line: N }] } for output line `line`, if it shows a fact.
    function at(line) {
      const index = line - raw.first_result_line;
      if (index < 0 || index >= raw.shown.length) return undefined;
      const fact = raw.shown[index];
      if (fact === NONE || fact >= facts) return undefined;
      if (raw.kind[fact] === 0) return { input: raw.line[fact] };
      return { rule: raw.line[fact], from: sources_of(fact).map(source) };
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
    // Per evaluated rule, in evaluation order: { rule: R, items: [{ candidates, facts, partial_results,
    // taken_by }] }: the entries of the candidate list (after the filters) that a relation atom took and the
    // distinct facts among them (the list holds a fact once per atom naming its relation; both null for a
    // comparison), the partial results after the item, and for an atom that took nothing because an earlier
    // atom of its name took its relation's entries, that atom's body position (0 for the first item; else null).
    function rule_counts() {
      const or_null = (count) => (count === NONE ? null : count);
      const counts = [];
      for (let r = 0; r < raw.rule_line.length; r++) {
        const items = [];
        for (let i = raw.rule_items_from[r]; i < raw.rule_items_from[r + 1]; i++) {
          items.push({ candidates: or_null(raw.item_candidates[i]), facts: or_null(raw.item_facts[i]),
                       partial_results: raw.item_partial_results[i], taken_by: or_null(raw.item_taken_by[i]) });
        }
        counts.push({ rule: raw.rule_line[r], items });
      }
      return counts;
    }
    // The output lines that at() answers for run from first_line to first_line + line_count - 1 (the result
    // section); at() gives undefined for those that show no fact.
    return Object.freeze({
      at, all, rule_counts,
      get first_line() { return raw.first_result_line; },
      get line_count() { return raw.shown.length; },
    });
  }

  return Object.freeze({ reader });
})();
