// Partial results: what the join has bound so far, one relation atom after another. The engine's own header:
// nothing outside the engine includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "driver/facts/fact_base.h"
#include "engine/candidates.h"

namespace engine_internal {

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

  // Only where the join is traced (join_trace.h): the node of each partial result in the uniform form, of
  // each entry of `order` in the other; turning one form into the other keeps them as they stand.
  std::vector<std::uint32_t> nodes;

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
        entries.capacity() == 0 && starts.capacity() == 0 && order.capacity() == 0 && nodes.capacity() == 0) {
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

// The entry that the text made of `prefix` and then the value `value` makes, split at its first "=": a
// variable and its value, or the whole text without a variable where it holds no "=".
binding bind_prefixed(fact_base& facts, std::string_view prefix, text_ref value);
// The entry that a fact's value makes where it stays as it is: bind_prefixed with no prefix.
binding bind_value(fact_base& facts, text_ref value);

}  // namespace engine_internal
