// Where the partial results that the join makes at a relation atom go: kept for the next atom, projected onto
// the head at the last one, or dropped where the next atom has no facts left. The engine's own header:
// nothing outside the engine includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/atom_plan.h"
#include "engine/candidates.h"
#include "engine/join_trace.h"
#include "engine/partial_results.h"
#include "engine/projection.h"
#include "engine/rule_context.h"

namespace engine_internal {

// Every emitter below is one of three kinds: it keeps the partial results (`keeps`), projects them
// (`projects`, which keeps none) or drops them (neither). A traced emitter (`traced`) is told the node of
// each partial result before it is emitted (emitter_trace::seeded, ::extended).

// Takes each partial result as it is made, as the bindings `first` followed by `then`, standing `times` times
// in a row, into the current partial results: as values while each has the first one's variables and
// stands once, else as records.
template <typename Trace>
struct keep_partial_results {
  static constexpr std::size_t kWidestKeptAsValues = 32;
  static constexpr bool keeps = true;
  static constexpr bool projects = false;
  const fact_base& facts;
  partial_results& current;
  std::size_t expected;  // how many partial results to make room for: as many as the atom has facts
  static constexpr bool traced = Trace::on;
  [[no_unique_address]] emitter_trace<Trace> trace{};
  void operator()(std::span<const binding> first, std::span<const binding> then, std::size_t times) {
    if constexpr (traced) current.nodes.push_back(trace.node);
    if (current.uniform) {
      if (times == 1 && keep_values(first, then)) return;
      current.make_general(facts);
    }
    current.entries.insert(current.entries.end(), first.begin(), first.end());
    current.entries.insert(current.entries.end(), then.begin(), then.end());
    current.close_record(times);
  }
  // Takes record `record` of the previous partial results, `size` bindings long, as the next partial result
  // as it stands, where it is wider than kept as values and not taken so before (a record taken twice would
  // be one record standing twice); false where it must be copied. The current partial results then adopt
  // the previous ones' records (adopt_previous) once made.
  bool keep_previous(std::uint32_t record, std::size_t size) {
    if (record == kNoRecord || size <= kWidestKeptAsValues) return false;
    if (record >= kept_previous.size()) kept_previous.resize(record + std::size_t{1}, false);
    if (kept_previous[record]) return false;
    kept_previous[record] = true;
    current.make_general(facts);
    if constexpr (traced) current.nodes.push_back(trace.node);
    current.order.push_back({record | kPreviousRecord, 1});
    ++current.order_count;
    return true;
  }
  std::vector<bool> kept_previous;  // per record of the previous partial results: taken as it stands

 private:
  bool keep_values(std::span<const binding> first, std::span<const binding> then) {
    std::vector<std::uint32_t>& layout = current.layout;
    if (current.uniform_count == 0) {
      // Wide partial results gain little from the values alone and cost a copy of their variables for
      // every atom: records copy them whole.
      if (first.size() + then.size() > kWidestKeptAsValues) return false;
      layout.resize(first.size() + then.size());
      for (std::size_t r = 0; r < first.size(); ++r) layout[r] = first[r].var;
      for (std::size_t r = 0; r < then.size(); ++r) layout[first.size() + r] = then[r].var;
      // Room that stays untouched costs no memory; growing would copy every value made so far.
      current.values.reserve(expected * layout.size());
    } else {
      if (layout.size() != first.size() + then.size()) return false;
      for (std::size_t r = 0; r < first.size(); ++r) {
        if (layout[r] != first[r].var) return false;
      }
      for (std::size_t r = 0; r < then.size(); ++r) {
        if (layout[first.size() + r] != then[r].var) return false;
      }
    }
    std::vector<text_ref>& values = current.values;
    const std::size_t at = values.size();
    values.resize(at + layout.size());
    for (std::size_t r = 0; r < first.size(); ++r) values[at + r] = first[r].value;
    for (std::size_t r = 0; r < then.size(); ++r) values[at + first.size() + r] = then[r].value;
    ++current.uniform_count;
    return true;
  }
};

// Whether `Emit` keeps the partial results for the next atom.
template <typename Emit>
inline constexpr bool keeps_for_next_atom = Emit::keeps && !Emit::projects;

// The projection onto the head: each partial result made at the last relation atom projected as it is made,
// instead of kept: `tail` is what the equality comparisons after that atom append to each entry. A record
// that stands k times receives the tail k times, and each of its entries is projected.
template <typename Trace>
class project_onto_head {
 public:
  static constexpr bool keeps = true;
  static constexpr bool projects = true;
  static constexpr bool traced = Trace::on;
  [[no_unique_address]] emitter_trace<Trace> trace{};

  // `arguments` are the head's, found once for the rule; they must outlive this.
  project_onto_head(const rule_context& context, const head_arguments& arguments, const atom_plan& atom,
                    std::vector<binding> tail)
      : facts_(context.facts),
        head_(context.prepared[static_cast<std::size_t>(context.rule.mit)]),
        arguments_(arguments),
        named_(!context.symbols[context.rule.mit].nev.empty()),
        tail_(std::move(tail)) {
    // A fact that seeds once with exactly the atom's values gives a partial result of one layout when every
    // argument is plain: its derived values then come from fixed positions of the fact, or of the tail.
    if (!atom.all_plain) return;
    plain_seeding_ = true;
    seeded_.add_part(arguments_, 0, atom.arity(), [&](std::size_t i) { return atom.prepared.valtozok[i]; });
    seeded_.add_part(arguments_, 2, tail_.size(), [&](std::size_t t) { return tail_[t].var; });
  }

