// The traced join: the join of one rule made plainly, one partial result at a time, each keeping the facts
// that made it, so that every derived fact can name its sources.
#include "engine/origins.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine_internal {
namespace {

// An entry of a partial result: `var` "=" `value`, or, where `named` is false, a text without "=".
struct entry {
  std::string_view var;
  std::string_view value;
  bool named;
};

entry split_entry(std::string_view text) {
  const std::size_t at = text.find('=');
  if (at == std::string_view::npos) return {{}, text, false};
  return {text.substr(0, at), text.substr(at + 1), true};
}

std::uint32_t counted(std::size_t count) {
  return count >= 0xFFFFFFFF ? 0xFFFFFFFE : static_cast<std::uint32_t>(count);
}

class traced_join {
 public:
  explicit traced_join(const rule_context& context) : context_(context) {
    // The head's arguments by text, each once with how many arguments name it: a wide head is then not walked
    // for every binding and every equality comparison.
    for (const std::string& argument : context.symbols[context.rule.mit].valtozok) {
      head_arguments_.emplace_back(argument, 1);
    }
    std::sort(head_arguments_.begin(), head_arguments_.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < head_arguments_.size(); ++i) {
      if (kept > 0 && head_arguments_[kept - 1].first == head_arguments_[i].first) {
        ++head_arguments_[kept - 1].second;
      } else {
        head_arguments_[kept++] = head_arguments_[i];
      }
    }
    head_arguments_.resize(kept);
  }

  // The join of the rule's body over `listed` (the candidate list, a fact once per naming body item);
  // false where a fact is too short for what is read (the join proper reports that before).
  bool join(std::vector<std::uint32_t> listed, origins_trace& origins) {
    const auto& body = context_.rule.mibol;
    std::vector<std::uint32_t> working, previous;
    for (const std::int32_t index : body) {
      const Predikatumszimbolum_tipus& item = context_.symbols[index];
      const prepared_symbol& prepared = context_.prepared[static_cast<std::size_t>(index)];
      if (prepared.is_comparison) {
        // An equality comparison on a head argument adds its text as a binding: no fact takes part.
        if (const std::size_t at = item.nev.find('='); at != std::string::npos) {
          const entry added{std::string_view(item.nev).substr(0, at),
                            std::string_view(item.nev).substr(at + 1), true};
          for (std::size_t k = naming(added.var); k > 0; --k) {
            for (const std::uint32_t r : current_) records_[r].push_back(added);
          }
        }
        origins.item_candidates.push_back(origins_trace::kNoCandidates);
        origins.item_partial_results.push_back(counted(current_.size()));
        continue;
      }
      working = std::move(listed);
      listed.clear();
      previous = std::move(current_);
      current_.clear();
      const std::optional<std::pair<std::size_t, std::size_t>> shared = shared_variable(item, previous);
      std::size_t consumed = 0;
      std::uint32_t last_seeded = kNone;
      for (const std::uint32_t fact : working) {
        if (context_.facts.nev(fact) != prepared.nev) {
          listed.push_back(fact);
          continue;
        }
        ++consumed;
        if (previous.empty()) {
          // Seeding. A fact met again right after itself is the same record, rewritten once more.
          if (!seed(item, fact, fact == last_seeded)) return false;
          last_seeded = fact;
          continue;
        }
        if (shared && !extend(item, fact, previous, *shared)) return false;
      }
      origins.item_candidates.push_back(counted(consumed));
      origins.item_partial_results.push_back(counted(current_.size()));
    }
    return true;
  }

