// Filters: the passes of a rule's comparisons and constants, and the walk that runs every pass on each fact
// in turn while the candidates are collected.
#include "engine/filters.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "bytes/bytes.h"
#include "driver/records/text.h"
#include "engine/comparison.h"

namespace engine_internal {

namespace {

// -1, 0 or +1 as `left` sorts before, equal to or after `right` in byte order: what the byte-order collation
// answers, inline, since the texts compared per fact are mostly a few bytes long.
RULEVAL_ALWAYS_INLINE inline int compare_bytes(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  const std::size_t at = word_scan::common_prefix(left.data(), right.data(), common);
  if (at < common)
    return static_cast<unsigned char>(left[at]) < static_cast<unsigned char>(right[at]) ? -1 : 1;
  return (left.size() > right.size()) - (left.size() < right.size());
}

// Whether `left` and `right` hold the same bytes. Every byte is looked at, without stopping at the first that
// differs: where they differ is what the processor cannot guess, how long the text is it can.
RULEVAL_ALWAYS_INLINE inline bool same_bytes(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  unsigned differ = 0;
  for (std::size_t at = 0; at < left.size(); ++at) {
    differ |= static_cast<unsigned char>(left[at]) ^ static_cast<unsigned char>(right[at]);
  }
  return differ == 0;
}

// Whether the byte order of `text` and `value` gives `operator_value`.
RULEVAL_ALWAYS_INLINE inline bool holds_in_byte_order(std::string_view text, int operator_value,
                                                      std::string_view value) {
  if (operator_value == 0) return same_bytes(text, value);
  return compare_bytes(text, value) == operator_value;
}

// The test that some passes reading one position with one operator make together, outside byte order.
// Collation orders texts consistently (a value that sorts before one text sorts before every text that sorts
// after it, texts that collate equal sort alike), so a value passes every "<" test exactly when it sorts
// before the text that sorts first of theirs, every ">" test when it sorts after the one that sorts last, and
// every "=" test when the texts all collate equal, with any one of them: one collation per value, where each
// pass would take one of its own.
struct bound_test {
  std::size_t position;
  int operator_value;
  std::string_view text;
  bool holds_for_none;  // "=" tests whose texts do not all collate equal
};

// Runs a rule's passes over facts given in fact-base order, every pass on one fact before the next fact.
// That keeps what running each pass over all facts in turn keeps, since a fact stays exactly when every pass
// that reads it keeps it, and a pass reads a fact exactly when the passes before it kept it. It meets the
// same fact too short as well: the one of the earliest pass that meets any, the first in order that it
// meets. Of a run of facts (one name, one length) that is the first fact that all passes before the first
// pass too long for the run keep; as these can read every fact of the run, the order among them does not
// matter, and outside byte order those of one position and operator are asked as one bound_test.
//
// A pass reads only the facts whose name collates equal to its body symbol's name. The body's names are split
// once into groups: one per name in byte order, one per set of names that collate equal otherwise (found by
// sorting the body's names once, not by comparing every pair); a name's passes are then found among its
// group's passes.
class pass_runner {
 public:
  pass_runner(const rule_context& context, const std::vector<filter_pass>& passes)
      : context_(context),
        facts_(context.facts),
        passes_(passes),
        byte_order_(context.collation.is_byte_order()),
        failed_pass_(passes.size()) {}

  // Whether every pass keeps `fact`, which is after the facts asked about before.
  bool keeps(std::uint32_t fact) {
    if (fact < run_.begin || fact >= run_.end) enter_run(fact);
    if (!byte_order_) return keeps_in_collation(fact);
    for (const std::uint32_t p : *passes_of_run_) {
      // Once a pass has met a fact too short, only the passes before it can meet one that is reported.
      if (p >= failed_pass_) return false;
      const filter_pass& pass = passes_[p];
      if (pass.position >= run_.arity) {
        failed_pass_ = p;
        failed_fact_ = fact;
        return false;
      }
      const std::string_view value = run_.text(fact, pass.position);
      if (!holds_in_byte_order(pass.text, pass.operator_value, value)) return false;
    }
    return true;
  }

