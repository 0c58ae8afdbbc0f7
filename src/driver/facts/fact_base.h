// The fact store: every fact of a run in order, each a relation name and its values, and the texts they
// refer to. The only code that knows how facts and their texts are kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/facts/block_column.h"
#include "driver/facts/text_pool.h"
#include "driver/facts/value_texts.h"
#include "driver/records/status.h"

// The fact base: facts in order, each a relation name (an id of `interned()`) and its values (references to
// texts, see `text`). Facts are never changed once added; an index by relation name lists each name's facts
// in order. Stored as columns: the values of all facts one after another, and runs of facts that share a name
// and a number of values and whose values stand together, so that a fact's place follows from its run.
class fact_base {
 public:
  fact_base() = default;
  fact_base(const fact_base&) = delete;
  fact_base& operator=(const fact_base&) = delete;

  // The run's interned texts: relation names, and also the variables, comparison texts and binding
  // prefixes that the engine compares by id. The join interns more of them as it splits values at "=".
  text_pool& interned() { return interned_; }
  const text_pool& interned() const { return interned_; }

  // Takes over the decoded input `text`, which then never changes: values read from its lines are kept where
  // they stand, without a copy. Only before any text has been kept.
  void adopt(std::string text) {
    texts_.adopt(std::move(text));
    adopted_begin_ = reinterpret_cast<std::uintptr_t>(texts_.adopted().data());
    adopted_direct_size_ = texts_.refers_to_every_offset() ? texts_.adopted().size() : 0;
  }
  const std::string& adopted() const { return texts_.adopted(); }
  // A reference to `text`, a value for facts added later: to the adopted text itself where `text` stands
  // there as a value of its line, else to a copy.
  text_ref keep(std::string_view text) { return texts_.keep(text); }
  // A reference to the part of `value`'s text from `position` on.
  text_ref keep_suffix(text_ref value, std::size_t position) { return texts_.suffix(value, position); }
  std::string_view text(text_ref value) const { return texts_.view(value); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What a fact base holds at most: 2^32 - 1 facts, what its 32-bit positions count, 2^32 values and the
  // texts that its text store can tell apart (see text_store). An addition past a limit is refused: the
  // fact is not added (the adders say false), a text gets a stand-in that reads some other kept text, and
  // from then on refused() is true and refusal() is the failure that the first refusal ends the run with.
  // Nothing is thrown: every caller checks, before anything it does next can show, the reader after each
  // line and the engine after each rule's join.
  bool refused() const { return refused_ != refusal_kind::none || texts_.refused(); }
  status refusal() const;
  // A test seam lowers the fact limit for every fact base of the process (0 restores it): a harness that
  // runs the whole program on arbitrary input bounds its work so, since a few hundred bytes of rules can
  // rightly derive millions of facts. Past a lowered limit, a fact is refused as by a full memory (refusal()
  // is out_of_memory), and fact_limit_reached() tells that it was.
  static void set_fact_limit_for_tests(std::size_t limit);
  static bool fact_limit_reached() { return fact_limit_reached_; }
  std::uint32_t nev(std::size_t fact) const { return run_of(fact).nev; }
  // The values of `fact`; none for a fact without values.
  std::span<const text_ref> valtozok(std::size_t fact) const {
    const shape_run& r = run_of(fact);
    if (r.arity == 0) return {};
    return {values_.locate(r.values + (fact - r.begin) * r.arity), r.arity};
  }

  // The adders but add_derived: each returns false where a limit refused its fact (see refused()).
  bool add(std::uint32_t nev, std::span<const text_ref> valtozok) { return add_of_kind(nev, valtozok, 0); }
  // Adds the fact of a data line of the fact section, named `nev`: its values are those that the fact
  // section's rule splits from `line` (fact_line::split), where `commas` are the positions of every "," in
  // it. Values of a line that stands in the adopted text are kept there. False where the fact or one of
  // the texts kept for it was refused.
  // add_line, as a call: for a caller that must not make the inlined one larger.
  [[nodiscard]] bool add_line_out_of_line(std::uint32_t nev, std::string_view line,
                                          std::span<const std::size_t> commas);
  [[nodiscard]] bool add_line(std::uint32_t nev, std::string_view line, std::span<const std::size_t> commas) {
    // A line of the adopted text, where every offset can be a reference: values are kept where they stand,
    // found from the commas alone, and written straight into the current block where they fit there.
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    if (at - adopted_begin_ < adopted_direct_size_ &&
        line.size() <= adopted_direct_size_ - (at - adopted_begin_)) {
      const std::size_t base = at - adopted_begin_;
      const std::size_t count = fact_line::count_values(line, commas);
      if (continues_last_run(nev, count, kSplitLine) && count <= values_.room_in_block() &&
          size_ < fact_limit_) {
        text_ref* to = values_.append_in_block(count);
        fact_line::split(line, commas,
                         [&](std::size_t start, std::size_t) { *to++ = texts_.at_offset(base + start); });
        ++size_;
        last_run_->end = static_cast<std::uint32_t>(size_);
        return true;
      }
    }
    return add_line_apart(nev, line, commas);
  }
  // Adds `count` facts named `nev` with `arity` values each, as add() one by one would: `fill(f, values)`
  // writes the values of the f-th of them into `values`. Facts that fit in the current block are written
  // there at once. Past the fact limit the rest are refused one by one, at little cost: the caller checks
  // refused() after it.
  template <typename Fill>
  void add_derived(std::uint32_t nev, std::size_t arity, std::size_t count, Fill fill) {
    std::vector<text_ref> one;
    for (std::size_t f = 0; f < count;) {
      const std::size_t fit = !continues_last_run(nev, arity, 0) || arity == 0 ? 0
                              : std::min({count - f, values_.room_in_block() / arity,
                                          fact_limit_ - std::min(size_, fact_limit_)});
      if (fit == 0) {
        one.resize(arity);
        fill(f, one.data());
        add(nev, one);
        ++f;
        continue;
      }
      text_ref* at = values_.append_in_block(fit * arity);
      for (std::size_t k = 0; k < fit; ++k, at += arity) fill(f + k, at);
      size_ += fit;
      last_run_->end = static_cast<std::uint32_t>(size_);
      f += fit;
    }
  }
  // Adds `count` facts named `nev` with the values of the facts `from` to `from + count - 1`, which stand in
  // one value run (see value_run_of): as facts never change, the new ones share those values instead of a
  // copy of them. Past the fact limit none of them is added.
  bool add_copies(std::uint32_t nev, std::size_t from, std::size_t count);
  // Facts that stand next to each other: positions `begin` to `end` - 1.
  struct run {
    std::uint32_t begin, end;
  };
  // The facts named `nev` as runs in fact-base order. Facts come in blocks and per rule, so runs are few.
  std::span<const run> facts_named(std::uint32_t nev) const;
  // Facts `begin` to `end` - 1, which share the name `nev` and have `arity` values each, standing together:
  // for readers that walk many facts in order.
  class value_run {
   public:
    value_run() = default;
    value_run(std::uint32_t first, std::uint32_t past, std::uint32_t name, std::size_t value_count,
              const text_ref* values, bool split_lines, const text_store& texts)
        : begin(first), end(past), nev(name), arity(value_count), values_(values), split_lines_(split_lines),
          texts_(&texts) {}

    std::uint32_t begin = 0, end = 0, nev = 0;
    std::size_t arity = 0;

    // The values of `fact`, from `begin` to `end` - 1.
    RULEVAL_ALWAYS_INLINE std::span<const text_ref> values(std::size_t fact) const {
      return {values_ + (fact - begin) * arity, arity};
    }
    // The text of value `k` of `fact`. A value split from a line but the last ends where the next one
    // begins, found without a search.
    RULEVAL_ALWAYS_INLINE std::string_view text(std::size_t fact, std::size_t k) const {
      return text_of(values(fact), k);
    }
    // text() for a fact of this run whose values, values(fact), a reader in fact order holds already.
    RULEVAL_ALWAYS_INLINE std::string_view text_of(std::span<const text_ref> fact_values,
                                                   std::size_t k) const {
      if (split_lines_ && k + 1 < fact_values.size()) {
        return texts_->view_before(fact_values[k], fact_values[k + 1]);
      }
      return texts_->view(fact_values[k]);
    }
    // Where `fact`'s values were split from one line of the adopted text, that line's text from the first
    // value to the end of the last, which is the values joined by ","; else nothing.
    RULEVAL_ALWAYS_INLINE std::optional<std::string_view> joined_line(std::size_t fact) const {
      if (!split_lines_ || arity == 0) return std::nullopt;
      const text_ref* at = values_ + (fact - begin) * arity;
      const std::string_view last = texts_->view(at[arity - 1]);
      const char* first = arity > 1 ? texts_->view_before(at[0], at[1]).data() : last.data();
      return std::string_view(first, static_cast<std::size_t>(last.data() + last.size() - first));
    }
    // Where values_form_lines(), the bytes of the adopted text from the first value of `first` to the end of
    // the last value of `last` (`first` <= `last`, both of this run). The facts' lines stand there in fact
    // order, none within another, so that it holds at least the sum of their joined_line() lengths.
    std::size_t lines_extent(std::size_t first, std::size_t last) const {
      const char* from = text_of(values(first), 0).data();
      const std::string_view to = texts_->view(values(last)[arity - 1]);
      return static_cast<std::size_t>(to.data() + to.size() - from);
    }
    // Whether the values of each fact stand in one line of the adopted text, one "," apart (see joined_line),
    // so that the texts of value 0 to arity - 1 of a fact are the parts of that line.
    bool values_form_lines() const { return split_lines_; }
    // Asks the processor to fetch the first bytes of `fact`'s texts, which a reader in fact order would
    // otherwise wait for where facts refer to texts all over the input.
    void prefetch(std::size_t fact) const {
      for (const text_ref value : values(fact)) texts_->prefetch(value);
    }

   private:
    const text_ref* values_ = nullptr;
    bool split_lines_ = false;
    const text_store* texts_ = nullptr;
  };
  // The value run that holds `fact` (below size()).
  value_run value_run_of(std::size_t fact) const {
    const shape_run& r = run_of(fact);
    const auto next = static_cast<std::size_t>(&r - shapes_.data()) + 1;
    const auto end = next < shapes_.size() ? shapes_[next].begin : static_cast<std::uint32_t>(size_);
    return {r.begin, end, r.nev, r.arity, r.arity == 0 ? nullptr : values_.locate(r.values),
            (r.kind & kSplitLine) != 0, texts_};
  }
  // The facts from position `from` up to `to` in fact order, as stretches of one value run:
  // visit(run, first fact, fact count) for each.
  template <typename Visit>
  void for_each_stretch(std::size_t from, std::size_t to, Visit visit) const {
    for (std::size_t fact = from; fact < to;) {
      const value_run r = value_run_of(fact);
      const std::size_t end = std::min<std::size_t>(to, r.end);
      visit(r, fact, end - fact);
      fact = end;
    }
  }

 private:
  // What a run's kind says: its values are those of earlier facts, so nothing is appended to it; its facts'
  // values are split lines (add_line), each kept where it stands in the adopted text, so that a value's end
  // but the last is where the next one begins. Only facts of the same kind are appended to a run.
  static constexpr std::uint8_t kShared = 1, kSplitLine = 2;
  // Facts from `begin` to the next run's begin, named `nev`, with `arity` values each, the first fact's
  // values at position `values` of values_ and the others right after.
  struct shape_run {
    std::uint32_t begin;
    std::uint32_t nev;
    std::size_t arity;
    std::size_t values;
    std::uint8_t kind;
  };
  // Whether a fact named `nev` with `arity` values of `kind` may be appended to the last run.
  bool continues_last_run(std::uint32_t nev, std::size_t arity, std::uint8_t kind) const {
    return !shapes_.empty() && shapes_.back().nev == nev && shapes_.back().arity == arity && shapes_.back().kind == kind;
  }
  bool add_of_kind(std::uint32_t nev, std::span<const text_ref> valtozok, std::uint8_t kind) {
    if (continues_last_run(nev, valtozok.size(), kind) && valtozok.size() <= values_.room_in_block() &&
        size_ < fact_limit_) {
      // Facts have few values: copied one by one, in line, where a call would cost more than the copy.
      text_ref* at = values_.append_in_block(valtozok.size());
      for (const text_ref value : valtozok) *at++ = value;
      last_run_->end = static_cast<std::uint32_t>(size_ + 1);
      ++size_;
      return true;
    }
    return add_shape(nev, valtozok, kind);
  }
  const shape_run& run_of(std::size_t fact) const {
    // Most reads are of the latest run (the facts a rule derives) or of few runs: search only when needed.
    if (fact >= shapes_.back().begin) return shapes_.back();
    const shape_run& found = shapes_[found_];  // the run found last, where reads in fact order stay
    if (fact >= found.begin && fact < shapes_[found_ + 1].begin) return found;
    return find_run(fact);
  }
  const shape_run& find_run(std::size_t fact) const;
  // add_line for a line that does not continue the last run in its block, or whose values cannot all be
  // referred to where they stand.
  bool add_line_apart(std::uint32_t nev, std::string_view line, std::span<const std::size_t> commas);
  // Why the first fact or value was refused, where a text was not refused before it (see refused()).
  enum class refusal_kind : std::uint8_t { none, lowered_fact_limit, values };
  // Refuses an addition: remembers why, where it is the first refusal, and returns false.
  bool refuse(refusal_kind why);
  // Refuses the addition of a fact past the fact limit (see set_fact_limit_for_tests).
  bool refuse_past_fact_limit();
  // Adds a fact that begins a new run.
  bool add_shape(std::uint32_t nev, std::span<const text_ref> valtozok, std::uint8_t kind);
  // Begins a run at the next fact and lists it under its name.
  void begin_shape(std::uint32_t nev, std::size_t arity, std::size_t values, std::uint8_t kind);

  static constexpr std::size_t kMostFacts = 0xFFFFFFFFu;
  static inline std::size_t fact_limit_ = kMostFacts;
  static inline bool fact_limit_reached_ = false;

  refusal_kind refused_ = refusal_kind::none;
  text_pool interned_;
  text_store texts_;
  std::vector<text_ref> line_values_;  // add_line's values, kept for the next line
  // Where the adopted text begins, and its size where every offset into it can be a reference, else 0.
  std::uintptr_t adopted_begin_ = 0;
  std::size_t adopted_direct_size_ = 0;
  std::size_t size_ = 0;
  std::vector<shape_run> shapes_;
  mutable std::size_t found_ = 0;  // the run that find_run found last, when it is not the last run
  block_column<text_ref> values_;
  std::unordered_map<std::uint32_t, std::vector<run>> by_name_;
  run* last_run_ = nullptr;  // the run of the last fact added, in by_name_
};
