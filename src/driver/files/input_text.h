// The input reader: the input file's bytes decoded to UTF-8 text and handed out line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/status.h"

// The input file's bytes as UTF-8 text, and whether that text is all ASCII.
struct decoded_input {
  std::string text;
  bool ascii = true;
};

// Decodes the input file's bytes. A leading byte-order mark of UTF-8, UTF-16 LE/BE or UTF-32 LE/BE selects
// that encoding and is dropped; invalid sequences then decode to U+FFFD. Without a mark the bytes are ASCII
// and each byte above 127 reads as "?", so the text is ASCII without another look at it.
decoded_input decode_input(std::string bytes);

// True when no byte of `text` is above 127.
bool is_ascii(std::string_view text);

// Hands out the lines of decoded text. A line ends at CR, LF or CR LF, which is not part of it; a last
// line without terminator is a line; a terminator at the very end adds no empty line.
class line_source {
 public:
  explicit line_source(std::string text) : owned_(std::move(text)), text_(owned_) {}
  // Lines of `text`, which must outlive the source.
  static line_source over(std::string_view text) { return line_source(text, 0); }
  line_source(const line_source&) = delete;
  line_source& operator=(const line_source&) = delete;

  // The next line, valid while this source lives; false when there is none.
  bool next(std::string_view& line);
  // next(), and the positions in the line of every ",", in order: one pass finds both.
  bool next(std::string_view& line, std::vector<std::size_t>& commas);
  // The text not handed out yet.
  std::string_view rest() const { return text_.substr(position_); }
  // The 1-based number of the line last handed out.
  std::uint64_t line_number() const { return line_number_; }

 private:
  line_source(std::string_view text, int) : text_(text) {}
  // Hands out the next `length` bytes as a line and steps over the terminator after them.
  bool hand_out(std::size_t length, std::string_view& line);

  std::string owned_;
  std::string_view text_;
  std::size_t position_ = 0;
  std::uint64_t line_number_ = 0;
};

