// The rule scheduler: evaluates every rule once, the first ready rule in list order each time.
#include <algorithm>
#include <functional>
#include <queue>
#include <string>

#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/join.h"
#include "engine/join_trace.h"
#include "engine/rule_context.h"
#include "engine/rule_reuse.h"
#include "engine/schedule_trace.h"
#include "engine/value_order.h"

status evaluate_rules(const symbol_table& symbols, rule_list& rules, fact_base& facts,
                      const collator& collation, fact_snapshot& snapshot, evaluation_trace* trace,
                      origins_trace* origins) {
  using namespace engine_internal;
  const std::vector<prepared_symbol> prepared = prepare_symbols(symbols, facts.interned());

  // A rule is ready when none of its body indices is the head index of a pending rule. Count pending heads
  // per symbol and, per rule, the body entries still waiting; the ready rule first in list order goes next,
  // which is the rule a scan from position 0 would find.
  const auto symbol_count = static_cast<std::size_t>(symbols.size());
  std::vector<std::uint32_t> pending_heads(symbol_count, 0);
  for (const Relacio_tipus& rule : rules) ++pending_heads[static_cast<std::size_t>(rule.mit)];
  std::vector<std::vector<std::uint32_t>> waiting_on(symbol_count);
  std::vector<std::size_t> blocked(rules.size(), 0);
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (const std::int32_t index : rules[r].mibol) {
      const auto symbol = static_cast<std::size_t>(index);
      if (pending_heads[symbol] > 0) {
        ++blocked[r];
        waiting_on[symbol].push_back(static_cast<std::uint32_t>(r));
      }
    }
    if (blocked[r] == 0) ready.push(r);
  }
  if (trace != nullptr) trace_waits(rules, symbol_count, *trace);

  // The fact base refuses facts and texts past its limits without stopping the join that adds them: checked
  // after each rule's join, a refusal ends the run as the first failure, before a failure the join met
  // after it.
  const auto after_join = [&](status joined) { return facts.refused() ? facts.refusal() : joined; };
  std::vector<bool> evaluated(rules.size(), false);
  rule_reuse reuse;
  value_orders orders;
  std::size_t remaining = rules.size();
  while (!ready.empty()) {
    const std::size_t r = ready.top();
    ready.pop();
    const Relacio_tipus& rule = rules[r];
    // Rule lines are the input's first lines, one rule each.
    const rule_context context{symbols, prepared, facts, collation, rule, r + 1};

    std::int32_t fact_count = 0;
    if (reuse.repeats(context)) {
      // An earlier rule did this rule's work: the same snapshot is written, then the same facts derived.
      // Traced, they get origins of their own from the earlier rule's.
      if (status s = snapshot.write(facts, fact_count); !s.is_ok()) return s;
      const std::size_t derived_from = facts.size();
      reuse.derive_again(context);
      if (origins != nullptr) {
        trace_repeated_rule(*origins, static_cast<std::uint32_t>(context.line), reuse.repeated_rule(),
                            reuse.repeated_from(), reuse.repeated_to(), derived_from, facts.size());
      }
      if (status s = after_join(status::ok()); !s.is_ok()) return s;
    } else {
      candidate_set candidates;
      if (status s = collect_candidates(context, candidates, &orders); !s.is_ok()) return s;
      if (status s = snapshot.write(facts, fact_count); !s.is_ok()) return s;
      // The join changes no fact, so the fact base already equals what the snapshot holds: nothing to read
      // back.
      const std::size_t derived_from = facts.size();
      // A rule of the same join over other comparisons has other body items, so other counts per item: a
      // traced run joins it anew.
      if (origins == nullptr && candidates.by_runs && reuse.repeats_join(context)) {
        // Every fact of its names, and the join of an earlier rule over them.
        reuse.derive_again(context);
        if (status s = after_join(status::ok()); !s.is_ok()) return s;
      } else if (origins == nullptr) {
        const bool every_fact = candidates.by_runs;  // the join consumes the candidates
        if (status s = after_join(join_body(context, candidates)); !s.is_ok()) return s;
        reuse.remember(context, every_fact, derived_from, facts.size());
      } else {
        join_trace traced(
            *origins, static_cast<std::uint32_t>(context.line), rule.mibol.size(),
            [&](std::size_t i) { return prepared[static_cast<std::size_t>(rule.mibol[i])].is_comparison; });
        if (status s = after_join(join_body(context, candidates, traced)); !s.is_ok()) return s;
        traced.finish(derived_from, facts.size());
        reuse.remember(context, false, derived_from, facts.size(), origins->rule_line.size() - 1);
      }
    }

    evaluated[r] = true;
    --remaining;
    if (trace != nullptr) {
      trace->evaluated.push_back(static_cast<std::uint32_t>(r));
      if (trace->rule_evaluated != nullptr) trace->rule_evaluated(rules.size() - remaining, rules.size());
    }
    const auto head = static_cast<std::size_t>(rule.mit);
    if (--pending_heads[head] == 0) {
      for (const std::uint32_t waiter : waiting_on[head]) {
        if (--blocked[waiter] == 0) ready.push(waiter);
      }
    }
  }

  if (remaining > 0) {
    std::vector<std::size_t> waiting;
    std::vector<std::uint64_t> lines;  // rule lines are the input's first lines, one rule each
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (evaluated[r]) continue;
      waiting.push_back(r);
      lines.push_back(r + 1);
    }
    if (trace != nullptr) {
      trace->waiting.assign(waiting.begin(), waiting.end());
      trace_cycles(*trace);
    }
    return status::rules_wait(std::move(lines));
  }
  rules.clear();
  return status::ok();
}