  // Appends to `out` the facts `begin` to `end` - 1 (which come after the facts asked about before) that
  // every pass keeps, as candidates that stand `times` times.
  void collect(std::uint32_t begin, std::uint32_t end, std::uint32_t times, candidate_list& out) {
    for (std::uint32_t fact = begin; fact < end;) {
      if (fact < run_.begin || fact >= run_.end) enter_run(fact);
      const std::uint32_t stop = std::min(run_.end, end);
      if (byte_order_ && run_fits_ && failed_pass_ == passes_.size()) {
        collect_in_byte_order(fact, stop, times, out);
      } else {
        for (; fact < stop; ++fact) {
          if (keeps(fact)) out.push_back({fact, times});
        }
      }
      fact = stop;
    }
  }

  // The fact too short that the passes met, or ok.
  status outcome() const {
    if (failed_pass_ == passes_.size()) return status::ok();
    return short_fact(context_, failed_fact_, passes_[failed_pass_].position, *passes_[failed_pass_].atom);
  }

 private:
  void enter_run(std::uint32_t fact) {
    run_ = facts_.value_run_of(fact);
    if (run_.nev != run_nev_ || passes_of_run_ == nullptr) {
      run_nev_ = run_.nev;
      const auto [at, added] = passes_of_name_.try_emplace(run_.nev);
      if (added) at->second = find_passes_of(run_.nev);
      passes_of_run_ = &at->second;
      if (!byte_order_) {
        const auto [bounds, new_name] = bounds_of_name_.try_emplace(run_.nev);
        if (new_name) bounds->second = bounds_of(*passes_of_run_);
        bounds_of_run_ = &bounds->second;
      }
    }
    run_fits_ = std::all_of(passes_of_run_->begin(), passes_of_run_->end(),
                            [&](std::uint32_t p) { return passes_[p].position < run_.arity; });
    if (!byte_order_) choose_tests_of_run();
  }

  // Per pass of a name's passes (in their order), its group (its position and operator) and the test that it
  // and the passes of its group before it make together.
  struct name_bounds {
    std::vector<std::uint32_t> group;
    std::vector<bound_test> through;
    std::uint32_t groups = 0;
  };

  name_bounds bounds_of(const std::vector<std::uint32_t>& passes) {
    name_bounds bounds;
    std::unordered_map<std::uint64_t, std::uint32_t> last_of_group;  // by position and operator: a pass
    for (std::uint32_t j = 0; j < passes.size(); ++j) {
      const filter_pass& pass = passes_[passes[j]];
      const std::uint64_t key =
          static_cast<std::uint64_t>(pass.position) * 3 + static_cast<std::uint64_t>(pass.operator_value + 1);
      const auto [last, added] = last_of_group.try_emplace(key, j);
      bound_test test{pass.position, pass.operator_value, pass.text, false};
      if (added) {
        bounds.group.push_back(bounds.groups++);
      } else {
        bounds.group.push_back(bounds.group[last->second]);
        test = bounds.through[last->second];
        last->second = j;
        const int order = context_.collation.compare(pass.text, test.text);
        if (test.operator_value == 0) {
          test.holds_for_none |= order != 0;
        } else if (order == -test.operator_value) {  // sorts before a "<" bound, after a ">" one
          test.text = pass.text;
        }
      }
      bounds.through.push_back(test);
    }
    return bounds;
  }

  // The tests that decide, for a fact of run_, whether it reaches the pass at which the run's facts stop
  // being asked (the first pass too long for them, or the one that met a fact too short already), and
  // that pass; passes_.size() when every pass of the run is asked.
  void choose_tests_of_run() {
    const std::vector<std::uint32_t>& passes = *passes_of_run_;
    std::uint32_t asked = 0;
    while (asked < passes.size() && passes[asked] < failed_pass_ &&
           passes_[passes[asked]].position < run_.arity) {
      ++asked;
    }
    stop_pass_ = asked < passes.size() ? passes[asked] : passes_.size();
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    last_in_group_.assign(bounds_of_run_->groups, kNone);
    for (std::uint32_t j = 0; j < asked; ++j) last_in_group_[bounds_of_run_->group[j]] = j;
    tests_of_run_.clear();
    for (const std::uint32_t last : last_in_group_) {
      if (last != kNone) tests_of_run_.push_back(bounds_of_run_->through[last]);
    }
  }

