#include "literal_engine.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "driver/records/text.h"

namespace literal {

namespace {

bool is_comparison(const Predikatumszimbolum_tipus& symbol) { return symbol.valtozok.empty(); }

// The variable of a partial-result entry: the text before its first "=". An entry without "=" names none.
std::optional<std::string_view> variable_of(std::string_view entry) {
  const std::size_t at = entry.find('=');
  if (at == std::string_view::npos) return std::nullopt;
  return entry.substr(0, at);
}

// The value of an entry that has a variable: all text after its first "=".
std::string_view value_of(std::string_view entry) { return entry.substr(entry.find('=') + 1); }

struct comparison {
  std::string left;
  std::string right;
  int operator_value = 0;
};

// Splits at the first "<", else the first ">", else the first "=". Nothing when the text has none of them.
std::optional<comparison> split_comparison(const std::string& text) {
  std::size_t at = text.find('<');
  int operator_value = +1;
  if (at == std::string::npos) {
    at = text.find('>');
    operator_value = -1;
  }
  if (at == std::string::npos) {
    at = text.find('=');
    operator_value = 0;
  }
  if (at == std::string::npos) return std::nullopt;
  return comparison{text.substr(0, at), text.substr(at + 1), operator_value};
}

// One filter pass: a candidate whose name collates equal to `relation` stays only when `keeps` accepts its
// value at `position`; every other candidate stays. False when a tested candidate has no such value.
template <typename Test>
bool filter_pass(record_list& candidates, const std::string& relation, std::size_t position,
                 const collator& collation, Test keeps) {
  record_list staying;
  for (const record_ref& candidate : candidates) {
    if (collation.compare(candidate->nev, relation) != 0) {
      staying.push_back(candidate);
      continue;
    }
    if (candidate->valtozok.size() <= position) return false;
    if (keeps(candidate->valtozok[position])) staying.push_back(candidate);
  }
  candidates = std::move(staying);
  return true;
}

// The steps left of an evaluation's budget.
class work {
 public:
  explicit work(std::size_t budget) : left_(budget) {}
  // Takes `steps` steps; false when they are more than are left.
  bool take(std::size_t steps) {
    if (steps > left_) {
      left_ = 0;
      return false;
    }
    left_ -= steps;
    return true;
  }

