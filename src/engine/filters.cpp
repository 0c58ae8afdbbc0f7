// Candidates and filters: the facts that a rule's body can use, narrowed by its comparisons and constants.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "driver/text.h"
#include "engine/engine_internal.h"

namespace engine_internal {

namespace {

// The filter passes of one rule. A pass reads only the candidates whose name collates equal to its body
// symbol's name, so the candidates are split once into groups by name: one group per name in byte order,
// one per set of names that collate equal otherwise (found by sorting the body's names once, not by
// comparing every pair). A pass walks what is left of its group only. A pass identical to an earlier one
// (same body name, position, operator and text) is skipped: every candidate it reads has passed that test
// already, so it can neither drop one nor meet a fact too short.
class filter_passes {
 public:
  filter_passes(const rule_context& context, candidate_list& candidates)
      : context_(context), candidates_(candidates) {}

  // Keeps a candidate of the relation named `nev` when the collation of `text` with its value at `position`
  // gives `operator_value`; the other candidates stay.
  status run(const Predikatumszimbolum_tipus& atom, std::uint32_t nev, std::size_t position,
             int operator_value, std::string_view text) {
    if (!done_.insert(pass_key{nev, position, operator_value, text}).second) return status::ok();
    if (live_.empty()) split_into_groups();
    std::vector<std::uint32_t>& live = live_[group_of_.at(nev)];
    const fact_base& facts = context_.facts;
    std::unordered_map<std::string_view, int> collation_of;  // views into the fact base's texts, which stay
    std::size_t kept = 0;
    for (const std::uint32_t entry : live) {
      const std::uint32_t fact = candidates_[entry].fact;
      bool keep = true;
      if (of_relation(facts.nev(fact), nev)) {
        const auto values = facts.valtozok(fact);
        if (values.size() <= position) return short_fact(context_, fact, position, atom);
        const std::string_view value = facts.text(values[position]);
        if (context_.collation.is_byte_order()) {
          keep = context_.collation.compare(text, value) == operator_value;
        } else {
          const auto [at, added] = collation_of.try_emplace(value, 0);
          if (added) at->second = context_.collation.compare(text, value);
          keep = at->second == operator_value;
        }
      }
      if (keep) {
        live[kept++] = entry;
      } else {
        dropped_[entry] = true;
      }
    }
    live.resize(kept);
    return status::ok();
  }

  // Leaves in the candidate list what every pass kept, in its order.
  void finish() {
    if (live_.empty()) return;
    std::size_t kept = 0;
    for (std::size_t entry = 0; entry < candidates_.size(); ++entry) {
      if (!dropped_[entry]) candidates_[kept++] = candidates_[entry];
    }
    candidates_.resize(kept);
  }

 private:
  struct pass_key {
    std::uint32_t nev;
    std::size_t position;
    int operator_value;
    std::string_view text;  // a view into the symbol table, which does not change during evaluation
    bool operator==(const pass_key&) const = default;
  };
  struct pass_key_hash {
    std::size_t operator()(const pass_key& key) const {
      std::size_t h = std::hash<std::string_view>{}(key.text);
      h = h * 31 + key.nev;
      h = h * 31 + key.position;
      return h * 31 + static_cast<std::size_t>(key.operator_value + 1);
    }
  };

  // Candidates bear only names of the body (collected by exact equality), so grouping the body's names
  // groups the candidates.
  void split_into_groups() {
    std::vector<std::uint32_t> names;
    for (const std::int32_t index : context_.rule.mibol) {
      const std::uint32_t nev = context_.prepared[static_cast<std::size_t>(index)].nev;
      if (group_of_.emplace(nev, 0).second) names.push_back(nev);
    }
    std::uint32_t groups = 0;
    if (context_.collation.is_byte_order()) {
      for (const std::uint32_t nev : names) group_of_[nev] = groups++;
    } else {
      // Names that collate equal sort next to each other; a stable sort stays within bounds whatever the
      // collation answers.
      const text_pool& texts = context_.facts.interned();
      std::stable_sort(names.begin(), names.end(), [&](std::uint32_t x, std::uint32_t y) {
        return context_.collation.compare(texts.text(x), texts.text(y)) < 0;
      });
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && context_.collation.compare(texts.text(names[i - 1]), texts.text(names[i])) != 0)
          ++groups;
        group_of_[names[i]] = groups;
      }
      ++groups;
    }
    live_.resize(std::max<std::uint32_t>(groups, 1));
    dropped_.assign(candidates_.size(), false);
    for (std::size_t entry = 0; entry < candidates_.size(); ++entry) {
      live_[group_of_.at(context_.facts.nev(candidates_[entry].fact))].push_back(
          static_cast<std::uint32_t>(entry));
    }
  }

  // Whether a candidate's name collates equal to a body symbol's name; asked once per pair of the rule.
  bool of_relation(std::uint32_t candidate_nev, std::uint32_t nev) {
    if (candidate_nev == nev) return true;
    if (context_.collation.is_byte_order() || group_of_.at(candidate_nev) != group_of_.at(nev)) return false;
    const auto [at, added] = equal_.try_emplace((std::uint64_t{candidate_nev} << 32) | nev, false);
    if (added) {
      const text_pool& texts = context_.facts.interned();
      at->second = context_.collation.compare(texts.text(candidate_nev), texts.text(nev)) == 0;
    }
    return at->second;
  }