  // True once the fact store has refused a derived fact: the run ends with that refusal, so the join that
  // derives them may stop.
  bool refused() const { return facts_.refused(); }

  // The facts of entries `from` to `to` - 1 of the seeding atom, which stand once each in the value run `run`,
  // projected without building their partial results: their values read in place, and where they are copied
  // whole and follow one another, shared. False when they need the general way.
  bool project_seeded_facts(const fact_base::value_run& run, candidate_span entries, std::size_t from,
                            std::size_t to, std::size_t atom_arity) {
    if (!plain_seeding_ || run.arity != atom_arity) return false;
    if constexpr (traced) trace.made += to - from;
    if (!named_ || seeded_.empty()) return true;
    const std::size_t count = to - from;
    if constexpr (traced) {
      for (std::size_t e = from; e < to; ++e)
        trace.trace->derived(trace.trace->node(entries[e].fact, join_trace::kNone));
    }
    const std::uint32_t first = entries[from].fact;
    // Entries stand in fact order, each fact once: they follow one another when the last is count - 1 on.
    if (seeded_.takes_whole_part(0, run.arity) && entries[to - 1].fact - first == count - 1) {
      facts_.add_copies(head_.nev, first, count);
      return true;
    }
    facts_.add_derived(head_.nev, seeded_.size(), count, [&](std::size_t f, text_ref* derived) {
      const text_ref* fact_values = run.values(entries[from + f].fact).data();
      seeded_.derive(
          derived, [&](std::size_t i) { return fact_values[i]; }, [](std::size_t) { return text_ref{}; },
          [&](std::size_t t) { return tail_[t].value; });
    });
    return true;
  }

  // A match at extension of an atom whose arguments are all plain: what operator() derives from `record`
  // followed by a binding of each argument not in `skip` to the fact's value there, once. The plan is kept
  // while the partial results' variables stay the same.
  void project_match(std::span<const binding> record, std::span<const text_ref> fact_values,
                     const prepared_symbol& atom, const std::vector<bool>& skip) {
    if constexpr (traced) ++trace.made;
    if (!named_) return;
    // The variables decide the skip list too: it follows from the one at the shared position.
    bool same = match_layout_.size() == record.size();
    for (std::size_t r = 0; same && r < record.size(); ++r) same = match_layout_[r] == record[r].var;
    if (!same) {
      match_layout_.clear();
      for (const binding& entry : record) match_layout_.push_back(entry.var);
      matched_.clear();
      matched_.add_part(arguments_, 0, record.size(), [&](std::size_t r) { return record[r].var; });
      matched_.add_part(arguments_, 1, skip.size(),
                        [&](std::size_t j) { return skip[j] ? kNoVariable : atom.valtozok[j]; });
      matched_.add_part(arguments_, 2, tail_.size(), [&](std::size_t t) { return tail_[t].var; });
    }
    if (matched_.empty()) return;
    if constexpr (traced) trace.trace->derived(trace.node);
    values_.resize(matched_.size());
    matched_.derive(
        values_.data(), [&](std::size_t r) { return record[r].value; },
        [&](std::size_t j) { return fact_values[j]; }, [&](std::size_t t) { return tail_[t].value; });
    facts_.add(head_.nev, values_);
  }

  void operator()(std::span<const binding> first, std::span<const binding> then, std::size_t times) {
    if constexpr (traced) trace.made += times;
    if (!named_) return;  // a head with the empty name derives nothing, though the join still runs
    values_.clear();
    append_projection(arguments_, first, values_);
    append_projection(arguments_, then, values_);
    for (std::size_t k = 0; k < times; ++k) append_projection(arguments_, tail_, values_);
    if (values_.empty()) return;
    for (std::size_t k = 0; k < times; ++k) {
      if constexpr (traced) trace.trace->derived(trace.node);
      facts_.add(head_.nev, values_);
    }
  }

 private:
  fact_base& facts_;
  const prepared_symbol& head_;
  const head_arguments& arguments_;
  bool named_;
  std::vector<binding> tail_;
  bool plain_seeding_ = false;
  projection_plan seeded_;  // parts: the seeding fact's values, -, the tail
  std::vector<text_ref> values_;
  // For project_match: the variables of the partial results last met, and the plan for them (parts: the
  // partial result's bindings, the fact's values, the tail).
  std::vector<std::uint32_t> match_layout_;
  projection_plan matched_;
};

// Takes the partial results of a relation atom that the next relation atom drops unread, because no fact is
// left for it: the atom still reads its facts, so a fact too short still fails, but nothing is built. Traced,
// it counts them (trace.made).
template <typename Trace>
struct discard_partial_results {
  static constexpr bool keeps = false;
  static constexpr bool projects = false;
  static constexpr bool traced = Trace::on;
  [[no_unique_address]] emitter_trace<Trace> trace{};
  void operator()(std::span<const binding>, std::span<const binding>, std::size_t) {}
};

}  // namespace engine_internal
