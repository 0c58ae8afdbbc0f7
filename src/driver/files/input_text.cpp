/*
 * Turns the input file's raw bytes into UTF-8 text and splits that text into lines. decode_input
 * picks a decoder by byte-order mark, and each decoder appends code points through append_utf8,
 * putting U+FFFD where a sequence is invalid; without a mark the bytes are rewritten in place.
 * line_source keeps a position into its text: both next overloads find the length of the current
 * line and then call hand_out, which steps past the terminator and counts the line.
 */
#include "driver/files/input_text.h"

#include <cstdint>
#include <cstring>

#include "bytes/bytes.h"
#include "driver/records/text.h"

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
      // Narrowing the second byte's range rejects overlong forms and UTF-16 surrogates: after 0xE0
      // only 0xA0..0xBF is allowed, after 0xED only 0x80..0x9F, and 0xF0 and 0xF4 likewise keep
      // four-byte forms within U+10000..U+10FFFF.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Take the longest valid prefix; an incomplete or invalid sequence becomes one U+FFFD.
    std::size_t valid = length == 0 ? 0 : 1;
    // Only the second byte is checked against low..high; later bytes need only the 10xxxxxx form.
    // For "\xE2\x82x", valid reaches 2 and the "x" stops it, so one U+FFFD replaces the two bytes
    // and "x" is decoded next.
    if (valid && i + 1 < bytes.size() && byte_at(bytes, i + 1) >= low && byte_at(bytes, i + 1) <= high) {
      valid = 2;
      while (valid < length && i + valid < bytes.size() && (byte_at(bytes, i + valid) & 0xC0) == 0x80) ++valid;
    }
    if (length != 0 && valid == length) {
      text.append(bytes.data() + i, length);
      i += length;
    } else {
      append_utf8(text, kReplacement);
      // A lead byte that starts no sequence (0x80..0xC1, 0xF5..0xFF) has valid 0 and skips one
      // byte; otherwise the valid prefix is skipped, so the byte that broke it starts the next
      // sequence.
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
    // A high surrogate joins the following unit only when a whole second unit remains (i + 3 <
    // size). For D83D DE00 the code point is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i moves
    // four bytes in all.
    if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t second = unit(i + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        append_utf8(text, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate, high or low, becomes U+FFFD and consumes only its own two bytes, so
    // the unit after it is decoded on its own.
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
      // Little-endian reads the four bytes from last to first, so either order builds the value
      // most significant byte first.
      const std::size_t at = big_endian ? i + k : i + 3 - k;
      code_point = (code_point << 8) | byte_at(bytes, at);
    }
    // Values above U+10FFFF and surrogates are not code points and read as U+FFFD.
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
    // A marked input may decode to any code points, so its text is scanned again to find whether
    // it is ASCII.
    const bool ascii = is_ascii(text);
    return decoded_input{std::move(text), ascii};
  };
  // UTF-32 LE's mark begins with UTF-16 LE's, so it is tested first.
  if (starts_with(view, std::string_view("\xFF\xFE\0\0", 4))) return with_mark(decode_utf32(view.substr(4), false));
  if (starts_with(view, std::string_view("\0\0\xFE\xFF", 4))) return with_mark(decode_utf32(view.substr(4), true));
  if (starts_with(view, "\xEF\xBB\xBF")) return with_mark(decode_utf8(view.substr(3)));
  if (starts_with(view, "\xFF\xFE")) return with_mark(decode_utf16(view.substr(2), false));
  if (starts_with(view, "\xFE\xFF")) return with_mark(decode_utf16(view.substr(2), true));
  // Plain ASCII is the common case: rewrite only where a high bit is set.
  char* data = bytes.data();
  const std::size_t size = bytes.size();
  for (std::size_t i = word_scan::ascii_prefix(data, size); i < size;
       i += 1 + word_scan::ascii_prefix(data + i + 1, size - i - 1)) {
    data[i] = '?';
  }
  // Every high byte is now "?", so the text is reported as ASCII without another scan.
  return {std::move(bytes), true};
}

bool is_ascii(std::string_view text) {
  return word_scan::ascii_prefix(text.data(), text.size()) == text.size();
}

bool line_source::hand_out(std::size_t length, std::string_view& line) {
  const char* begin = text_.data() + position_;
  const std::size_t left = text_.size() - position_;
  std::size_t terminator = 0;
  if (length < left) {
    // CR followed by LF is one two-byte terminator and a lone CR or LF is one byte; when length ==
    // left the line ran to the end of the text and has none. For "a\r\nb" the first call moves
    // position_ from 0 to 3, the second to 4, after which next returns false.
    terminator = begin[length] == '\r' && length + 1 < left && begin[length + 1] == '\n' ? 2 : 1;
  }
  line = std::string_view(begin, length);
  position_ += length + terminator;
  ++line_number_;
  // Always true: each next returns this result once it has found a line.
  return true;
}

bool line_source::next(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  const char* begin = text_.data() + position_;
  const std::size_t left = text_.size() - position_;
  // One pass up to whichever terminator comes first: a search for LF alone would scan to the next LF for
  // every line of a text whose lines end at CR, quadratic in the input.
  std::size_t length = 0;
  // Whole eight-byte words are tested while they fit; in a word that holds LF or CR, length moves
  // to that byte within it and the loop stops.
  for (; length + 8 <= left; length += 8) {
    const std::uint64_t word = word_scan::load(begin + length);
    const std::uint64_t found = word_scan::bytes_equal_to(word, '\n') | word_scan::bytes_equal_to(word, '\r');
    if (found != 0) {
      length += word_scan::first_marked(found);
      break;
    }
  }
  // This covers the last fewer than eight bytes; after a break it can also run, but then
  // begin[length] is the terminator already found and the loop stops at once.
  if (length + 8 > left) {
    while (length < left && begin[length] != '\n' && begin[length] != '\r') ++length;
  }
  return hand_out(length, line);
}

bool line_source::next(std::string_view& line, std::vector<std::size_t>& commas) {
  // commas is emptied before the end check, so it is also empty when no line is left. Its
  // positions are offsets from the start of the line.
  commas.clear();
  if (position_ >= text_.size()) return false;
  const char* begin = text_.data() + position_;
  const std::size_t left = text_.size() - position_;
  // LF, CR and "," are below "-"; letters and digits are not.
  const char* end = word_scan::find_below(begin, begin + left, '-', [&](const char* at) {
    if (*at == ',') {
      commas.push_back(static_cast<std::size_t>(at - begin));
      return false;
    }
    // Other bytes below "-", such as a space, return false and are passed over; LF or CR ends the
    // scan, and end marks where the line stops.
    return *at == '\n' || *at == '\r';
  });
  const auto length = static_cast<std::size_t>(end - begin);
  return hand_out(length, line);
}
