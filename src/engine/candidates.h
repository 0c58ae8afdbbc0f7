// A rule's candidates: the facts its body can use, after its comparison and constant filters. The engine's
// own header: nothing outside the engine includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/records/status.h"
#include "engine/rule_context.h"

namespace engine_internal {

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
  RULEVAL_ALWAYS_INLINE candidate operator[](std::size_t i) const {
    return listed_ != nullptr ? listed_[i] : candidate{first_ + static_cast<std::uint32_t>(i), times_};
  }

 private:
  const candidate* listed_ = nullptr;  // null for a run
  std::uint32_t first_ = 0, times_ = 0;
  std::size_t size_ = 0;
};

// Collects a rule's candidates: every fact whose name equals a body symbol's name, with the number of such
// symbols, in fact-base order, narrowed by the rule's filters (apply_comparison_filters, then
// apply_constant_filters, filters.h). The three steps share one walk over the facts: the filters only list
// their passes, and the walk runs every pass on a fact before the next, writing only the kept facts. What the
// candidates are is what each filter in turn over the whole list keeps. A pass identical to an earlier one of
// the rule is skipped: it could drop nothing more. Failures come as those passes in turn would meet them. A
// rule without filters gets every fact of the runs as they stand, without a list. `orders`, when given, keeps
// the orders of relations' values that rules may share (see value_order.h) from one call to the next.
class value_orders;
[[nodiscard]] status collect_candidates(const rule_context& context, candidate_set& candidates,
                                        value_orders* orders = nullptr);

}  // namespace engine_internal
