// How the fact section splits a data line into a fact's values: at every "," that is not the first character
// of the rest, so that no value is empty and a rest that begins with "," is one value up to the line's end.
// The fact store alone applies the rule: it splits lines with it and finds a kept value's end again by it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "bytes/bytes.h"

namespace fact_line {

// Calls `take(start, end)` for each value of `line`, in order, where `commas` are the positions of every ","
// in it, in order.
template <typename Take>
void split(std::string_view line, std::span<const std::size_t> commas, Take take) {
  std::size_t start = 0;
  for (const std::size_t comma : commas) {
    if (comma == start) break;
    take(start, comma);
    start = comma + 1;
  }
  if (start < line.size()) take(start, line.size());
}

// How many values `line` has, where `commas` are the positions of every "," in it, in order.
inline std::size_t count_values(std::string_view line, std::span<const std::size_t> commas) {
  std::size_t count = 0;
  split(line, commas, [&count](std::size_t, std::size_t) { ++count; });
  return count;
}

// The length of the value that begins at `begin` of a text that ends at `end`: nothing at a line's end;
// else up to the line's end when it begins with ",", or up to the next "," or line end.
RULEVAL_ALWAYS_INLINE inline std::size_t value_length(const char* begin, const char* end) {
  if (begin == end || *begin == '\n' || *begin == '\r') return 0;
  const bool to_line_end = *begin == ',';
  // LF, CR and "," are below "-"; letters and digits are not.
  const char* stop = word_scan::find_below(begin + 1, end, '-', [to_line_end](const char* at) {
    return *at == '\n' || *at == '\r' || (*at == ',' && !to_line_end);
  });
  return static_cast<std::size_t>(stop - begin);
}

}  // namespace fact_line
