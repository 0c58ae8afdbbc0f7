// Byte helpers that every part of the program may use: copies, the one variable-length integer code, and
// scans that look at eight bytes at a time. They know nothing of rules or facts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Asks the compiler to inline a small function on a hot path even where its own estimate would not: the
// figures of the program's benchmarks depend on a few such calls.
#if defined(__GNUC__) || defined(__clang__)
#define RULEVAL_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define RULEVAL_ALWAYS_INLINE
#endif

// `size` bytes of storage that are written before they are read, so not filled first (what
// std::make_unique_for_overwrite does, which not every standard library has yet).
inline std::unique_ptr<char[]> unfilled_bytes(std::size_t size) {
  return std::unique_ptr<char[]>(new char[size]);
}

// Copies `size` bytes from `from` to `to` (which do not overlap). Short copies, which values and lines mostly
// are, take a few loads and stores within both ranges instead of a library call.
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  if (size > 16 && size <= 32) {
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + size - 16, tail, 16);
  } else if (size >= 8 && size <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size < 4) {
    // One to three bytes: the first, the middle and the last, which overlap where there are fewer.
    if (size != 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  } else {
    std::memcpy(to, from, size);
  }
}

// The `size` (at most 8) bytes at `at` as a number that tells any two texts of that size apart: a few loads
// within the bytes instead of a library call. `at` may be null when `size` is 0.
inline std::uint64_t load_up_to_8(const char* at, std::size_t size) {
  if (size >= 4) {
    std::uint32_t low, high;  // overlapping where size < 8
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + size - 4, 4);
    return low | (std::uint64_t{high} << 32);
  }
  if (size == 0) return 0;
  const auto value_of = [](char c) { return std::uint64_t{static_cast<unsigned char>(c)}; };
  return value_of(at[0]) | (value_of(at[size / 2]) << 8) | (value_of(at[size - 1]) << 16);
}

// The variable-length code of an unsigned 32-bit number: seven bits a byte, the lowest first, the high bit
// set on every byte but the last. At most five bytes.
inline constexpr std::size_t kLongestVarint32 = 5;

// Writes the code of `value` at `at` and returns where it ends.
inline char* put_varint32(char* at, std::uint32_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

// Appends the code of `value` to `out`.
inline void put_varint32(std::string& out, std::uint32_t value) {
  char code[kLongestVarint32];
  out.append(code, static_cast<std::size_t>(put_varint32(code, value) - code));
}

// Reads a code from the front of `in` into `value` and drops it from `in`; false, with `in` as it was, where
// `in` ends first or the code runs past five bytes.
inline bool get_varint32(std::string_view& in, std::uint32_t& value) {
  std::uint32_t read = 0;
  for (std::size_t k = 0; k < in.size() && k < kLongestVarint32; ++k) {
    const auto unit = static_cast<unsigned char>(in[k]);
    read |= static_cast<std::uint32_t>(unit & 0x7F) << (7 * k);
    if ((unit & 0x80) == 0) {
      in.remove_prefix(k + 1);
      value = read;
      return true;
    }
  }
  return false;
}

// Eight bytes at a time. A scan loads a word, marks the bytes it looks for in the word's high bits and takes
// the marked bytes in text order. Every target of the program is little-endian; the byte order is looked at
// once, here.
namespace word_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// Where in its word, in bytes from the first, the first marked byte of `marks` (not 0) stands.
RULEVAL_ALWAYS_INLINE inline std::size_t first_marked(std::uint64_t marks) {
  return static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                                             : std::countl_zero(marks)) /
         8;
}

// Marks every byte of `word` that is below `limit` (at most 0x80), exactly: a byte's high bit ends up set
// where its low seven bits stay below `limit` and it was not set already, with no carry between bytes.
RULEVAL_ALWAYS_INLINE inline std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return ~(((word & kLows) + kOnes * (0x80u - limit)) | word) & kHighs;
}

// Marks the bytes of `word` that equal `c`; the first marked byte is exactly the first such byte (a borrow
// may mark bytes after it).
inline std::uint64_t bytes_equal_to(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// Calls `stop(at)` for each byte from `begin` up to `end` that is below `limit` (at most 0x80), in order,
// until it returns true; returns where it did, or `end`.
template <typename Stop>
RULEVAL_ALWAYS_INLINE inline const char* find_below(const char* begin, const char* end, unsigned char limit,
                                                    Stop stop) {
  const char* at = begin;
  for (; end - at >= 8; at += 8) {
    for (std::uint64_t marks = bytes_below(load(at), limit); marks != 0; marks &= marks - 1) {
      const char* marked = at + first_marked(marks);
      if (stop(marked)) return marked;
    }
  }
  for (; at != end; ++at) {
    if (static_cast<unsigned char>(*at) < limit && stop(at)) return at;
  }
  return end;
}

// How many of the `size` bytes from `at` on are ASCII (below 0x80) before the first that is not.
inline std::size_t ascii_prefix(const char* at, std::size_t size) {
  std::size_t i = 0;
  // Thirty-two bytes at a time while they are all ASCII, then eight.
  for (; i + 32 <= size; i += 32) {
    std::uint64_t words[4];
    std::memcpy(words, at + i, 32);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighs) != 0) break;
  }
  for (; i + 8 <= size; i += 8) {
    if (const std::uint64_t marks = load(at + i) & kHighs; marks != 0) return i + first_marked(marks);
  }
  while (i < size && static_cast<unsigned char>(at[i]) < 0x80) ++i;
  return i;
}

// How many bytes `left` and `right` share from their start, comparing at most `size` of them.
RULEVAL_ALWAYS_INLINE inline std::size_t common_prefix(const char* left, const char* right,
                                                       std::size_t size) {
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    const std::uint64_t differ = load(left + at) ^ load(right + at);
    if (differ != 0) return at + first_marked(differ);
  }
  while (at < size && left[at] == right[at]) ++at;
  return at;
}

}  // namespace word_scan
