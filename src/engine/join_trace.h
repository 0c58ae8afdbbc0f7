// What the join tells about one rule when it is asked to explain itself (origins_trace): the partial result
// that each derived fact was projected from, and per body item what it took and made. The join is compiled
// twice: with `untraced`, an empty type whose every use stands in an `if constexpr`, it is the join that the
// console program runs; with a `join_trace` it also records. The engine's own header: nothing outside the
// engine includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/candidates.h"
#include "engine/engine.h"

namespace engine_internal {

// The join without a trace.
struct untraced {
  static constexpr bool on = false;
};

// One rule's trace, into `origins`: nodes for the partial results as they are made, derived facts with
// theirs, and the rule's counts per body item, added to `origins` by finish().
class join_trace {
 public:
  static constexpr bool on = true;
  static constexpr std::uint32_t kNone = origins_trace::kNone;

  // `comparison(i)` tells whether body item i of the rule's `items` is a comparison.
  template <typename IsComparison>
  join_trace(origins_trace& origins, std::uint32_t rule_line, std::size_t items, IsComparison comparison)
      : origins_(origins), line_(rule_line), first_node_(origins.node_fact.size()) {
    items_.resize(items);
    for (std::size_t i = 0; i < items; ++i) {
      if (comparison(i)) items_[i].candidates = items_[i].facts = kNone;
    }
  }

  // A partial result made by `fact`, extending the partial result `parent` (kNone for a seed).
  std::uint32_t node(std::uint32_t fact, std::uint32_t parent) {
    origins_.node_fact.push_back(fact);
    origins_.node_parent.push_back(parent);
    return static_cast<std::uint32_t>(origins_.node_fact.size() - 1);
  }
  // The next derived fact, projected from the partial result `from`.
  void derived(std::uint32_t from) { origins_.add_fact(origins_trace::derived, line_, from); }

  // Body item `item`, a relation atom, took `entries` of the candidate list; an atom that took none because
  // the atom at body position `taken_by` took its relation's entries names it (else kNone).
  void took(std::size_t item, candidate_span entries, std::uint32_t taken_by) {
    std::size_t taken = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) taken += entries[e].times;
    items_[item].candidates = counted(taken);
    items_[item].facts = counted(entries.size());
    items_[item].taken_by = entries.empty() ? taken_by : kNone;
  }
  // After body item `item`, `count` partial results stood.
  void stood(std::size_t item, std::size_t count) { items_[item].partial_results = counted(count); }

  // Adds the rule's counts to `origins`, and the nodes that the facts derived from position `derived_from` on
  // reach, the others dropped; `fact_count` is the fact base's size after the rule. A fact derived without a
  // node (never expected) leaves every fact of the rule without sources and the trace incomplete.
  void finish(std::size_t derived_from, std::size_t fact_count);

 private:
  static std::uint32_t counted(std::size_t count) {
    return count >= kNone ? kNone - 1 : static_cast<std::uint32_t>(count);
  }
  struct item_counts {
    std::uint32_t candidates = 0, facts = 0, partial_results = 0, taken_by = kNone;
  };

  origins_trace& origins_;
  std::uint32_t line_;
  std::size_t first_node_;  // the first node of this rule
  std::vector<item_counts> items_;
};

// A rule that repeats the `earlier`-th evaluated rule (counted from 0), whose derived facts stood at
// `earlier_from` to `earlier_to` - 1, and whose own copies of them stand at `from` to `to` - 1, told to
// `origins` without a join: each copy is a fact derived by the rule at `rule_line` from the node of the fact
// it copies (the nodes are shared: the sources are the same facts), and the rule's counts per body item are
// the earlier rule's, whose body is the same over the same facts.
void trace_repeated_rule(origins_trace& origins, std::uint32_t rule_line, std::size_t earlier,
                         std::size_t earlier_from, std::size_t earlier_to, std::size_t from, std::size_t to);

// What an emitter of partial results (join_emit.h) holds of the trace: nothing for `untraced`; for a
// `join_trace`, the trace, the node of the partial result about to be emitted, and how many partial results
// the atom made where they are not kept.
template <typename Trace>
struct emitter_trace {
  static constexpr bool on = false;
};
template <>
struct emitter_trace<join_trace> {
  static constexpr bool on = true;
  join_trace* trace = nullptr;
  std::uint32_t node = join_trace::kNone;
  std::size_t made = 0;

  void seeded(std::uint32_t fact) { node = trace->node(fact, join_trace::kNone); }
  void extended(std::uint32_t fact, std::uint32_t parent) { node = trace->node(fact, parent); }
};

}  // namespace engine_internal
