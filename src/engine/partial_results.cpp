/*
 * Builds partial-result entries from fact values, splitting texts at their first "=", and changes
 * how partial results are stored. make_general copies the uniform form's values into one record
 * per partial result. adopt_previous places the previous atom's records in front of the new ones
 * and renumbers the list to match.
 */
#include "engine/partial_results.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/comparison.h"

namespace engine_internal {

binding bind_prefixed(fact_base& facts, std::string_view prefix, text_ref value) {
  std::string text(prefix);
  text += facts.text(value);
  const std::optional<equality_parts> parts = split_at_equals(text);
  if (!parts) return {kNoVariable, facts.keep(text)};
  return {facts.interned().intern(parts->var), facts.keep(parts->value)};
}

binding bind_value(fact_base& facts, text_ref value) {
  const std::string_view text = facts.text(value);
  const std::optional<equality_parts> parts = split_at_equals(text);
  if (!parts) return {kNoVariable, value};
  // For "x=5" the variable is "x", and the kept value starts at offset 2, just past the "=".
  return {facts.interned().intern(parts->var), facts.keep_suffix(value, parts->var.size() + 1)};
}

void partial_results::make_general(const fact_base& facts) {
  if (!uniform) return;
  uniform = false;
  entries.reserve(uniform_count * layout.size());
  for (std::size_t p = 0; p < uniform_count; ++p) {
    const auto record = values_of(facts, p);
    for (std::size_t j = 0; j < layout.size(); ++j) entries.push_back({layout[j], record[j]});
    // Each uniform partial result stands once, so its record stands once and the list keeps its
    // order.
    close_record(1);
  }
  layout.clear();
  values = std::vector<text_ref>();
  seeded = {};
  uniform_count = 0;
}

void partial_results::adopt_previous(partial_results& previous) {
  const std::size_t base_entries = previous.entries.size(), base_records = previous.record_count();
  std::vector<binding> all = std::move(previous.entries);
  all.insert(all.end(), entries.begin(), entries.end());
  std::vector<std::size_t> all_starts = std::move(previous.starts);
  // With no previous records, `starts` is empty and needs its leading 0 before the new ends are
  // appended.
  if (all_starts.empty()) all_starts.push_back(0);
  // starts[0] is skipped because the previous last end already marks where these records begin.
  for (std::size_t r = 1; r < starts.size(); ++r) all_starts.push_back(base_entries + starts[r]);
  for (standing& s : order) {
    // Marked records keep their old numbers without the flag; new ones move past the previous
    // records, so with 3 of those, record 0 becomes 3.
    s.record = (s.record & kPreviousRecord) != 0 ? s.record & ~kPreviousRecord
                                                   : static_cast<std::uint32_t>(base_records + s.record);
  }
  entries = std::move(all);
  starts = std::move(all_starts);
  previous = partial_results();
}

}  // namespace engine_internal
