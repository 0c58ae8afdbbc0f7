// Why a fact is in the result: a run's origin graph, unfolded as a tree on demand. The graph is by reference
// (a derived fact's sources name the output line that shows them), so a chain of thousands of rules is
// unfolded one level at a time, as its reader opens it, and never copied whole.

export const ruleval_origins_view = (() => {
  // Draws the origin of the fact on output line `line` into `container`.
  //   origin_at(N): { input: L } or { rule: R, from: [{ input: L } | { line: M }] } for output line N
  //   texts: fetch(lines) reads those lines of the output file (async), text(N) gives one read; the echo's
  //     line L is input line L as the program read it
  //   say(key, values): the page's words; light(lines): the input lines that the open part of the tree names
  async function show(container, { origin_at, line, texts, say, light }) {
    const origin = origin_at(line);
    if (!origin) {
      container.textContent = "";
      const none = document.createElement("p");
      none.textContent = say("origin_none", { line });
      container.append(none);
      light([]);
      return;
    }
    await texts.fetch(lines_of_node({ line }).concat(lines_of_sources(origin)));
    container.textContent = "";
    const tree = document.createElement("ul");
    tree.className = "origin-tree";
    tree.setAttribute("role", "tree");
    container.append(tree);
    const relight = () => {
      const lines = new Set();
      for (const item of tree.querySelectorAll("[data-input-line]")) {
        if (item.closest("details:not([open]) > ul") === null) lines.add(Number(item.dataset.inputLine));
      }
      light([...lines].sort((a, b) => a - b));
    };
    add_node(tree, { line }, 0);
    relight();

    // The output lines that a node's own line needs: its fact, and its rule's line or its input line.
    function lines_of_node(reference) {
      if (reference.input !== undefined) return [reference.input];
      const here = origin_at(reference.line);
      return [reference.line, ...(here ? [here.input !== undefined ? here.input : here.rule] : [])];
    }
    function lines_of_sources(here) {
      return here.from ? here.from.flatMap(lines_of_node) : [];
    }

    // One fact of the tree: its text, where it came from, and for a derived fact its sources, drawn when
    // the node is first opened (their texts read first). The root opens at once.
    function add_node(parent, reference, depth) {
      const item = document.createElement("li");
      item.setAttribute("role", "treeitem");
      parent.append(item);
      if (reference.input !== undefined) {
        item.dataset.inputLine = reference.input;
        item.append(fact_text(texts.text(reference.input)), " ", say("origin_input", { line: reference.input }));
        return;
      }
      const here = origin_at(reference.line);
      if (!here) {
        item.append(fact_text(texts.text(reference.line)), " ", say("origin_unknown", { line: reference.line }));
        return;
      }
      if (here.input !== undefined) {
        item.dataset.inputLine = here.input;
        item.append(fact_text(texts.text(reference.line)), " ",
                    say("origin_listed_input", { output: reference.line, line: here.input }));
        return;
      }
      const details = document.createElement("details");
      details.dataset.inputLine = here.rule;
      const summary = document.createElement("summary");
      summary.append(fact_text(texts.text(reference.line)), " ",
                     say("origin_derived", { output: reference.line, rule: here.rule }), " ");
      const rule = document.createElement("code");
      rule.className = "origin-rule";
      rule.textContent = texts.text(here.rule);
      summary.append(rule);
      details.append(summary);
      item.append(details);
      let drawn = false;
      const draw_sources = () => {
        if (drawn) return;
        drawn = true;
        const sources = document.createElement("ul");
        sources.setAttribute("role", "group");
        details.append(sources);
        for (const source of here.from) add_node(sources, source, depth + 1);
        if (here.from.length === 0) {
          const none = document.createElement("li");
          none.textContent = say("origin_no_sources");
          sources.append(none);
        }
      };
      details.addEventListener("toggle", async () => {
        if (details.open && !drawn) {
          await texts.fetch(lines_of_sources(here));
          draw_sources();
        }
        relight();
      });
      if (depth < 1) {
        details.open = true;
        draw_sources();
      }
    }
  }

  // What each evaluated rule's join did, for a reader who misses a fact: per body item (relation atoms and
  // comparisons, in body order) how many candidates it had and how many partial results stood after it; the
  // item after which none stood for good is named, with why.
  //   rule_counts: [{ rule: R, items: [{ candidates: n | null, partial_results: n, facts: n | null,
  //                  taken_by: position | null }] }] in evaluation order
  //   rule_line(R): the text of input line R
  //   body_of(R): the body items of its rule, as the program read them
  function show_counts(container, { rule_counts, rule_line, body_of, say }) {
    container.textContent = "";
    const list = document.createElement("ol");
    list.className = "rule-counts";
    for (const counted of rule_counts) {
      const text = rule_line(counted.rule);
      const { steps, derived, why } = count_words(counted, body_of(counted.rule), say);
      const entry = document.createElement("li");
      entry.dataset.rule = counted.rule;
      const head = document.createElement("code");
      head.className = "origin-rule";
      head.textContent = text;
      entry.append(say("counts_rule", { rule: counted.rule }), " ", head, ": ");
      entry.append(steps.join("; "), ". ");
      if (why !== null) {
        const strong = document.createElement("strong");
        strong.textContent = why;
        entry.append(strong);
      } else {
        entry.append(derived);
      }
      list.append(entry);
    }
    container.append(list);
  }

  // The words for one evaluated rule's counts: `steps`, one per body item; then either `derived` (how many
  // facts it derived) or `why` nothing was derived. `body`: the body items as written.
  //
  // Where nothing is derived, the reason is the item that began the last stretch with no partial result:
  // an item before it may have emptied the list too, but a later relation atom started afresh from its own
  // facts. The relation atoms after it had no candidate to start from.
  function count_words({ items }, body, say) {
    const name_of = (index) =>
      (body[index] === undefined ? say("counts_item", { index: index + 1 }) : body[index]);
    const relation_of = (index) => {
      const written = body[index] === undefined ? "" : body[index];
      const open = written.indexOf("(");
      return open < 0 ? written : written.slice(0, open);
    };
    const taken = (item) => item.taken_by !== null && item.taken_by !== undefined;
    const steps = items.map((item, index) => {
      const name = name_of(index);
      if (item.candidates === null) return say("counts_comparison", { name, results: item.partial_results });
      const values = { name, candidates: item.candidates, results: item.partial_results };
      if (taken(item)) return say("counts_atom_taken", { ...values, by: name_of(item.taken_by) });
      // A fact stands among the candidates once for every body atom of its relation.
      const facts = item.facts;
      const repeated = typeof facts === "number" && facts > 0 && item.candidates > facts;
      if (repeated && item.candidates % facts === 0) {
        return say("counts_atom_repeated", { ...values, facts, times: item.candidates / facts,
                                             relation: relation_of(index) });
      }
      return say("counts_atom", values);
    });
    const last = items.length > 0 ? items[items.length - 1].partial_results : 0;
    if (last > 0) return { steps, derived: say("counts_derived", { facts: last }), why: null };
    if (items.length === 0) return { steps, derived: null, why: say("counts_empty_body") };
    let emptied = items.length - 1;
    while (emptied > 0 && items[emptied - 1].partial_results === 0) emptied--;
    // A comparison adds no partial result to an empty list: the stretch began at its first relation atom.
    while (emptied < items.length && items[emptied].candidates === null) emptied++;
    if (emptied === items.length) return { steps, derived: null, why: say("counts_no_relation") };
    const item = items[emptied];
    const name = name_of(emptied);
    let why;
    if (taken(item)) {
      why = say("counts_taken", { name, by: name_of(item.taken_by), relation: relation_of(emptied) });
    } else if (item.candidates === 0) {
      why = say("counts_no_candidates", { name });
    } else {
      why = say("counts_none_matched", { name, before: emptied > 0 ? items[emptied - 1].partial_results : 0 });
    }
    return { steps, derived: null, why };
  }
  function fact_text(text) {
    const code = document.createElement("code");
    code.className = "origin-fact";
    code.textContent = text;
    return code;
  }

  return Object.freeze({ show, show_counts, count_words });
})();
