// The join of one rule's body and its projection onto the head: the rule's candidates grouped by name, then
// each relation atom of the body in turn seeded or extended (join_seed.h, join_extend.h) and its partial
// results kept, dropped or, at the last one, projected (join_emit.h), with the bindings of equality
// comparisons added between atoms; traced where the run explains its result (join_trace.h).
#include "engine/join.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/atom_plan.h"
#include "engine/comparison.h"
#include "engine/join_emit.h"
#include "engine/join_extend.h"
#include "engine/join_seed.h"
#include "engine/join_trace.h"
#include "engine/partial_results.h"
#include "engine/projection.h"

namespace engine_internal {
namespace {

// An equality comparison whose left side is a head argument: its text becomes a binding of every entry of
// the partial results, once per head argument that names its variable (`matching`); a record that stands k
// times gets it k times.
struct equality_binding {
  binding added;
  std::size_t matching;
};

// The binding that `comparison` adds, if any: where it splits at "=" and a head argument names its variable.
// Every head argument is interned, so a variable that is not names none of them.
std::optional<equality_binding> equality_binding_of(const rule_context& context, const head_arguments& head,
                                                    const Predikatumszimbolum_tipus& comparison) {
  const std::optional<equality_parts> parts = split_at_equals(comparison.nev);
  if (!parts) return std::nullopt;
  const std::optional<std::uint32_t> var = context.facts.interned().find(parts->var);
  if (!var) return std::nullopt;
  const std::size_t matching = head.naming(*var);
  if (matching == 0) return std::nullopt;
  return equality_binding{{*var, context.facts.keep(parts->value)}, matching};
}

// The bindings wait in `pending` until append_pending adds all that wait at once, so that many comparisons in
// a row move the partial results once.
using pending_bindings = std::vector<equality_binding>;

// Appends the pending bindings to every record, in place: records move towards the end, the last first.
void append_pending(const fact_base& facts, partial_results& current, pending_bindings& pending) {
  if (pending.empty()) return;
  current.make_general(facts);
  std::size_t per_entry = 0;
  for (const equality_binding& p : pending) per_entry += p.matching;
  const std::size_t count = current.record_count();
  std::vector<std::size_t> times(count, 0);
  for (const standing& s : current.order) times[s.record] += s.times;
  std::vector<std::size_t> starts(count + 1, 0);
  for (std::size_t r = 0; r < count; ++r) {
    starts[r + 1] = starts[r] + (current.starts[r + 1] - current.starts[r]) + times[r] * per_entry;
  }
  auto& entries = current.entries;
  entries.resize(starts[count]);
  for (std::size_t r = count; r-- > 0;) {
    const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(current.starts[r]);
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(current.starts[r + 1]);
    auto at = std::copy_backward(begin, end,
                                 entries.begin() + static_cast<std::ptrdiff_t>(starts[r]) + (end - begin));
    at += end - begin;
    for (const equality_binding& p : pending) at = std::fill_n(at, times[r] * p.matching, p.added);
  }
  current.starts = std::move(starts);
  pending.clear();
}

// What the equality comparisons from body position `from` on append to every entry of the partial results
// that the last relation atom makes: per comparison in body order, its binding once for every head argument
// naming its variable.
std::vector<binding> equality_tail(const rule_context& context, const head_arguments& head,
                                   std::size_t from) {
  const auto& body = context.rule.mibol;
  std::vector<binding> tail;
  for (std::size_t i = from; i < body.size(); ++i) {
    const Predikatumszimbolum_tipus& comparison = context.symbols[body[i]];
    if (!comparison.valtozok.empty()) continue;
    if (const std::optional<equality_binding> b = equality_binding_of(context, head, comparison)) {
      tail.insert(tail.end(), b->matching, b->added);
    }
  }
  return tail;
}

// The join of the body and its projection, traced or not (join_trace.h).
template <typename Trace>
status join_body_traced(const rule_context& context, candidate_set& candidates, Trace& trace) {
  // Every candidate waits for the first relation atom of its name, which consumes it; split them by name
  // once, a run of one name at a time: candidates keep fact-base order, where facts of one name stand
  // together.
  // A name whose candidates stand in one run is given that part of the list, or that run of the fact base,
  // without a copy; only the candidates of a name in several runs are copied together. Partial results of a
  // seeding may refer to these lists: they live until the end.
  const candidate_set all = std::move(candidates);
  candidates = candidate_set();
  struct group {
    candidate_span entries;
    std::vector<candidate> copied;
    std::size_t runs = 0;
    bool consumed = false;
    std::uint32_t taken_by = 0;  // once consumed: the body position of the atom that took the entries
  };
  std::unordered_map<std::uint32_t, group> by_name;
  std::vector<std::pair<std::uint32_t, candidate_span>> runs;  // per run of one name: the name, its candidates
  if (all.by_runs) {
    for (const candidate_run& run : all.whole_runs) runs.emplace_back(context.facts.nev(run.begin), candidate_span(run));
  } else {
    std::vector<std::pair<std::uint32_t, std::size_t>> starts;  // per run of one name: the name, its first one
    const candidate_list& listed = all.listed;
    for (std::size_t c = 0; c < listed.size();) {
      const std::uint32_t fact = listed[c].fact;
      const std::uint32_t nev = context.facts.nev(fact);
      if (starts.empty() || starts.back().first != nev) starts.emplace_back(nev, c);
      // Every fact up to the end of the fact base's run of this name that holds `fact` bears the name: the
      // candidates before that end are skipped without reading their names.
      const auto named = context.facts.facts_named(nev);
      const auto holding =
          std::upper_bound(named.begin(), named.end(), fact,
                           [](std::uint32_t f, const fact_base::run& r) { return f < r.begin; });
      const std::uint32_t end =
          holding == named.begin() ? fact + 1 : std::max(fact + 1, std::prev(holding)->end);
      c = static_cast<std::size_t>(
          std::lower_bound(listed.begin() + static_cast<std::ptrdiff_t>(c), listed.end(), end,
                           [](const candidate& entry, std::uint32_t f) { return entry.fact < f; }) -
          listed.begin());
    }
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const std::size_t end = r + 1 < starts.size() ? starts[r + 1].second : listed.size();
      runs.emplace_back(starts[r].first,
                        std::span<const candidate>(listed).subspan(starts[r].second, end - starts[r].second));
    }
  }
  for (const auto& [nev, run] : runs) ++by_name[nev].runs;
  for (const auto& [nev, run] : runs) {
    group& g = by_name[nev];
    if (g.runs == 1) {
      g.entries = run;
    } else {
      for (std::size_t e = 0; e < run.size(); ++e) g.copied.push_back(run[e]);
    }
  }
  for (auto& [nev, g] : by_name) {
    if (g.runs > 1) g.entries = std::span<const candidate>(g.copied);
  }
  const auto has_facts = [&](std::uint32_t nev) {
    const auto found = by_name.find(nev);
    return found != by_name.end() && !found->second.consumed;
  };

