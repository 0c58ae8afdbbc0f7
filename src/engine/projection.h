// The projection: how a partial result gives a derived fact its values. The engine's own header: nothing
// outside the engine includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/partial_results.h"
#include "engine/rule_context.h"

namespace engine_internal {

// How many arguments of a rule's head name each variable, found once per rule: the projection and the
// equality comparisons ask it for every binding and every comparison, so that a wide head is not walked for
// each of them.
class head_arguments {
 public:
  explicit head_arguments(const prepared_symbol& head) {
    counts_.reserve(head.valtozok.size());
    for (const std::uint32_t argument : head.valtozok) counts_.push_back({argument, 1});
    if (counts_.size() <= kSearchedInOrder) return;
    std::sort(counts_.begin(), counts_.end(),
              [](const counted& x, const counted& y) { return x.var < y.var; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      if (kept > 0 && counts_[kept - 1].var == counts_[i].var) {
        ++counts_[kept - 1].times;
      } else {
        counts_[kept++] = counts_[i];
      }
    }
    counts_.resize(kept);
    sorted_ = true;
  }
  // The number of head arguments that name `var`.
  std::size_t naming(std::uint32_t var) const {
    if (!sorted_) {
      std::size_t times = 0;
      for (const counted& c : counts_) times += c.var == var ? 1 : 0;
      return times;
    }
    const auto found = std::lower_bound(counts_.begin(), counts_.end(), var,
                                        [](const counted& c, std::uint32_t v) { return c.var < v; });
    return found != counts_.end() && found->var == var ? found->times : 0;
  }

 private:
  // A head this short is searched argument by argument, as it stands; a longer one is sorted by variable,
  // each variable once with its count.
  static constexpr std::size_t kSearchedInOrder = 8;
  struct counted {
    std::uint32_t var;
    std::size_t times;
  };
  std::vector<counted> counts_;
  bool sorted_ = false;
};

// The rule of the projection, stated once: per binding in order, its value once for every head argument that
// names its variable. Calls `take(i)` per value so derived from bindings 0 .. `count` - 1, whose variables
// `var_at(i)` gives (kNoVariable for a binding without one), in order.
template <typename VarAt, typename Take>
void for_each_projected(const head_arguments& head, std::size_t count, VarAt var_at, Take take) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t var = var_at(i);
    if (var == kNoVariable) continue;
    for (std::size_t k = head.naming(var); k > 0; --k) take(i);
  }
}

// Appends the values that `bindings` derive.
inline void append_projection(const head_arguments& head, std::span<const binding> bindings,
                              std::vector<text_ref>& values) {
  for_each_projected(
      head, bindings.size(), [&](std::size_t i) { return bindings[i].var; },
      [&](std::size_t i) { values.push_back(bindings[i].value); });
}

// The projection of partial results whose variables are known before their values, made in three parts one
// after another (say the bindings of a record, then a fact's values, then the bindings that equality
// comparisons add): where each derived value comes from, so that each partial result derives its fact
// without looking at a variable.
class projection_plan {
 public:
  // Appends part `part` (0, 1 or 2), `count` bindings whose variables `var_at(i)` gives.
  template <typename VarAt>
  void add_part(const head_arguments& head, std::uint32_t part, std::size_t count, VarAt var_at) {
    for_each_projected(head, count, var_at, [&](std::size_t i) {
      sources_.push_back({part, static_cast<std::uint32_t>(i)});
    });
  }
  void clear() { sources_.clear(); }
  bool empty() const { return sources_.empty(); }
  std::size_t size() const { return sources_.size(); }
  // Whether the plan takes exactly the `count` values of part `part` in order, and nothing else.
  bool takes_whole_part(std::uint32_t part, std::size_t count) const {
    if (sources_.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (sources_[i].part != part || sources_[i].position != i) return false;
    }
    return true;
  }
  // Writes the derived values to `out`, where `first(i)`, `second(i)` and `third(i)` give the value at
  // position i of each part.
  template <typename First, typename Second, typename Third>
  void derive(text_ref* out, First first, Second second, Third third) const {
    for (const source& s : sources_) {
      *out++ = s.part == 0 ? first(s.position) : s.part == 1 ? second(s.position) : third(s.position);
    }
  }

 private:
  struct source {
    std::uint32_t part;
    std::uint32_t position;
  };
  std::vector<source> sources_;
};

}  // namespace engine_internal