  const rule_context& context_;
  candidate_list& candidates_;
  std::unordered_set<pass_key, pass_key_hash> done_;
  std::unordered_map<std::uint32_t, std::uint32_t> group_of_;  // body name -> group
  std::vector<std::vector<std::uint32_t>> live_;               // per group, the candidates it still keeps
  std::vector<bool> dropped_;                                  // per candidate
  std::unordered_map<std::uint64_t, bool> equal_;              // pairs of names of one group
};

}  // namespace

status short_fact(const rule_context& context, std::uint32_t fact, std::size_t position,
                  const Predikatumszimbolum_tipus& atom) {
  return status::fact_too_short(context.line, describe_fact(context.facts, fact), position, format_atom(atom));
}

candidate_list collect_candidates(const rule_context& context) {
  // Each distinct body name with the number of body symbols that bear it.
  std::unordered_map<std::uint32_t, std::uint32_t> times_named;
  for (const std::int32_t index : context.rule.mibol) {
    ++times_named[context.prepared[static_cast<std::size_t>(index)].nev];
  }
  // Runs of facts of the body's names; runs of different names never overlap, so ordering them by their
  // first fact gives fact-base order.
  std::vector<std::pair<fact_base::run, std::uint32_t>> runs;
  std::size_t total = 0;
  for (const auto& [nev, times] : times_named) {
    for (const fact_base::run run : context.facts.facts_named(nev)) {
      runs.emplace_back(run, times);
      total += run.end - run.begin;
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const auto& x, const auto& y) { return x.first.begin < y.first.begin; });
  candidate_list candidates;
  candidates.reserve(total);
  for (const auto& [run, times] : runs) {
    for (std::uint32_t fact = run.begin; fact < run.end; ++fact) candidates.push_back({fact, times});
  }
  return candidates;
}

status apply_comparison_filters(const rule_context& context, candidate_list& candidates) {
  // Per argument text, the body symbols that hold it, each with its first position holding it, in body order.
  std::unordered_map<std::string_view, std::vector<std::pair<std::int32_t, std::size_t>>> holders;
  bool holders_found = false;
  std::unordered_set<std::string_view> done;  // comparison texts: a repeated one repeats every pass
  filter_passes passes(context, candidates);
  for (const std::int32_t index : context.rule.mibol) {
    const Predikatumszimbolum_tipus& comparison = context.symbols[index];
    if (!comparison.valtozok.empty() || !done.insert(comparison.nev).second) continue;
    const std::string_view text = comparison.nev;
    std::size_t at = text.find('<');
    int operator_value = 1;
    if (at == std::string_view::npos) {
      at = text.find('>');
      operator_value = -1;
    }
    if (at == std::string_view::npos) {
      at = text.find('=');
      operator_value = 0;
    }
    if (at == std::string_view::npos) {
      return status::bad_input(input_problem::comparison_without_operator, context.line, text);
    }
    if (!holders_found) {
      holders_found = true;
      // A body symbol repeated in the body would repeat its passes: it is listed once.
      std::unordered_set<std::int32_t> listed;
      for (const std::int32_t body_index : context.rule.mibol) {
        if (!listed.insert(body_index).second) continue;
        const std::vector<std::string>& arguments = context.symbols[body_index].valtozok;
        std::unordered_set<std::string_view> seen;
        for (std::size_t position = 0; position < arguments.size(); ++position) {
          if (seen.insert(arguments[position]).second)
            holders[arguments[position]].emplace_back(body_index, position);
        }
      }
    }
    const auto found = holders.find(text.substr(0, at));
    if (found == holders.end()) continue;
    const std::string_view right = text.substr(at + 1);
    for (const auto& [body_index, position] : found->second) {
      const status s =
          passes.run(context.symbols[body_index], context.prepared[static_cast<std::size_t>(body_index)].nev,
                     position, operator_value, right);
      if (!s.is_ok()) return s;
    }
  }
  passes.finish();
  return status::ok();
}

status apply_constant_filters(const rule_context& context, candidate_list& candidates) {
  std::unordered_set<std::int32_t> done;  // a body symbol repeated repeats every pass
  filter_passes passes(context, candidates);
  for (const std::int32_t index : context.rule.mibol) {
    if (!done.insert(index).second) continue;
    const Predikatumszimbolum_tipus& atom = context.symbols[index];
    const std::uint32_t nev = context.prepared[static_cast<std::size_t>(index)].nev;
    for (std::size_t position = 0; position < atom.valtozok.size(); ++position) {
      const std::string& argument = atom.valtozok[position];
      if (argument.empty()) {
        return status::bad_input(input_problem::empty_argument, context.line, format_atom(atom));
      }
      if (starts_with_upper_case(argument)) continue;  // a variable
      if (status s = passes.run(atom, nev, position, 0, argument); !s.is_ok()) return s;
    }
  }
  passes.finish();
  return status::ok();
}

}  // namespace engine_internal