  // `keeps` outside byte order, for a fact of run_.
  bool keeps_in_collation(std::uint32_t fact) {
    for (const bound_test& test : tests_of_run_) {
      if (test.holds_for_none) return false;
      const std::string_view value = run_.text(fact, test.position);
      if (context_.collation.compare(test.text, value) != test.operator_value) return false;
    }
    if (stop_pass_ == passes_.size()) return true;
    if (stop_pass_ < failed_pass_) {  // the pass is too long for the fact
      failed_pass_ = stop_pass_;
      failed_fact_ = fact;
    }
    return false;
  }

  // `collect` for facts of one run that every pass can read, in byte order: no fact can be too short, so a
  // pass may be asked about a fact that an earlier pass drops, and a fact is written whether kept or not, the
  // next one over it when not. That spares the processor the guesses that it mostly gets wrong where a filter
  // keeps about every other fact. Only a few passes are asked about every fact, so that many passes cost no
  // more than they cost one after another.
  void collect_in_byte_order(std::uint32_t begin, std::uint32_t end, std::uint32_t times,
                             candidate_list& out) {
    if (passes_of_run_->size() <= 4) {
      collect_in_byte_order<true>(begin, end, times, out);
    } else {
      collect_in_byte_order<false>(begin, end, times, out);
    }
  }
  template <bool every_pass>
  void collect_in_byte_order(std::uint32_t begin, std::uint32_t end, std::uint32_t times,
                             candidate_list& out) {
    const std::vector<std::uint32_t>& passes = *passes_of_run_;
    constexpr std::size_t kBatch = 256;
    candidate batch[kBatch];
    std::size_t count = 0;
    for (std::uint32_t fact = begin; fact < end; ++fact) {
      bool keep = true;
      for (const std::uint32_t p : passes) {
        const filter_pass& pass = passes_[p];
        const std::string_view value = run_.text(fact, pass.position);
        const bool holds = holds_in_byte_order(pass.text, pass.operator_value, value);
        if constexpr (every_pass) {
          keep &= holds;
        } else if (!holds) {
          keep = false;
          break;
        }
      }
      batch[count] = {fact, times};
      count += keep;
      if (count == kBatch) {
        out.insert(out.end(), batch, batch + count);
        count = 0;
      }
    }
    out.insert(out.end(), batch, batch + count);
  }

  // The passes, in order, that read the facts named `candidate_nev`, one of the body's names.
  std::vector<std::uint32_t> find_passes_of(std::uint32_t candidate_nev) {
    if (group_of_.empty()) split_into_groups();
    const auto in_group = passes_in_group_.find(group_of_.at(candidate_nev));
    if (in_group == passes_in_group_.end()) return {};
    if (byte_order_) return in_group->second;  // a group of one name
    std::vector<std::uint32_t> found;
    std::unordered_map<std::uint32_t, bool> equal;  // per name of the group, whether it collates equal
    const text_pool& texts = facts_.interned();
    for (const std::uint32_t p : in_group->second) {
      const std::uint32_t nev = passes_[p].nev;
      const auto [at, added] = equal.try_emplace(nev, nev == candidate_nev);
      if (added && !at->second)
        at->second = context_.collation.compare(texts.text(candidate_nev), texts.text(nev)) == 0;
      if (at->second) found.push_back(p);
    }
    return found;
  }

  // Facts bear only names of the body (collected by exact equality), so grouping the body's names groups
  // the facts.
  void split_into_groups() {
    std::vector<std::uint32_t> names;
    for (const std::int32_t index : context_.rule.mibol) {
      const std::uint32_t nev = context_.prepared[static_cast<std::size_t>(index)].nev;
      if (group_of_.emplace(nev, 0).second) names.push_back(nev);
    }
    std::uint32_t groups = 0;
    if (byte_order_) {
      for (const std::uint32_t nev : names) group_of_[nev] = groups++;
    } else {
      // Names that collate equal sort next to each other; a stable sort stays within bounds whatever the
      // collation answers.
      const text_pool& texts = facts_.interned();
      std::stable_sort(names.begin(), names.end(), [&](std::uint32_t x, std::uint32_t y) {
        return context_.collation.compare(texts.text(x), texts.text(y)) < 0;
      });
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && context_.collation.compare(texts.text(names[i - 1]), texts.text(names[i])) != 0)
          ++groups;
        group_of_[names[i]] = groups;
      }
    }
    for (std::size_t p = 0; p < passes_.size(); ++p) {
      passes_in_group_[group_of_.at(passes_[p].nev)].push_back(static_cast<std::uint32_t>(p));
    }
  }

