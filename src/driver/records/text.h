// Text helpers shared by the readers and the engine: the upper-case test and message quoting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when the first code point of the UTF-8 text `text` is an upper-case letter (Unicode category Lu).
// The test does not depend on the locale. An empty text has no first character: false.
bool starts_with_upper_case(std::string_view text);

// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, std::uint32_t code_point);

// `text` in double quotes for a message: control characters shown as "?", shortened to `limit` bytes
// with "..." when longer.
std::string quote_for_message(std::string_view text, std::size_t limit = 60);
