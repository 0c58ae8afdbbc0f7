/*
 * Tests whether a text starts with an upper-case letter, writes code points as UTF-8 and quotes
 * texts for messages. The test decodes only the first code point and, past ASCII, binary-searches
 * a range table that must be sorted by first code point.
 */
#include "driver/records/text.h"

#include <algorithm>
#include <array>

namespace {

struct code_point_range {
  std::uint32_t first, last;
};

constexpr code_point_range kUpperCase[] = {
#include "driver/records/uppercase_table.inc"
};

// Decodes the first code point of valid UTF-8 (the program keeps every text as valid UTF-8).
std::uint32_t first_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
  const std::uint32_t lead = byte(0);
  if (lead < 0x80) return lead;
  // The lead byte gives the length: below 0xE0 two bytes, below 0xF0 three, otherwise four.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // A sequence cut short yields U+FFFD rather than reading past the end.
  if (text.size() < length) return 0xFFFD;
  // The mask keeps the lead's payload bits: for "é", C3 A9, 0xC3 & 0x1F is 3, then (3 << 6) | 0x29
  // gives 0xE9.
  std::uint32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (byte(i) & 0x3F);
  return code_point;
}

}  // namespace

bool starts_with_upper_case(std::string_view text) {
  if (text.empty()) return false;
  const std::uint32_t code_point = first_code_point(text);
  if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z';
  const auto* end = std::end(kUpperCase);
  const auto* at = std::upper_bound(std::begin(kUpperCase), end, code_point,
                                    [](std::uint32_t cp, const code_point_range& r) { return cp < r.first; });
  // upper_bound finds the first range starting above the code point, so only the range before it
  // can hold it.
  return at != std::begin(kUpperCase) && code_point <= (at - 1)->last;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string quote_for_message(std::string_view text, std::size_t limit) {
  std::string quoted = "\"";
  std::size_t taken = 0;
  for (const char c : text) {
    // The limit counts bytes, but the cut waits for a lead or ASCII byte, so no character is
    // split; "..." marks text left out.
    if (taken >= limit && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      quoted += "...";
      break;
    }
    quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    ++taken;
  }
  quoted += '"';
  return quoted;
}
