// The hash of every table keyed by text from the input. Its key is drawn afresh for each run from the
// system's random source, so that no input can be prepared whose texts crowd one bucket; nothing visible
// depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bytes/bytes.h"

namespace keyed_hash_internal {
inline std::uint64_t key = 0x2545F4914F6CDD1DULL;
inline bool key_fixed = false;
}  // namespace keyed_hash_internal

// Draws the run's key from the system's random source. The program does so once, at start; after
// fix_hash_key_for_tests, the key stays as fixed.
void draw_hash_key();
// A test seam: every later hash uses `key`, whatever is drawn afterwards, so that tests can prepare texts
// that collide under it.
void fix_hash_key_for_tests(std::uint64_t key);

// A hash of `text` under the run's key, cheap for the short texts that values mostly are: the key and the
// length start the state, each word of the text goes into it before a multiplication mixes it (so how two
// texts' words combine depends on the key), and the last mix spreads every bit over the result.
RULEVAL_ALWAYS_INLINE inline std::uint64_t keyed_hash(std::string_view text) {
  std::uint64_t h = keyed_hash_internal::key ^ (0x9E3779B97F4A7C15ULL * (text.size() + 1));
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left > 8; left -= 8, at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  h = (h ^ load_up_to_8(at, left)) * 0x94D049BB133111EBULL;
  h ^= h >> 32;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 29);
}

// keyed_hash folded to 32 bits, for tables that keep their hashes in 32.
RULEVAL_ALWAYS_INLINE inline std::uint32_t keyed_hash32(std::string_view text) {
  const std::uint64_t h = keyed_hash(text);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// keyed_hash as a function object, for the standard library's hash tables keyed by text.
struct keyed_text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(keyed_hash(text)); }
};