  const auto& body = context.rule.mibol;
  const auto is_comparison = [&](std::size_t i) {
    return context.prepared[static_cast<std::size_t>(body[i])].is_comparison;
  };
  // Per body item, the next relation atom after it (body.size() for none).
  std::vector<std::size_t> next_atom(body.size(), body.size());
  for (std::size_t i = body.size(); i-- > 1;) next_atom[i - 1] = is_comparison(i) ? next_atom[i] : i;
  std::size_t last_atom = body.size();
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!is_comparison(i)) last_atom = i;
  }
  // A body without relation atoms makes no partial result, so it derives nothing.
  if (last_atom == body.size()) return status::ok();

  const head_arguments head(context.prepared[static_cast<std::size_t>(context.rule.mit)]);
  partial_results current, previous;
  pending_bindings pending;
  candidate_value_lengths lengths(context.facts, runs);
  // Traced: how many partial results stand, those dropped unread included.
  [[maybe_unused]] std::size_t standing_count = 0;
  for (std::size_t i = 0;; ++i) {
    const Predikatumszimbolum_tipus& item = context.symbols[body[i]];
    const prepared_symbol& prepared = context.prepared[static_cast<std::size_t>(body[i])];
    if (prepared.is_comparison) {
      if constexpr (Trace::on) trace.stood(i, standing_count);
      if (current.empty()) continue;
      if (const std::optional<equality_binding> b = equality_binding_of(context, head, item)) {
        pending.push_back(*b);
      }
      continue;
    }
    const atom_plan plan(item, prepared);
    append_pending(context.facts, current, pending);
    std::swap(previous, current);
    current.reset();
    candidate_span entries;
    [[maybe_unused]] std::uint32_t taken_by = join_trace::kNone;
    if (const auto found = by_name.find(prepared.nev); found != by_name.end()) {
      if (!found->second.consumed) {
        entries = found->second.entries;
        found->second.consumed = true;
        found->second.taken_by = static_cast<std::uint32_t>(i);
      } else {
        taken_by = found->second.taken_by;
      }
    }
    if constexpr (Trace::on) trace.took(i, entries, taken_by);
    // Seeding where no partial result is left, extension otherwise.
    const auto make = [&](auto& emit) {
      if constexpr (Trace::on) emit.trace.trace = &trace;
      return previous.empty() ? seed(context, plan, entries, emit, lengths)
                              : extend(context, plan, entries, previous, emit);
    };
    if (i == last_atom) {
      project_onto_head<Trace> emit(context, head, plan, equality_tail(context, head, i + 1));
      const status s = make(emit);
      if constexpr (Trace::on) {
        // The comparisons after the last atom add bindings only.
        for (std::size_t j = i; j < body.size(); ++j) trace.stood(j, emit.trace.made);
      }
      return s;
    }
    // When no fact is left for the next relation atom, it drops these partial results unread.
    const std::size_t next = next_atom[i];
    if (!has_facts(context.prepared[static_cast<std::size_t>(body[next])].nev)) {
      discard_partial_results<Trace> emit;
      if (status s = make(emit); !s.is_ok()) return s;
      if constexpr (Trace::on) trace.stood(i, standing_count = emit.trace.made);
      continue;
    }
    keep_partial_results<Trace> emit{context.facts, current, entries.size(), {}, {}};
    if (status s = make(emit); !s.is_ok()) return s;
    if (!emit.kept_previous.empty()) current.adopt_previous(previous);
    if constexpr (Trace::on) trace.stood(i, standing_count = current.size());
  }
}

}  // namespace

status join_body(const rule_context& context, candidate_set& candidates) {
  untraced none;
  return join_body_traced(context, candidates, none);
}

status join_body(const rule_context& context, candidate_set& candidates, join_trace& trace) {
  return join_body_traced(context, candidates, trace);
}

}  // namespace engine_internal