 private:
  std::size_t left_;
};

enum class joined { done, malformed, over_budget };

// The facts that made each partial result, by record, the fact-base index of each fact record, and what each
// body item took and made.
struct provenance {
  std::map<const Predikatumszimbolum_tipus*, std::size_t> index_of;
  std::map<const Predikatumszimbolum_tipus*, std::vector<std::size_t>> sources;
  std::vector<item_count> items;
};

joined join_within(const Relacio_tipus& rule, const symbol_table& symbols, const collator& collation,
                   record_list& candidates, record_list& partial_results, work& steps,
                   provenance* made = nullptr);

}  // namespace

record_list copy_records(const record_list& facts) {
  record_list copies;
  for (const record_ref& fact : facts) copies.push_back(std::make_shared<Predikatumszimbolum_tipus>(*fact));
  return copies;
}

record_list collect_candidates(const Relacio_tipus& rule, const symbol_table& symbols,
                               const record_list& facts) {
  record_list candidates;
  for (const record_ref& fact : facts) {
    for (const std::int32_t index : rule.mibol) {
      if (fact->nev == symbols[index].nev) candidates.push_back(fact);
    }
  }
  return candidates;
}

bool apply_comparison_filters(const Relacio_tipus& rule, const symbol_table& symbols,
                              const collator& collation, record_list& candidates) {
  for (const std::int32_t comparison_index : rule.mibol) {
    const Predikatumszimbolum_tipus& atom = symbols[comparison_index];
    if (!is_comparison(atom)) continue;
    const std::optional<comparison> split = split_comparison(atom.nev);
    if (!split) return false;
    for (const std::int32_t index : rule.mibol) {
      const Predikatumszimbolum_tipus& body = symbols[index];
      for (std::size_t k = 0; k < body.valtozok.size(); ++k) {
        if (body.valtozok[k] != split->left) continue;
        const bool ok = filter_pass(candidates, body.nev, k, collation, [&](const std::string& value) {
          return collation.compare(split->right, value) == split->operator_value;
        });
        if (!ok) return false;
        break;  // only the first position that holds the left operand
      }
    }
  }
  return true;
}

bool apply_constant_filters(const Relacio_tipus& rule, const symbol_table& symbols, const collator& collation,
                            record_list& candidates) {
  for (const std::int32_t index : rule.mibol) {
    const Predikatumszimbolum_tipus& body = symbols[index];
    for (std::size_t k = 0; k < body.valtozok.size(); ++k) {
      const std::string& argument = body.valtozok[k];
      if (argument.empty()) return false;
      if (starts_with_upper_case(argument)) continue;
      const bool ok = filter_pass(candidates, body.nev, k, collation, [&](const std::string& value) {
        return collation.compare(argument, value) == 0;
      });
      if (!ok) return false;
    }
  }
  return true;
}

bool join_body(const Relacio_tipus& rule, const symbol_table& symbols, const collator& collation,
               record_list& candidates, record_list& partial_results) {
  work unbounded(SIZE_MAX);
  return join_within(rule, symbols, collation, candidates, partial_results, unbounded) == joined::done;
}

namespace {

joined join_within(const Relacio_tipus& rule, const symbol_table& symbols, const collator& collation,
                   record_list& candidates, record_list& partial_results, work& steps, provenance* made) {
  const Predikatumszimbolum_tipus& head = symbols[rule.mit];
  record_list previous;
  record_list& current = partial_results;
  current.clear();
  record_list working;

  if (made) made->items.assign(rule.mibol.size(), item_count{});
  for (std::size_t position = 0; position < rule.mibol.size(); ++position) {
    const Predikatumszimbolum_tipus& item = symbols[rule.mibol[position]];

    if (is_comparison(item)) {
      // A comparison keeps the partial results as they stand.
      if (made) made->items[position].partial_results = current.size();
      const std::size_t equals = item.nev.find('=');
      if (equals == std::string::npos) continue;
      const std::string_view variable = std::string_view(item.nev).substr(0, equals);
      if (!steps.take(current.size() * head.valtozok.size() + 1)) return joined::over_budget;
      for (const std::string& argument : head.valtozok) {
        if (argument != variable) continue;
        for (const record_ref& entry : current) entry->valtozok.push_back(item.nev);
      }
      continue;
    }

    const std::vector<std::string>& arguments = item.valtozok;
    const std::size_t n = arguments.size();
    if (!steps.take(candidates.size() + 1)) return joined::over_budget;
    working = candidates;
    previous = current;
    candidates.clear();
    current.clear();

    if (made) {
      // The entries this atom takes, the distinct records among them, and, where it takes none, the earlier
      // atom of its name that took them.
      item_count& counts = made->items[position];
      std::vector<const Predikatumszimbolum_tipus*> taken;
      for (const record_ref& fact : working) {
        if (fact->nev == item.nev) taken.push_back(fact.get());
      }
      counts.candidates = taken.size();
      std::sort(taken.begin(), taken.end());
      counts.facts = static_cast<std::size_t>(std::unique(taken.begin(), taken.end()) - taken.begin());
      for (std::size_t earlier = 0; earlier < position && taken.empty(); ++earlier) {
        const Predikatumszimbolum_tipus& other = symbols[rule.mibol[earlier]];
        if (!is_comparison(other) && other.nev == item.nev &&
            made->items[earlier].candidates.value_or(0) > 0) {
          counts.taken_by = earlier;
        }
      }
    }
    for (const record_ref& fact : working) {
      if (fact->nev != item.nev) {
        candidates.push_back(fact);
        continue;
      }

      if (!steps.take(previous.size() + 1)) return joined::over_budget;
      if (previous.empty()) {
        // Seeding: the fact's own record becomes the partial result. Met a second time, it is rewritten
        // again.
        if (fact->valtozok.size() < n) return joined::malformed;
        current.push_back(fact);
        for (std::size_t i = 0; i < n; ++i) fact->valtozok[i] = arguments[i] + "=" + fact->valtozok[i];
        // A seed starts afresh: its own fact is its only source.
        if (made) made->sources[fact.get()] = {made->index_of.at(fact.get())};
        continue;
      }

      // The shared variable: the first entry, over the previous partial results in order, whose variable is
      // an argument of this atom.
      std::optional<std::pair<std::size_t, std::size_t>> shared;  // entry position b, argument position a
      for (const record_ref& p : previous) {
        for (std::size_t b = 0; b < p->valtozok.size() && !shared; ++b) {
          const std::optional<std::string_view> variable = variable_of(p->valtozok[b]);
          if (!variable) continue;
          for (std::size_t a = 0; a < n; ++a) {
            if (arguments[a] == *variable) {
              shared.emplace(b, a);
              break;
            }
          }
        }
        if (shared) break;
      }
      if (!shared) continue;
      const auto [b, a] = *shared;

      for (const record_ref& p : previous) {
        if (p->valtozok.size() <= b) continue;
        const std::string& tested = p->valtozok[b];
        const std::optional<std::string_view> variable = variable_of(tested);
        if (!variable) continue;
        if (fact->valtozok.size() <= a) return joined::malformed;
        if (value_of(tested) != fact->valtozok[a]) continue;
        auto extended = std::make_shared<Predikatumszimbolum_tipus>();
        extended->nev = p->nev;
        extended->valtozok = p->valtozok;
        for (std::size_t j = 0; j < n; ++j) {
          if (collation.compare(arguments[j], *variable) == 0) continue;
          if (fact->valtozok.size() <= j) return joined::malformed;
          extended->valtozok.push_back(arguments[j] + "=" + fact->valtozok[j]);
        }
        if (made) {
          std::vector<std::size_t> sources = made->sources.at(p.get());
          sources.push_back(made->index_of.at(fact.get()));
          made->sources[extended.get()] = std::move(sources);
        }
        current.push_back(std::move(extended));
      }
    }
    if (made) made->items[position].partial_results = current.size();
  }
  return joined::done;
}

}  // namespace

void project_onto_head(const Relacio_tipus& rule, const symbol_table& symbols,
                       const record_list& partial_results, record_list& facts) {
  const Predikatumszimbolum_tipus& head = symbols[rule.mit];
  for (const record_ref& entry : partial_results) {
    auto derived = std::make_shared<Predikatumszimbolum_tipus>();
    for (const std::string& binding : entry->valtozok) {
      const std::optional<std::string_view> variable = variable_of(binding);
      for (const std::string& argument : head.valtozok) {
        if (variable && *variable == argument) {
          derived->nev = head.nev;
          derived->valtozok.emplace_back(value_of(binding));
        }
      }
    }
    if (!derived->nev.empty()) facts.push_back(std::move(derived));
  }
}

outcome evaluate_rules(const symbol_table& symbols, const rule_list& rules, record_list& facts,
                       const collator& collation) {
  return *evaluate_rules_within(symbols, rules, facts, collation, SIZE_MAX);
}

outcome evaluate_rules(const symbol_table& symbols, const rule_list& rules, record_list& facts,
                       const collator& collation, explanation& explained) {
  return *evaluate_rules_within(symbols, rules, facts, collation, SIZE_MAX, &explained);
}

std::optional<outcome> evaluate_rules_within(const symbol_table& symbols, const rule_list& rules,
                                             record_list& facts, const collator& collation,
                                             std::size_t budget, explanation* explained) {
  std::vector<fact_origin>* origins = explained ? &explained->origins : nullptr;
  if (explained) *explained = explanation{};
  if (origins) origins->assign(facts.size(), fact_origin{});
  work steps(budget);
  struct pending_rule {
    Relacio_tipus rule;
    std::size_t position;
  };
  std::vector<pending_rule> pending;
  for (std::size_t r = 0; r < rules.size(); ++r) pending.push_back({rules[r], r});

  while (!pending.empty()) {
    if (!steps.take(pending.size() * pending.size())) return std::nullopt;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < pending.size() && !chosen; ++i) {
      bool ready = true;
      for (const std::int32_t body : pending[i].rule.mibol) {
        for (const pending_rule& other : pending) {
          if (other.rule.mit == body) {
            ready = false;
            break;
          }
        }
        if (!ready) break;
      }
      if (ready) chosen = i;
    }
    if (!chosen) return outcome{outcome::end::rules_wait, 0};

    const Relacio_tipus& rule = pending[*chosen].rule;
    const outcome failed{outcome::end::bad_input, pending[*chosen].position};
    // Each filter pass walks the candidates; the fact base is copied twice.
    const std::size_t items = rule.mibol.size();
    if (!steps.take(facts.size() * (items * items + items + 2))) return std::nullopt;
    record_list candidates = collect_candidates(rule, symbols, facts);
    if (!apply_comparison_filters(rule, symbols, collation, candidates)) return failed;
    if (!apply_constant_filters(rule, symbols, collation, candidates)) return failed;
    const record_list saved = copy_records(facts);  // stands for the fact snapshot
    record_list partial_results;
    provenance made;
    for (std::size_t f = 0; f < facts.size(); ++f) made.index_of[facts[f].get()] = f;
    switch (join_within(rule, symbols, collation, candidates, partial_results, steps,
                        origins ? &made : nullptr)) {
      case joined::done:
        break;
      case joined::malformed:
        return failed;
      case joined::over_budget:
        return std::nullopt;
    }
    if (explained) explained->rules.push_back({pending[*chosen].position, made.items});
    if (!steps.take(partial_results.size())) return std::nullopt;
    facts = copy_records(saved);  // the fact base rebuilt from the snapshot as new records
    project_onto_head(rule, symbols, partial_results, facts);
    if (origins) {
      // Each derived fact came from one entry of the partial results, in order; entries that bind no head
      // argument derive none, and an entry whose record stands twice derives twice from the same sources.
      for (const record_ref& entry : partial_results) {
        record_list one{entry}, derived;
        project_onto_head(rule, symbols, one, derived);
        if (!derived.empty()) origins->push_back({pending[*chosen].position, made.sources.at(entry.get())});
      }
    }
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(*chosen));
  }
  return outcome{};
}

}  // namespace literal
