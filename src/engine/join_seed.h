// The join's first stage, seeding: the first relation atom's facts rewritten into partial results. The
// engine's own header: nothing outside the engine includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/atom_plan.h"
#include "engine/candidates.h"
#include "engine/join_emit.h"
#include "engine/partial_results.h"
#include "engine/rule_context.h"

namespace engine_internal {

// The first k from `from` below `limit` for which `holds(k)` fails, or `limit`, where `holds` holds up to some
// k and fails from there on: steps that double, then a binary search between the last two, so that few
// reads find a near end and few a far one.
template <typename Holds>
std::size_t first_failing(std::size_t from, std::size_t limit, Holds holds) {
  std::size_t end = from, past = limit;
  for (std::size_t step = 1; end < limit; step *= 2) {
    const std::size_t probe = std::min(limit, end + step) - 1;
    if (!holds(probe)) {
      past = probe;
      break;
    }
    end = probe + 1;
  }
  while (end < past) {
    const std::size_t middle = end + (past - end) / 2;
    if (holds(middle)) {
      end = middle + 1;
    } else {
      past = middle;
    }
  }
  return end;
}

// The values of every candidate of a rule, as far as seeding a fact that stands more than once needs them
// (see seed): which lengths they have, and a text longer than any of them. Read once, when first asked.
class candidate_value_lengths {
 public:
  candidate_value_lengths(fact_base& facts, const std::vector<std::pair<std::uint32_t, candidate_span>>& runs)
      : facts_(facts), runs_(runs) {}
  bool some_value_has(std::size_t length) {
    read();
    return std::binary_search(lengths_.begin(), lengths_.end(), length);
  }
  text_ref longer_than_every_value() {
    read();
    return longer_;
  }

 private:
  void read() {
    if (read_) return;
    read_ = true;
    value_reader values_of(facts_);
    for (const auto& [nev, run] : runs_) {
      for (std::size_t e = 0; e < run.size(); ++e) {
        for (const text_ref value : values_of(run[e].fact)) lengths_.push_back(facts_.text(value).size());
      }
    }
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    longer_ = facts_.keep(std::string((lengths_.empty() ? 0 : lengths_.back()) + 1, '='));
  }

  fact_base& facts_;
  const std::vector<std::pair<std::uint32_t, candidate_span>>& runs_;
  bool read_ = false;
  std::vector<std::size_t> lengths_;
  text_ref longer_{};
};

// Seeding: every fact rewritten into bindings of the atom's arguments. A fact that stands k times in a row is
// one record rewritten k times, so its first n entries read argument "=" repeated k times before the value.
// Such a fact's relation is named by k relation atoms, and the later ones find none of its facts left: the
// partial results seeded here are dropped there, before any projection, and their values are only ever
// compared with the values of candidates. A plain argument's repeated text, which grows with k, is therefore
// built only where some candidate value has its length; else a text longer than every candidate value,
// which equals none of them either, stands in for it.
template <typename Emit>
status seed(const rule_context& context, const atom_plan& plan, candidate_span entries, Emit& emit,
            candidate_value_lengths& lengths) {
  fact_base& facts = context.facts;
  const std::size_t n = plan.arity();
  value_reader values_of(facts);
  if constexpr (!Emit::keeps) {
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const std::uint32_t fact = entries[e].fact;
      const std::size_t size = values_of(fact).size();
      if (size < n) return short_fact(context, fact, size, plan.atom);
      if constexpr (Emit::traced) emit.trace.made += entries[e].times;
    }
    return status::ok();
  }
  if constexpr (keeps_for_next_atom<Emit>) {
    // Facts that each stand once with exactly the atom's values, all plain, are the partial results as they
    // stand: kept as the facts themselves.
    bool as_facts = plan.all_plain;
    for (std::size_t e = 0; as_facts && e < entries.size(); ++e) {
      as_facts = entries[e].times == 1 && values_of(entries[e].fact).size() == n;
    }
    if (as_facts) {
      if constexpr (Emit::traced) {
        for (std::size_t e = 0; e < entries.size(); ++e) {
          emit.current.nodes.push_back(emit.trace.trace->node(entries[e].fact, join_trace::kNone));
        }
      }
      emit.current.layout = plan.prepared.valtozok;
      emit.current.seeded = entries;
      emit.current.uniform_count = entries.size();
      return status::ok();
    }
  }
  std::vector<binding> record;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const candidate entry = entries[e];
    const std::uint32_t fact = entry.fact, times = entry.times;
    if constexpr (Emit::projects) {
      // The entries from here on whose facts stand once in the value run of this one. Candidates keep
      // fact-base order, each fact once, and the facts of one name stand equally often: they are the entries
      // before the first one past the run's end.
      if (times == 1) {
        const fact_base::value_run run = facts.value_run_of(fact);
        const std::size_t end =
            first_failing(e + 1, std::min<std::size_t>(entries.size(), e + (run.end - fact)),
                          [&](std::size_t k) { return entries[k].fact < run.end; });
        if (run.arity < n) return short_fact(context, fact, run.arity, plan.atom);
        if (emit.project_seeded_facts(run, entries, e, end, n)) {
          e = end - 1;
          continue;
        }
      }
    }
    const auto values = values_of(fact);
    if (values.size() < n) return short_fact(context, fact, values.size(), plan.atom);
    record.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (times == 1 && plan.plain[i]) {
        record.push_back({plan.prepared.valtozok[i], values[i]});
      } else if (keeps_for_next_atom<Emit> && plan.plain[i] &&
                 !lengths.some_value_has((times - 1) * (plan.atom.valtozok[i].size() + 1) +
                                         facts.text(values[i]).size())) {
        record.push_back({plan.prepared.valtozok[i], lengths.longer_than_every_value()});
      } else {
        std::string prefix;
        for (std::size_t k = 0; k < times; ++k) (prefix += plan.atom.valtozok[i]) += '=';
        record.push_back(bind_prefixed(facts, prefix, values[i]));
      }
    }
    for (std::size_t i = n; i < values.size(); ++i) record.push_back(bind_value(facts, values[i]));
    if constexpr (Emit::traced) emit.trace.seeded(fact);
    emit(record, {}, times);
  }
  return status::ok();
}

}  // namespace engine_internal