  const rule_context& context_;
  const fact_base& facts_;
  const std::vector<filter_pass>& passes_;
  const bool byte_order_;
  fact_base::value_run run_{};  // the run of the fact asked about last
  std::uint32_t run_nev_ = 0;
  const std::vector<std::uint32_t>* passes_of_run_ = nullptr;  // the passes that read run_'s facts
  bool run_fits_ = false;  // whether run_'s facts have a value at every position that its passes read
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> passes_of_name_;
  std::unordered_map<std::uint32_t, std::uint32_t> group_of_;                      // body name -> group
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> passes_in_group_;  // in order
  // Outside byte order: per name, its passes' bounds; those of run_'s name; the tests that run_'s facts
  // are asked (see choose_tests_of_run), with the pass they stop at; room for choosing them.
  std::unordered_map<std::uint32_t, name_bounds> bounds_of_name_;
  const name_bounds* bounds_of_run_ = nullptr;
  std::vector<bound_test> tests_of_run_;
  std::size_t stop_pass_ = 0;
  std::vector<std::uint32_t> last_in_group_;
  std::size_t failed_pass_;  // the earliest pass that met a fact too short, or passes_.size()
  std::uint32_t failed_fact_ = 0;
};

}  // namespace

status apply_comparison_filters(const rule_context& context, pass_list& passes) {
  // Per argument text, the body symbols that hold it, each with its first position holding it, in body order.
  std::unordered_map<std::string_view, std::vector<std::pair<std::int32_t, std::size_t>>, keyed_text_hash>
      holders;
  bool holders_found = false;
  // Comparison texts: a repeated one repeats every pass.
  std::unordered_set<std::string_view, keyed_text_hash> done;
  for (const std::int32_t index : context.rule.mibol) {
    const Predikatumszimbolum_tipus& comparison = context.symbols[index];
    if (!comparison.valtozok.empty() || !done.insert(comparison.nev).second) continue;
    const std::optional<comparison_parts> parts = split_comparison(comparison.nev);
    if (!parts) {
      return status::bad_input(input_problem::comparison_without_operator, context.line, comparison.nev);
    }
    if (!holders_found) {
      holders_found = true;
      // A body symbol repeated in the body would repeat its passes: it is listed once.
      std::unordered_set<std::int32_t> listed;
      for (const std::int32_t body_index : context.rule.mibol) {
        if (!listed.insert(body_index).second) continue;
        const std::vector<std::string>& arguments = context.symbols[body_index].valtozok;
        std::unordered_set<std::string_view, keyed_text_hash> seen;
        for (std::size_t position = 0; position < arguments.size(); ++position) {
          if (seen.insert(arguments[position]).second)
            holders[arguments[position]].emplace_back(body_index, position);
        }
      }
    }
    const auto found = holders.find(parts->left);
    if (found == holders.end()) continue;
    for (const auto& [body_index, position] : found->second) {
      passes.add(context.symbols[body_index], context.prepared[static_cast<std::size_t>(body_index)].nev,
                 position, parts->operator_value, parts->right);
    }
  }
  return status::ok();
}

// Per constant argument of a body symbol, the pass it makes; fails on an empty argument, the passes of the
// arguments before it listed.
status apply_constant_filters(const rule_context& context, pass_list& passes) {
  std::unordered_set<std::int32_t> done;  // a body symbol repeated repeats every pass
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
      passes.add(atom, nev, position, 0, argument);
    }
  }
  return status::ok();
}

status collect_through_filters(const rule_context& context, const std::vector<filter_pass>& passes,
                               const std::vector<candidate_run>& runs, candidate_list& out) {
  pass_runner runner(context, passes);
  for (const candidate_run& run : runs) runner.collect(run.begin, run.end, run.times, out);
  return runner.outcome();
}

}  // namespace engine_internal
