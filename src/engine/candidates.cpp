// Candidates: the facts that a rule's body can use, collected from the fact base and narrowed by the rule's
// filters in the same walk.
#include "engine/candidates.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "engine/filters.h"
#include "engine/value_order.h"

namespace engine_internal {

namespace {

// The runs of facts of the body's names, each with the number of body symbols that bear its name, in
// fact-base order; `total` receives the number of facts in them.
std::vector<candidate_run> runs_of_body_names(const rule_context& context, std::size_t& total) {
  // Each distinct body name with the number of body symbols that bear it.
  std::unordered_map<std::uint32_t, std::uint32_t> times_named;
  for (const std::int32_t index : context.rule.mibol) {
    ++times_named[context.prepared[static_cast<std::size_t>(index)].nev];
  }
  // Runs of different names never overlap, so ordering them by their first fact gives fact-base order.
  std::vector<candidate_run> runs;
  total = 0;
  for (const auto& [nev, times] : times_named) {
    for (const fact_base::run run : context.facts.facts_named(nev)) {
      runs.push_back({run.begin, run.end, times});
      total += run.end - run.begin;
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const candidate_run& x, const candidate_run& y) { return x.begin < y.begin; });
  return runs;
}

// The candidates by the value orders of the relations that passes read, where that is worth it: every
// body name is a group of its own (in byte order always; otherwise no two body names collate equal), every
// fact of a name has a value at every position that its passes read (so no pass meets a fact too short), and
// no pass drops a fact (the candidates are then every fact of the runs, unlisted) or for every name with
// passes one of them keeps at most a quarter of its facts. In that case each name's candidates are the facts
// that its most selective pass keeps, by a binary search in the order of the values at that pass's
// position, asked the other passes; a name without passes gives all its facts; and all are put in fact order.
// The same candidates as the walk, in the same order. False, with nothing made, where the walk is to be
// taken.
bool collect_by_value_order(const rule_context& context, const std::vector<filter_pass>& passes,
                            const std::vector<candidate_run>& runs, value_orders& orders,
                            candidate_set& candidates) {
  const fact_base& facts = context.facts;
  std::vector<std::uint32_t> names;  // distinct body names, in body order
  for (const std::int32_t index : context.rule.mibol) {
    const std::uint32_t nev = context.prepared[static_cast<std::size_t>(index)].nev;
    if (std::find(names.begin(), names.end(), nev) == names.end()) names.push_back(nev);
  }
  if (names.size() > 64) return false;  // the walk sorts many names into groups better
  if (!context.collation.is_byte_order()) {
    std::vector<std::uint32_t> sorted = names;
    const text_pool& texts = facts.interned();
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t x, std::uint32_t y) {
      return context.collation.compare(texts.text(x), texts.text(y)) < 0;
    });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (context.collation.compare(texts.text(sorted[i - 1]), texts.text(sorted[i])) == 0) return false;
    }
  }
  // Per name with passes: the pass chosen, its order and the stretch of it that the pass keeps.
  struct chosen {
    std::uint32_t nev;
    const value_order* order;
    std::pair<std::size_t, std::size_t> kept;
    std::size_t pass;
  };
  std::vector<chosen> choices;
  bool keeps_every_fact = true;
  for (const std::uint32_t nev : names) {
    std::size_t count = 0;
    for (const fact_base::run run : facts.facts_named(nev)) count += run.end - run.begin;
    std::optional<chosen> best;
    for (std::size_t p = 0; p < passes.size(); ++p) {
      if (passes[p].nev != nev) continue;
      const value_order* order = orders.find(facts, context.collation, nev, passes[p].position);
      if (order == nullptr) return false;
      const auto kept = order->kept(facts, context.collation, passes[p].text, passes[p].operator_value);
      if (!best || kept.second - kept.first < best->kept.second - best->kept.first) {
        best = {nev, order, kept, p};
      }
    }
    if (!best) continue;
    keeps_every_fact = keeps_every_fact && best->kept.second - best->kept.first == count;
    choices.push_back(*best);
  }
  if (keeps_every_fact) {
    // The passes drop nothing: the candidates are the runs as they stand.
    candidates.by_runs = true;
    candidates.whole_runs = runs;
    return true;
  }
  for (const chosen& c : choices) {
    if (c.kept.second - c.kept.first > c.order->facts.size() / 4) return false;
  }
  // Every candidate is listed, then all are put in fact order at once.
  candidates.listed.clear();
  for (const chosen& c : choices) {
    const std::span<const std::uint32_t> kept =
        std::span<const std::uint32_t>(c.order->facts).subspan(c.kept.first, c.kept.second - c.kept.first);
    std::uint32_t times = 0;
    for (const std::int32_t index : context.rule.mibol) {
      times += context.prepared[static_cast<std::size_t>(index)].nev == c.nev;
    }
    for (const std::uint32_t fact : kept) {
      const fact_base::value_run run = facts.value_run_of(fact);
      bool keep = true;
      for (std::size_t p = 0; keep && p < passes.size(); ++p) {
        const filter_pass& pass = passes[p];
        if (pass.nev != c.nev || p == c.pass) continue;
        keep = context.collation.compare(pass.text, run.text(fact, pass.position)) == pass.operator_value;
      }
      if (keep) candidates.listed.push_back({fact, times});
    }
  }
  // The names without passes give every fact, as their runs stand.
  for (const candidate_run& run : runs) {
    const std::uint32_t nev = facts.nev(run.begin);
    if (std::any_of(choices.begin(), choices.end(), [&](const chosen& c) { return c.nev == nev; })) continue;
    for (std::uint32_t fact = run.begin; fact < run.end; ++fact) {
      candidates.listed.push_back({fact, run.times});
    }
  }
  std::sort(candidates.listed.begin(), candidates.listed.end(),
            [](const candidate& x, const candidate& y) { return x.fact < y.fact; });
  return true;
}

}  // namespace
status collect_candidates(const rule_context& context, candidate_set& candidates, value_orders* orders) {
  // The facts of the body's names, as runs of the fact base: what is collected before any filter.
  std::size_t total = 0;
  candidates = candidate_set();
  std::vector<candidate_run> runs = runs_of_body_names(context, total);
  // The filters' passes, in the order the filters run; a failure stops the passes after it, yet those before
  // it still narrow the candidates and may meet a fact too short first.
  pass_list passes;
  status stop = apply_comparison_filters(context, passes);
  if (stop.is_ok()) stop = apply_constant_filters(context, passes);
  if (passes.passes().empty()) {
    candidates.by_runs = true;
    candidates.whole_runs = std::move(runs);
    return stop;
  }
  if (orders != nullptr && stop.is_ok() &&
      collect_by_value_order(context, passes.passes(), runs, *orders, candidates)) {
    return stop;
  }
  // The one walk over the runs' facts that lists the candidates and runs every pass on each. Room for every
  // fact, though only the kept ones are written: memory that is never written is never touched.
  candidates.listed.reserve(total);
  if (status s = collect_through_filters(context, passes.passes(), runs, candidates.listed); !s.is_ok())
    return s;
  return stop;
}

}  // namespace engine_internal
