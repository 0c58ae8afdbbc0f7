#include "driver/input_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "driver/text.h"

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool starts_with(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

unsigned byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// Appends valid UTF-8 as it stands and each invalid sequence as U+FFFD.
std::string decode_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned lead = byte_at(bytes, i);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Take the longest valid prefix; an incomplete or invalid sequence becomes one U+FFFD.
    std::size_t valid = length == 0 ? 0 : 1;
    if (valid && i + 1 < bytes.size() && byte_at(bytes, i + 1) >= low && byte_at(bytes, i + 1) <= high) {
      valid = 2;
      while (valid < length && i + valid < bytes.size() && (byte_at(bytes, i + valid) & 0xC0) == 0x80) ++valid;
    }
    if (length != 0 && valid == length) {
      text.append(bytes.data() + i, length);
      i += length;
    } else {
      append_utf8(text, kReplacement);
      i += valid == 0 ? 1 : valid;
    }
  }
  return text;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string text;
  text.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    return big_endian ? (byte_at(bytes, i) << 8) | byte_at(bytes, i + 1)
                      : byte_at(bytes, i) | (byte_at(bytes, i + 1) << 8);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t second = unit(i + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        append_utf8(text, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(text, first >= 0xD800 && first <= 0xDFFF ? kReplacement : first);
  }
  if (i < bytes.size()) append_utf8(text, kReplacement);  // an odd last byte
  return text;
}

std::string decode_utf32(std::string_view bytes, bool big_endian) {
  std::string text;
  text.reserve(bytes.size() / 2);
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    std::uint32_t code_point = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = big_endian ? i + k : i + 3 - k;
      code_point = (code_point << 8) | byte_at(bytes, at);
    }
    const bool valid = code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF);
    append_utf8(text, valid ? code_point : kReplacement);
  }
  if (i < bytes.size()) append_utf8(text, kReplacement);  // 1 to 3 bytes left over
  return text;
}

}  // namespace

decoded_input decode_input(std::string bytes) {
  const std::string_view view = bytes;
  const auto with_mark = [](std::string text) {
    const bool ascii = is_ascii(text);
    return decoded_input{std::move(text), ascii};
  };
  // UTF-32 LE's mark begins with UTF-16 LE's, so it is tested first.
  if (starts_with(view, std::string_view("\xFF\xFE\0\0", 4))) return with_mark(decode_utf32(view.substr(4), false));
  if (starts_with(view, std::string_view("\0\0\xFE\xFF", 4))) return with_mark(decode_utf32(view.substr(4), true));
  if (starts_with(view, "\xEF\xBB\xBF")) return with_mark(decode_utf8(view.substr(3)));
  if (starts_with(view, "\xFF\xFE")) return with_mark(decode_utf16(view.substr(2), false));
  if (starts_with(view, "\xFE\xFF")) return with_mark(decode_utf16(view.substr(2), true));
  // Plain ASCII is the common case: look at eight bytes at a time and rewrite only where a high bit is set.
  char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    // Thirty-two bytes at a time while they are all ASCII.
    while (i + 40 <= size) {
      std::uint64_t words[4];
      std::memcpy(words, data + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
      i += 32;
    }
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if ((word & 0x8080808080808080ULL) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      if (static_cast<unsigned char>(data[k]) > 127) data[k] = '?';
    }
  }
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) > 127) data[i] = '?';
  }
  return {std::move(bytes), true};
}

bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t high_bits = 0;
  for (; i + 32 <= text.size(); i += 32) {
    std::uint64_t words[4];
    std::memcpy(words, text.data() + i, 32);
    high_bits |= words[0] | words[1] | words[2] | words[3];
  }
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high_bits |= word;
  }
  for (; i < text.size(); ++i) high_bits |= static_cast<unsigned char>(text[i]);
  return (high_bits & 0x8080808080808080ULL) == 0;
}

bool line_source::hand_out(std::size_t length, std::string_view& line) {
  const char* begin = text_.data() + position_;
  const std::size_t left = text_.size() - position_;
  std::size_t terminator = 0;
  if (length < left) {
    terminator = begin[length] == '\r' && length + 1 < left && begin[length + 1] == '\n' ? 2 : 1;
  }
  line = std::string_view(begin, length);
  position_ += length + terminator;
  ++line_number_;
  return true;
}

bool line_source::next(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  const char* begin = text_.data() + position_;
  const std::size_t left = text_.size() - position_;
  // One pass up to whichever terminator comes first: a search for LF alone would scan to the next LF for
  // every line of a text whose lines end at CR, quadratic in the input. Eight bytes at a time: a byte of
  // x ^ c is zero where x holds c.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  // The lowest byte that this marks is exactly the first zero byte of x (a borrow marks only bytes above it).
  const auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  std::size_t length = 0;
  for (; length + 8 <= left; length += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin + length, 8);
    const std::uint64_t found = zero_bytes(word ^ (kOnes * '\n')) | zero_bytes(word ^ (kOnes * '\r'));
    if (found != 0) {
      length += static_cast<std::size_t>(std::countr_zero(found) / 8);
      break;
    }
  }
  if (length + 8 > left) {
    while (length < left && begin[length] != '\n' && begin[length] != '\r') ++length;
  }
  return hand_out(length, line);
}

bool line_source::next(std::string_view& line, std::vector<std::size_t>& commas) {
  commas.clear();
  if (position_ >= text_.size()) return false;
  const char* begin = text_.data() + position_;
  const std::size_t left = text_.size() - position_;
  // Eight bytes at a time, marking every byte below "-" (LF, CR and "," are; letters and digits are not):
  // a byte's high bit ends up set where its low seven bits stay below "-" and it was not set already, with
  // no carry between bytes. Each marked byte is then looked at.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kLows = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto is_line_end = [](char c) { return c == '\n' || c == '\r'; };
  std::size_t length = 0;
  bool ended = false;
  while (!ended && length + 8 <= left) {
    std::uint64_t word;
    std::memcpy(&word, begin + length, 8);
    for (std::uint64_t below = ~(((word & kLows) + kOnes * (0x80 - '-')) | word) & kHighs; below != 0;
         below &= below - 1) {
      const std::size_t at = length + static_cast<std::size_t>(std::countr_zero(below) / 8);
      if (begin[at] == ',') {
        commas.push_back(at);
      } else if (is_line_end(begin[at])) {
        length = at;
        ended = true;
        break;
      }
    }
    if (!ended) length += 8;
  }
  for (; !ended && length < left && !is_line_end(begin[length]); ++length) {
    if (begin[length] == ',') commas.push_back(length);
  }
  return hand_out(length, line);
}
