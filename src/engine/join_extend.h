// The join's later stage, extension: each fact of a relation atom matched with every previous partial result
// that holds its value of the shared variable. The engine's own header: nothing outside the engine includes
// it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/atom_plan.h"
#include "engine/candidates.h"
#include "engine/join_emit.h"
#include "engine/join_index.h"
#include "engine/partial_results.h"
#include "engine/rule_context.h"

namespace engine_internal {

// Which arguments of an atom a match skips: those collating equal to the variable of the partial result's
// binding at the shared position.
struct skip_plan {
  std::uint32_t var;
  std::vector<bool> skip;
  std::size_t needed;  // values a fact must have: one past the last argument taken
};

// The probe pipeline: each fact of `entries` probes `by_value` with its value at `a`, and `on_match(i,
// values, k)` takes each match in turn, where `values` are the values of fact i of `entries` and k is the
// index's entry that holds a partial result with the same value: by fact first, then by entry in the
// index's order, and each fact's matches `times_of(i)` times over. `on_match` returns false to stop. Returns
// how many facts were probed: all of them, or those before the first one too short to hold a value at `a`
// (or before the one where `on_match` stopped).
//
// Each fact goes through stages a few facts apart, so that what a stage reads was fetched by the one before:
// its value's hash and where its bucket begins, then the bucket's run, then its first match and that match's
// partial result (`fetch_match(k)` asks for it where the index does not keep it beside the entry), then the
// matches themselves.
template <typename Index, typename TimesOf, typename FetchMatch, typename OnMatch>
RULEVAL_ALWAYS_INLINE inline std::size_t probe_facts(const fact_base& facts, candidate_span entries,
                                                     const Index& by_value, std::size_t a, TimesOf times_of,
                                                     FetchMatch fetch_match, OnMatch on_match) {
  struct found {
    std::uint32_t hash;
    typename Index::probe key;
    std::size_t first;  // the first match, or `end` for none
    std::size_t end;    // the bucket's end
  };
  constexpr std::size_t kStep = 8, kRing = 32;
  static_assert(kRing > 3 * kStep);
  std::array<found, kRing> ring;
  std::size_t usable = entries.size();
  // Two readers: the stages read the facts at two places, 3 * kStep apart.
  value_reader ahead(facts), values_of(facts);
  const auto hash_value = [&](std::size_t i) {
    if (i >= usable) return;
    const auto values = ahead(entries[i].fact);
    if (values.size() <= a) {
      usable = i;
      return;
    }
    found& f = ring[i % kRing];
    const std::string_view key = facts.text(values[a]);
    f.hash = Index::hash(key);
    f.key = Index::probe_of(key, f.hash);
    __builtin_prefetch(by_value.bounds_address(f.hash));
  };
  const auto find_first = [&](std::size_t i) {
    if (i >= usable) return;
    found& f = ring[i % kRing];
    std::tie(f.first, f.end) = by_value.find(f.hash, f.key);
    if (f.first != f.end) fetch_match(f.first);
  };
  for (std::size_t i = 0; i < 3 * kStep; ++i) hash_value(i);
  for (std::size_t i = 0; i < kStep; ++i) find_first(i);
  for (std::size_t i = 0; i < usable; ++i) {
    hash_value(i + 3 * kStep);
    if (i + 2 * kStep < usable) {
      // The run's first two entries, which may stand on two cache lines; testing for an empty run first
      // costs more than it saves. Prefetched here, not in a function of their own, which a compiler may
      // find to do nothing and drop.
      const std::uint32_t hash = ring[(i + 2 * kStep) % kRing].hash;
      __builtin_prefetch(by_value.run_address(hash, 0));
      __builtin_prefetch(by_value.run_address(hash, 2) - 1);
    }
    find_first(i + kStep);
    const found& f = ring[i % kRing];
    if (f.first == f.end) continue;
    // The values stay where they stand while `on_match` adds derived facts.
    const std::span<const text_ref> values = values_of(entries[i].fact);
    for (std::size_t k = times_of(i); k-- > 0;) {
      for (std::size_t match = f.first; match != f.end; ++match) {
        if (match != f.first && !by_value.matches(match, f.key)) continue;
        if (!on_match(i, values, match)) return i;
      }
    }
  }
  return usable;
}

// The previous partial results as the extension finds them: `by_value` indexes them by their value of the
// shared variable, which is their binding at `b`; `matched(k)` gives the partial result of the index's entry
// k as bindings, `standing_of(k)` its record in the previous list (kNoRecord where it has none) and how many
// times it stands there in a row, and `fetch_match(k)` asks for it ahead of matched(k) where the index does
// not keep it beside the entry. Where the join is traced, `node_of(k)` gives that partial result's node.
template <typename Index, typename Matched, typename StandingOf, typename FetchMatch>
struct indexed_results {
  const Index& by_value;
  std::size_t b;
  Matched matched;
  StandingOf standing_of;
  FetchMatch fetch_match;
  const partial_results& previous;
  std::uint32_t node_of(std::size_t k) const { return previous.nodes[by_value.entry_at(k).position]; }
};
template <typename Index, typename Matched, typename StandingOf, typename FetchMatch>
indexed_results<Index, Matched, StandingOf, FetchMatch> index_results(const Index& by_value, std::size_t b,
                                                                      Matched matched, StandingOf standing_of,
                                                                      FetchMatch fetch_match,
                                                                      const partial_results& previous) {
  return {by_value, b, matched, standing_of, fetch_match, previous};
}

// The extension of partial results by one atom whose argument at `a` holds the shared variable: each match of
// the probe pipeline becomes one new partial result, or, for a partial result that stands k times, k of them,
// each a record of its own.
template <typename Previous, typename Emit>
status extend_by_matches(const rule_context& context, const atom_plan& atom_plan, candidate_span entries,
                         std::size_t a, const Previous& previous, Emit& emit) {
  const Predikatumszimbolum_tipus& atom = atom_plan.atom;
  const prepared_symbol& prepared = atom_plan.prepared;
  const std::size_t n = atom_plan.arity();
  // The plans by variable; the one used last answers first, since partial results of one layout follow
  // one another.
  std::unordered_map<std::uint32_t, skip_plan> plans;
  const skip_plan* last_plan = nullptr;
  const auto plan_for = [&](std::uint32_t var) -> const skip_plan& {
    if (last_plan != nullptr && last_plan->var == var) return *last_plan;
    if (const auto found = plans.find(var); found != plans.end()) return *(last_plan = &found->second);
    skip_plan plan{var, std::vector<bool>(n), 0};
    const std::string_view var_text = context.facts.interned().text(var);
    for (std::size_t j = 0; j < n; ++j) {
      plan.skip[j] =
          prepared.valtozok[j] == var ||
          (!context.collation.is_byte_order() && context.collation.compare(atom.valtozok[j], var_text) == 0);
      if (!plan.skip[j]) plan.needed = j + 1;
    }
    return *(last_plan = &plans.emplace(var, std::move(plan)).first->second);
  };

  // A fact that stands k times meets the same partial results k times; where nothing is kept, once shows
  // whether it is too short.
  const auto times_of = [&](std::size_t i) -> std::size_t { return Emit::keeps ? entries[i].times : 1; };
  status failed = status::ok();
  std::vector<binding> added;
  const auto on_match = [&](std::size_t i, std::span<const text_ref> values, std::size_t match) {
    const auto record = previous.matched(match);
    const skip_plan& plan = plan_for(record[previous.b].var);
    if (values.size() < plan.needed) {
      std::size_t missing = values.size();
      while (plan.skip[missing]) ++missing;
      failed = short_fact(context, entries[i].fact, missing, atom);
      return false;
    }
    if constexpr (Emit::traced) {
      if constexpr (Emit::keeps) {
        emit.trace.extended(entries[i].fact, previous.node_of(match));
      } else {
        emit.trace.made += std::size_t{entries[i].times} * previous.standing_of(match).times;
      }
    }
    if constexpr (Emit::projects) {
      if (atom_plan.all_plain) {
        for (std::size_t c = previous.standing_of(match).times; c-- > 0;) {
          emit.project_match(record, values, prepared, plan.skip);
        }
        // Past the fact store's limit every further fact is refused: the run ends with that refusal, so the
        // matches left are not walked.
        return !emit.refused();
      }
    }
    if constexpr (Emit::keeps) {
      added.clear();
      for (std::size_t j = 0; j < n; ++j) {
        if (plan.skip[j]) continue;
        added.push_back(atom_plan.plain[j] ? binding{prepared.valtozok[j], values[j]}
                                           : bind_prefixed(context.facts, atom.valtozok[j] + "=", values[j]));
      }
      const standing stands = previous.standing_of(match);
      if constexpr (keeps_for_next_atom<Emit>) {
        // A match that adds nothing makes a partial result equal to the previous one: the first such match of
        // a wide record keeps that record instead of a copy.
        if (added.empty() && stands.times == 1 && emit.keep_previous(stands.record, record.size())) {
          return true;
        }
      }
      for (std::size_t c = stands.times; c-- > 0;) emit(record, added, 1);
      if constexpr (Emit::projects) return !emit.refused();
    }
    return true;
  };
  const std::size_t probed =
      probe_facts(context.facts, entries, previous.by_value, a, times_of, previous.fetch_match, on_match);
  if (!failed.is_ok()) return failed;
  if constexpr (Emit::projects) {
    if (emit.refused()) return status::ok();  // the fact store's refusal ends the run
  }
  if (probed < entries.size()) return short_fact(context, entries[probed].fact, a, atom);
  return status::ok();
}

// Extension: each fact matched with every previous partial result that holds its value of the shared
// variable; one new partial result per match, by fact first, then by previous partial result.
template <typename Emit>
status extend(const rule_context& context, const atom_plan& atom_plan, candidate_span entries,
              const partial_results& previous, Emit& emit) {
  if (entries.empty()) return status::ok();  // no index for an atom without facts
  const prepared_symbol& prepared = atom_plan.prepared;
  const fact_base& facts = context.facts;
  // The shared variable: the first binding, scanning the previous partial results in order, whose variable is
  // an argument of the atom; b is its position, a the atom's first argument position holding that variable.
  std::size_t b = 0, a = 0;
  bool shared = false;
  // `var_at(position)` gives the variable of a partial result's binding at each of its `size` positions.
  const auto find_shared = [&](std::size_t size, auto var_at) {
    for (std::size_t position = 0; position < size && !shared; ++position) {
      const std::uint32_t var = var_at(position);
      if (var == kNoVariable) continue;
      const auto found = std::find(prepared.valtozok.begin(), prepared.valtozok.end(), var);
      if (found != prepared.valtozok.end()) {
        shared = true;
        b = position;
        a = static_cast<std::size_t>(found - prepared.valtozok.begin());
      }
    }
  };

  if (previous.uniform) {
    // Every partial result has the same variables: the first decides, and each has a binding at b. The index
    // keeps a copy of each one's values beside its entry.
    find_shared(previous.layout.size(), [&](std::size_t position) { return previous.layout[position]; });
    if (!shared) return status::ok();  // no cross product
    value_reader read_seeded(facts);
    const auto values_of = [&](std::uint32_t p) {
      return previous.seeded.empty() ? previous.values_of(facts, p) : read_seeded(previous.seeded[p].fact);
    };
    const auto key_of = [&](std::uint32_t p) { return facts.text(values_of(p)[b]); };
    using index = join_index<decltype(key_of), text_ref>;
    const std::size_t count = previous.size();
    std::vector<std::uint32_t> hashes(count);
    for (std::size_t p = 0; p < count; ++p) hashes[p] = index::hash(key_of(static_cast<std::uint32_t>(p)));
    const index by_value(
        count, [](std::size_t i) { return static_cast<std::uint32_t>(i); }, hashes, key_of, values_of,
        previous.layout.size());
    hashes = std::vector<std::uint32_t>();
    std::vector<binding> record(previous.layout.size());
    for (std::size_t j = 0; j < record.size(); ++j) record[j].var = previous.layout[j];
    const auto matched = [&](std::size_t k) -> std::span<const binding> {
      const auto items = by_value.items_at(k);
      for (std::size_t j = 0; j < record.size(); ++j) record[j].value = items[j];
      return record;
    };
    const auto once = [](std::size_t) { return standing{kNoRecord, 1}; };
    const auto no_fetch = [](std::size_t) {};
    return extend_by_matches(context, atom_plan, entries, a,
                             index_results(by_value, b, matched, once, no_fetch, previous), emit);
  }

  for (std::size_t p = 0; p < previous.order.size() && !shared; ++p) {
    const auto record = previous.record(previous.order[p].record);
    find_shared(record.size(), [&](std::size_t position) { return record[position].var; });
  }
  if (!shared) return status::ok();  // no cross product

  // The partial results at list position p. Those of a seeding stand once each, in order, all of one
  // length: then p alone gives the place, without reading the list or the record starts. Records wider
  // than kWidestCopied are not copied into the index: a match may take them as they stand.
  constexpr std::size_t kWidestCopied = 64;
  std::size_t width = previous.record_count() == previous.order.size() && previous.record_count() > 0 &&
                              previous.starts[1] <= kWidestCopied
                          ? previous.starts[1]
                          : 0;
  for (std::size_t r = 0; width != 0 && r < previous.order.size(); ++r) {
    if (previous.order[r].record != r || previous.order[r].times != 1 ||
        previous.starts[r + 1] != (r + 1) * width) {
      width = 0;
    }
  }
  // Here p counts the list's entries a record at a time, however often it stands there in a row.
  const auto record_at = [&](std::size_t p) -> std::span<const binding> {
    if (width != 0) return {previous.entries.data() + p * width, width};
    return previous.record(previous.order[p].record);
  };

  // Previous partial results by their value at b; one without a binding at b matches no fact. Where they
  // are all of one width, the index keeps a copy of each beside its entry.
  const auto key_of = [&](std::uint32_t p) { return facts.text(record_at(p)[b].value); };
  using index = join_index<decltype(key_of), binding>;
  std::vector<std::uint32_t> keyed;
  std::vector<std::uint32_t> hashes;
  for (std::size_t p = 0; p < previous.order.size(); ++p) {
    const auto record = record_at(p);
    if (record.size() > b && record[b].var != kNoVariable) {
      keyed.push_back(static_cast<std::uint32_t>(p));
      hashes.push_back(index::hash(facts.text(record[b].value)));
    }
  }
  if (keyed.empty()) return status::ok();
  const index by_value(
      keyed.size(), [&](std::size_t i) { return keyed[i]; }, hashes, key_of, record_at, width);
  keyed = std::vector<std::uint32_t>();
  hashes = std::vector<std::uint32_t>();
  const auto matched = [&](std::size_t k) {
    return width != 0 ? by_value.items_at(k) : record_at(by_value.entry_at(k).position);
  };
  const auto standing_of = [&](std::size_t k) -> standing {
    const std::uint32_t p = by_value.entry_at(k).position;
    return width != 0 ? standing{p, 1} : previous.order[p];
  };
  const auto fetch_match = [&](std::size_t k) {
    if (width == 0) __builtin_prefetch(matched(k).data());
  };
  return extend_by_matches(context, atom_plan, entries, a,
                           index_results(by_value, b, matched, standing_of, fetch_match, previous), emit);
}

}  // namespace engine_internal
