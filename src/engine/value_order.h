// A relation's facts in the order of their values at one position, shared by the rules that filter that
// relation: a comparison's bound or a constant then finds the facts it keeps by a binary search instead of a
// walk over every fact. The engine's own header: nothing outside the engine includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytes/keyed_hash.h"
#include "engine/rule_context.h"

namespace engine_internal {

// The facts of one relation name, every one with a value at `position`, grouped by that value (texts with the
// same bytes), the groups in collation order and each group in fact order. Made for one state of the
// relation: one past its last fact.
struct value_order {
  std::uint32_t state = 0;
  std::uint32_t uses = 0;  // requests at this state
  bool made = false;
  bool usable = false;  // made, and every fact of the name has a value at the position
  std::size_t position = 0;
  std::vector<std::uint32_t> example;  // per group: one of its facts, whose value is the group's text
  std::vector<std::uint32_t> from;     // per group: where its facts begin in `facts`; then one more
  std::vector<std::uint32_t> facts;

  std::size_t groups() const { return example.size(); }
  std::string_view text_of_group(const fact_base& base, std::size_t group) const {
    return base.value_run_of(example[group]).text(example[group], position);
  }
  // The facts whose value `text` compares to with `operator_value` (+1: the value sorts before it, -1: after
  // it, 0: equal to it): a stretch of `facts`, as bounds. Collation orders texts consistently, so those that
  // sort before a text come first, those equal to it next and those after it last.
  std::pair<std::size_t, std::size_t> kept(const fact_base& base, const collator& collation,
                                           std::string_view text, int operator_value) const {
    const auto group_where = [&](auto wanted) {
      std::size_t low = 0, high = groups();
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (wanted(collation.compare(text, text_of_group(base, middle)))) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      return low;
    };
    const std::size_t before_end = group_where([](int order) { return order > 0; });
    if (operator_value > 0) return {0, from[before_end]};
    const std::size_t equal_end = group_where([](int order) { return order >= 0; });
    if (operator_value < 0) return {from[equal_end], facts.size()};
    return {from[before_end], from[equal_end]};
  }
};

// The value orders of a run, by relation name and position. An order is made on the second request for the
// same state of its relation, so that a relation filtered once costs no more than the walk over its facts;
// facts added to the relation drop it, to be made again when asked for twice.
class value_orders {
 public:
  // The order of the facts named `nev` by their value at `position`, or null where it is not made (yet).
  const value_order* find(const fact_base& facts, const collator& collation, std::uint32_t nev,
                          std::size_t position) {
    const auto runs = facts.facts_named(nev);
    const std::uint32_t state = runs.empty() ? 0 : runs.back().end;
    value_order& order = orders_[{nev, position}];
    if (order.state != state || order.uses == 0)
      order = value_order{state, 0, false, false, position, {}, {}, {}};
    ++order.uses;
    if (order.uses < 2) return nullptr;
    if (!order.made) make(facts, collation, nev, order);
    return order.usable ? &order : nullptr;
  }

 private:
  static void make(const fact_base& facts, const collator& collation, std::uint32_t nev, value_order& order) {
    order.made = true;
    std::vector<std::uint32_t> group_of;  // per fact of the name, in fact order
    std::unordered_map<std::string_view, std::uint32_t, keyed_text_hash, std::equal_to<>> group_of_text;
    std::vector<std::string_view> texts;  // per group, valid while the fact base is unchanged
    for (const fact_base::run run : facts.facts_named(nev)) {
      bool fits = true;
      facts.for_each_stretch(
          run.begin, run.end, [&](const fact_base::value_run& r, std::size_t first, std::size_t count) {
            if (!fits || r.arity <= order.position) {
              fits = false;
              return;
            }
            for (std::size_t f = first; f < first + count; ++f) {
              const std::string_view text = r.text(f, order.position);
              const auto [at, added] =
                  group_of_text.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
              if (added) {
                texts.push_back(text);
                order.example.push_back(static_cast<std::uint32_t>(f));
              }
              group_of.push_back(at->second);
            }
          });
      if (!fits) return;
    }
    // Groups in collation order; texts that collate equal but differ in bytes stay groups of their own, next
    // to each other, which the binary search treats alike.
    std::vector<std::uint32_t> rank(texts.size());
    for (std::uint32_t g = 0; g < rank.size(); ++g) rank[g] = g;
    std::stable_sort(rank.begin(), rank.end(), [&](std::uint32_t x, std::uint32_t y) {
      return collation.compare(texts[x], texts[y]) < 0;
    });
    std::vector<std::uint32_t> place(texts.size());  // group -> its rank
    std::vector<std::uint32_t> example(texts.size());
    for (std::uint32_t k = 0; k < rank.size(); ++k) {
      place[rank[k]] = k;
      example[k] = order.example[rank[k]];
    }
    order.example = std::move(example);
    order.from.assign(texts.size() + 1, 0);
    for (const std::uint32_t g : group_of) ++order.from[place[g] + 1];
    for (std::size_t k = 1; k < order.from.size(); ++k) order.from[k] += order.from[k - 1];
    order.facts.resize(group_of.size());
    std::vector<std::uint32_t> next(order.from.begin(), order.from.end() - 1);
    std::size_t i = 0;
    for (const fact_base::run run : facts.facts_named(nev)) {
      for (std::uint32_t f = run.begin; f < run.end; ++f) order.facts[next[place[group_of[i++]]]++] = f;
    }
    order.usable = true;
  }

  struct key_hash {
    std::size_t operator()(const std::pair<std::uint32_t, std::size_t>& key) const {
      return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(key.first) << 20) ^ key.second);
    }
  };
  std::unordered_map<std::pair<std::uint32_t, std::size_t>, value_order, key_hash> orders_;
};

}  // namespace engine_internal
