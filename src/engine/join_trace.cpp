/*
 * Adds one rule's per-item counts and its derived facts to an origins_trace. trace_repeated_rule
 * copies an earlier rule's counts and ties each copied fact to the node of the fact it copies.
 * finish first appends the rule's counts. It then either drops the rule's nodes, when the facts
 * recorded disagree with the fact base, or keeps only the nodes its derived facts reach and
 * renumbers them.
 */
#include "engine/join_trace.h"

namespace engine_internal {

void trace_repeated_rule(origins_trace& origins, std::uint32_t rule_line, std::size_t earlier,
                         std::size_t earlier_from, std::size_t earlier_to, std::size_t from, std::size_t to) {
  origins.rule_line.push_back(rule_line);
  // The earlier rule's counts are entries rule_items_from[earlier] to rule_items_from[earlier + 1]
  // - 1. Each is read into a local before the push_backs, since appending to the same vector may
  // move what is being read.
  for (std::size_t i = origins.rule_items_from[earlier]; i < origins.rule_items_from[earlier + 1]; ++i) {
    const std::uint32_t candidates = origins.item_candidates[i], facts = origins.item_facts[i];
    const std::uint32_t partial_results = origins.item_partial_results[i],
                        taken_by = origins.item_taken_by[i];
    origins.item_candidates.push_back(candidates);
    origins.item_facts.push_back(facts);
    origins.item_partial_results.push_back(partial_results);
    origins.item_taken_by.push_back(taken_by);
  }
  // Closes this rule's item range: the next rule's items begin here.
  origins.rule_items_from.push_back(static_cast<std::uint32_t>(origins.item_candidates.size()));
  // Facts the fact base refused are not copied; a copy with no fact to copy (never expected) has no sources.
  for (std::size_t f = from; f < to; ++f) {
    // Copies pair up in order. For example, with from = 10 and earlier_from = 4, fact 12 copies
    // fact 6.
    const std::size_t copied = earlier_from + (f - from);
    if (copied >= earlier_to) origins.complete = false;
    origins.add_fact(origins_trace::derived, rule_line,
                     copied < earlier_to ? origins.node[copied] : origins_trace::kNone);
  }
}

void join_trace::finish(std::size_t derived_from, std::size_t fact_count) {
  origins_.rule_line.push_back(line_);
  for (const item_counts& item : items_) {
    origins_.item_candidates.push_back(item.candidates);
    origins_.item_facts.push_back(item.facts);
    origins_.item_partial_results.push_back(item.partial_results);
    origins_.item_taken_by.push_back(item.taken_by);
  }
  origins_.rule_items_from.push_back(static_cast<std::uint32_t>(origins_.item_candidates.size()));

  std::vector<std::uint32_t>& fact_node = origins_.node;
  std::vector<std::uint32_t>& node_fact = origins_.node_fact;
  std::vector<std::uint32_t>& node_parent = origins_.node_parent;
  // The counts differ when a fact reached the fact base without derived() recording it. Every fact
  // of the rule is then recorded again with no source, and all of the rule's nodes are dropped.
  if (origins_.kind.size() != fact_count) {
    origins_.complete = false;
    origins_.kind.resize(derived_from);
    origins_.line.resize(derived_from);
    fact_node.resize(derived_from);
    for (std::size_t f = derived_from; f < fact_count; ++f)
      origins_.add_fact(origins_trace::derived, line_, kNone);
    node_fact.resize(first_node_);
    node_parent.resize(first_node_);
    return;
  }

  // The rule's nodes that its facts reach, marked, then moved down in order: a node's parent was made before
  // it, so it has moved already and its new number is known.
  const std::size_t first = first_node_, count = node_fact.size() - first;
  // Marking only needs to differ from kNone; the real new numbers replace it in the next loop.
  constexpr std::uint32_t kReached = 0;
  std::vector<std::uint32_t> renumbered(count, kNone);
  for (std::size_t f = derived_from; f < fact_count; ++f) {
    // The walk stops at a node already marked, so each node is visited once however many facts
    // share it.
    for (std::uint32_t n = fact_node[f]; n != kNone && renumbered[n - first] == kNone; n = node_parent[n]) {
      renumbered[n - first] = kReached;
    }
  }
  std::size_t next = first;
  for (std::size_t k = 0; k < count; ++k) {
    if (renumbered[k] == kNone) continue;
    const std::uint32_t parent = node_parent[first + k];
    node_fact[next] = node_fact[first + k];
    node_parent[next] = parent == kNone ? kNone : renumbered[parent - first];
    renumbered[k] = static_cast<std::uint32_t>(next++);
  }
  node_fact.resize(next);
  node_parent.resize(next);
  // Points each derived fact at its node's new number.
  for (std::size_t f = derived_from; f < fact_count; ++f) {
    if (fact_node[f] != kNone) fact_node[f] = renumbered[fact_node[f] - first];
  }
}

}  // namespace engine_internal