  // The values that each partial result derives, with its sources, in order; those without values are
  // dropped, as are all of a head without a name.
  template <typename Derived>
  void project(Derived derived) const {
    const Predikatumszimbolum_tipus& head = context_.symbols[context_.rule.mit];
    if (head.nev.empty()) return;
    std::vector<std::string_view> values;
    for (const std::uint32_t r : current_) {
      values.clear();
      for (const entry& e : records_[r]) {
        if (!e.named) continue;
        values.insert(values.end(), naming(e.var), e.value);
      }
      if (!values.empty()) derived(values, sources_[r]);
    }
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // The number of head arguments that are exactly `var`.
  std::size_t naming(std::string_view var) const {
    const auto found = std::lower_bound(
        head_arguments_.begin(), head_arguments_.end(), var,
        [](const std::pair<std::string_view, std::size_t>& a, std::string_view v) { return a.first < v; });
    return found != head_arguments_.end() && found->first == var ? found->second : 0;
  }

  std::string_view keep(std::string text) { return made_.emplace_back(std::move(text)); }
  // The entry that `argument` "=" `value` makes.
  entry bind(const std::string& argument, std::string_view value) {
    if (argument.find('=') == std::string::npos) return {argument, value, true};
    return split_entry(keep(argument + "=" + std::string(value)));
  }

  // The first binding, over the previous partial results in order, whose variable is an argument of `atom`:
  // its position b in its partial result and the first argument position a that names it.
  std::optional<std::pair<std::size_t, std::size_t>> shared_variable(
      const Predikatumszimbolum_tipus& atom, const std::vector<std::uint32_t>& previous) const {
    for (const std::uint32_t r : previous) {
      const std::vector<entry>& record = records_[r];
      for (std::size_t b = 0; b < record.size(); ++b) {
        if (!record[b].named) continue;
        for (std::size_t a = 0; a < atom.valtozok.size(); ++a) {
          if (atom.valtozok[a] == record[b].var) return std::pair{b, a};
        }
      }
    }
    return std::nullopt;
  }

  bool seed(const Predikatumszimbolum_tipus& atom, std::uint32_t fact, bool again) {
    const std::size_t n = atom.valtozok.size();
    if (again) {
      const std::uint32_t r = current_.back();
      std::vector<entry>& record = records_[r];
      for (std::size_t i = 0; i < n; ++i) {
        const std::string whole = record[i].named
                                      ? std::string(record[i].var) + "=" + std::string(record[i].value)
                                      : std::string(record[i].value);
        record[i] = split_entry(keep(atom.valtozok[i] + "=" + whole));
      }
      current_.push_back(r);
      return true;
    }
    const auto values = context_.facts.valtozok(fact);
    if (values.size() < n) return false;
    std::vector<entry> record;
    for (std::size_t i = 0; i < n; ++i)
      record.push_back(bind(atom.valtozok[i], context_.facts.text(values[i])));
    for (std::size_t i = n; i < values.size(); ++i)
      record.push_back(split_entry(context_.facts.text(values[i])));
    add_record(std::move(record), {fact});
    return true;
  }

  bool extend(const Predikatumszimbolum_tipus& atom, std::uint32_t fact,
              const std::vector<std::uint32_t>& previous, std::pair<std::size_t, std::size_t> shared) {
    const auto [b, a] = shared;
    const auto values = context_.facts.valtozok(fact);
    for (const std::uint32_t p : previous) {
      if (records_[p].size() <= b || !records_[p][b].named) continue;
      if (values.size() <= a) return false;
      if (records_[p][b].value != context_.facts.text(values[a])) continue;
      std::vector<entry> record = records_[p];
      const std::string_view variable = records_[p][b].var;
      for (std::size_t j = 0; j < atom.valtozok.size(); ++j) {
        if (context_.collation.compare(atom.valtozok[j], variable) == 0) continue;
        if (values.size() <= j) return false;
        record.push_back(bind(atom.valtozok[j], context_.facts.text(values[j])));
      }
      std::vector<std::uint32_t> sources = sources_[p];
      sources.push_back(fact);
      add_record(std::move(record), std::move(sources));
    }
    return true;
  }

  void add_record(std::vector<entry> record, std::vector<std::uint32_t> sources) {
    current_.push_back(static_cast<std::uint32_t>(records_.size()));
    records_.push_back(std::move(record));
    sources_.push_back(std::move(sources));
  }

  const rule_context& context_;
  std::vector<std::pair<std::string_view, std::size_t>> head_arguments_;  // sorted by text
  std::deque<std::string> made_;  // texts made by the join; a deque keeps them in place as it grows
  std::vector<std::vector<entry>> records_;
  std::vector<std::vector<std::uint32_t>> sources_;  // per record
  std::vector<std::uint32_t> current_;               // records, a record once per time it stands
};

}  // namespace

void trace_origins(const rule_context& context, const candidate_set& candidates, std::size_t derived_from,
                   origins_trace& origins) {
  std::vector<std::uint32_t> listed;
  const auto add = [&](std::uint32_t fact, std::uint32_t times) { listed.insert(listed.end(), times, fact); };
  if (candidates.by_runs) {
    for (const candidate_run& run : candidates.whole_runs) {
      for (std::uint32_t fact = run.begin; fact < run.end; ++fact) add(fact, run.times);
    }
  } else {
    for (const candidate& c : candidates.listed) add(c.fact, c.times);
  }

  const auto line = static_cast<std::uint32_t>(context.line);
  origins.rule_line.push_back(line);
  traced_join join(context);
  const std::size_t items_before = origins.item_candidates.size();
  bool agrees = join.join(std::move(listed), origins);
  // A failed join stops early: its items count none.
  origins.item_candidates.resize(items_before + context.rule.mibol.size(), 0);
  origins.item_partial_results.resize(items_before + context.rule.mibol.size(), 0);
  origins.rule_items_from.push_back(static_cast<std::uint32_t>(origins.item_candidates.size()));

  const fact_base& facts = context.facts;
  const std::uint32_t head_nev = context.prepared[static_cast<std::size_t>(context.rule.mit)].nev;
  std::vector<std::vector<std::uint32_t>> found;
  if (agrees) {
    join.project([&](const std::vector<std::string_view>& values, const std::vector<std::uint32_t>& sources) {
      const std::size_t fact = derived_from + found.size();
      found.push_back(sources);
      if (!agrees || fact >= facts.size() || facts.nev(fact) != head_nev) {
        agrees = false;
        return;
      }
      const auto stored = facts.valtozok(fact);
      agrees = stored.size() == values.size();
      for (std::size_t i = 0; agrees && i < values.size(); ++i) agrees = facts.text(stored[i]) == values[i];
    });
  }
  agrees = agrees && derived_from + found.size() == facts.size();
  if (!agrees) origins.complete = false;
  for (std::size_t f = derived_from; f < facts.size(); ++f) {
    if (agrees) {
      const std::vector<std::uint32_t>& sources = found[f - derived_from];
      origins.sources.insert(origins.sources.end(), sources.begin(), sources.end());
    }
    origins.add_fact(origins_trace::derived, line);
  }
}

}  // namespace engine_internal
