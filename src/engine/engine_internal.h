// The steps of one rule's evaluation, for the engine's tests: candidates, filters, join and projection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "driver/records.h"
#include "driver/status.h"
#include "engine/engine.h"

namespace engine_internal {

// A symbol with its texts interned among the run's texts (fact_base::interned), so that exact comparisons of
// names and variables compare ids.
struct prepared_symbol {
  std::uint32_t nev = 0;
  std::vector<std::uint32_t> valtozok;
  bool is_comparison = false;  // no arguments: `nev` is the whole comparison text
};

std::vector<prepared_symbol> prepare_symbols(const symbol_table& symbols, text_pool& texts);

struct rule_context {
  const symbol_table& symbols;
  const std::vector<prepared_symbol>& prepared;
  fact_base& facts;
  const collator& collation;
  const Relacio_tipus& rule;
  std::uint64_t line;  // the rule's input line, for messages
};

// A fact of the candidate list, by its position in the fact base, with the number of times it stands there:
// once for every body symbol that bears its name. The entries keep fact-base order.
struct candidate {
  std::uint32_t fact;
  std::uint32_t times;
  bool operator==(const candidate&) const = default;
};
using candidate_list = std::vector<candidate>;

// Facts `begin` to `end` - 1 of the fact base, every one of them a candidate that stands `times` times.
struct candidate_run {
  std::uint32_t begin, end, times;
};

// A rule's candidates: those the filters kept, listed, or, for a rule without filters, every fact of some
// runs of the fact base, which need no list.
struct candidate_set {
  candidate_list listed;
  std::vector<candidate_run> whole_runs;  // in fact-base order
  bool by_runs = false;                   // whole_runs holds the candidates, else listed

  // The candidates one by one.
  candidate_list expanded() const;
};

// Candidates that stand one after another in a set: a part of its list, or facts that follow one another
// in one run. Entry i of a run is fact begin + i.
class candidate_span {
 public:
  candidate_span() = default;
  candidate_span(std::span<const candidate> listed) : listed_(listed.data()), size_(listed.size()) {}
  explicit candidate_span(const candidate_run& run) : first_(run.begin), times_(run.times), size_(run.end - run.begin) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  candidate operator[](std::size_t i) const {
    return listed_ != nullptr ? listed_[i] : candidate{first_ + static_cast<std::uint32_t>(i), times_};
  }

 private:
  const candidate* listed_ = nullptr;  // null for a run
  std::uint32_t first_ = 0, times_ = 0;
  std::size_t size_ = 0;
};

// The values of facts asked for mostly in fact order: the value run of the fact asked about last answers
// the next one when it holds it, without a search. Runs never move, so the answers stay valid while facts
// are added.
class value_reader {
 public:
  explicit value_reader(const fact_base& facts) : facts_(facts) {}
  std::span<const text_ref> operator()(std::uint32_t fact) {
    if (fact - run_.begin >= run_.end - run_.begin) run_ = facts_.value_run_of(fact);
    return {run_.values + (fact - run_.begin) * run_.arity, run_.arity};
  }

 private:
  const fact_base& facts_;
  fact_base::value_run run_{};  // empty at first
};

// The malformed-input failure of a fact that has no value at `position`, which `atom` would read.
status short_fact(const rule_context& context, std::uint32_t fact, std::size_t position,
                  const Predikatumszimbolum_tipus& atom);

// One entry of a partial result: the text `var` "=" `value` (`var` an id of the run's interned texts), or,
// when `var` is kNoVariable, the text `value` holding no "=".
inline constexpr std::uint32_t kNoVariable = 0xFFFFFFFF;
struct binding {
  std::uint32_t var;
  text_ref value;
};

// Partial results, in one of two forms. While every partial result binds the same variables in the same
// order (`layout`) and stands once, only their values are kept: `layout.size()` of them per partial result,
// in list order, in `values` or, for the seeding of facts that each stand once with exactly the atom's
// values, in the fact base itself as the facts `seeded` (then `values` is empty). Otherwise, records of
// entries and the ordered list that refers to them: a record stands more than once in the list where seeding
// met one fact more than once; every entry then is that one record. The list keeps such a record once, with
// the number of times it stands there in a row.
struct standing {
  std::uint32_t record;
  std::uint32_t times;
};
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
// While the partial results of an atom are made: marks a record of the previous ones, taken as it stands.
inline constexpr std::uint32_t kPreviousRecord = 0x80000000;
struct partial_results {
  bool uniform = true;
  std::vector<std::uint32_t> layout;
  std::vector<text_ref> values;
  candidate_span seeded;
  std::size_t uniform_count = 0;

  std::vector<binding> entries;
  std::vector<std::size_t> starts;  // where each record begins, then where the last ends; empty for none
  std::vector<standing> order;
  std::size_t order_count = 0;  // the list's length: the sum of `times` over `order`

  // The number of partial results, in either form.
  std::size_t size() const { return uniform ? uniform_count : order_count; }
  bool empty() const { return size() == 0; }
  // In the uniform form: the values of partial result `p`.
  std::span<const text_ref> values_of(const fact_base& facts, std::size_t p) const {
    if (!seeded.empty()) return facts.valtozok(seeded[p].fact);
    return {values.data() + p * layout.size(), layout.size()};
  }
  // Turns the uniform form into records and the list.
  void make_general(const fact_base& facts);
  // Makes the records of `previous` (in the general form) records of these too, where the list refers to
  // them by their number with kPreviousRecord added, and leaves `previous` empty.
  void adopt_previous(partial_results& previous);
  // Forgets every partial result and releases their memory; cheap where there is nothing to release.
  void reset() {
    if (uniform && uniform_count == 0 && seeded.empty() && layout.capacity() == 0 && values.capacity() == 0 &&
        entries.capacity() == 0 && starts.capacity() == 0 && order.capacity() == 0) {
      return;
    }
    *this = partial_results();
  }

  std::size_t record_count() const { return starts.empty() ? 0 : starts.size() - 1; }
  std::span<const binding> record(std::uint32_t r) const {
    return {entries.data() + starts[r], entries.data() + starts[r + 1]};
  }
  std::uint32_t close_record() {
    if (starts.empty()) starts.push_back(0);
    starts.push_back(entries.size());
    return static_cast<std::uint32_t>(starts.size() - 2);
  }
  // Closes the record of the entries added since the last one, standing `times` times in a row in the list.
  void close_record(std::size_t times) {
    order.push_back({close_record(), static_cast<std::uint32_t>(times)});
    order_count += times;
  }
};

// Every fact whose name equals a body symbol's name, with the number of such symbols, in fact-base order.
candidate_list collect_candidates(const rule_context& context);
// Per comparison atom (split at the first "<", else ">", else "="), a pass per body symbol that has the left
// operand as an argument, at its first such position; keeps a candidate of that relation (a name that
// collates equal) when the collation of the right operand with its value there gives the operator's value
// (+1, -1, 0). A pass identical to an earlier one of the rule is skipped: it could drop nothing more.
[[nodiscard]] status apply_comparison_filters(const rule_context& context, candidate_list& candidates);
// Per constant argument of a body symbol, a pass keeping the candidates of that relation (a name that collates
// equal) whose value there collates equal to the constant; a repeated pass is skipped likewise.
[[nodiscard]] status apply_constant_filters(const rule_context& context, candidate_list& candidates);
// What collect_candidates, apply_comparison_filters and apply_constant_filters give in turn, failure included,
// in one walk over the facts: every filter on a fact before the next, and only the kept facts written.
// A rule without filters gets every fact of the runs as they stand, without a list.
[[nodiscard]] status collect_filtered_candidates(const rule_context& context, candidate_set& candidates);
// The join and the projection in one: builds the partial results from the candidates, one shared variable per
// relation atom, and appends one derived fact per partial result of the last relation atom that binds a head
// argument, values in binding order. That atom's partial results are projected as they are made instead of
// kept, with the equality bindings that the comparisons after it would append. Consumes `candidates`.
[[nodiscard]] status join_and_project(const rule_context& context, candidate_set& candidates);

}  // namespace engine_internal
