// An index of positions by exact text for the join: the matches that a plain scan would meet, in its order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace engine_internal {

// Buckets of positions by exact text, each bucket in insertion order: the matches a plain scan would meet,
// in the order it would meet them. A 16-byte slot keeps part of the text's hash, its length (up to 255) and
// its first eight bytes, so that texts of up to eight bytes are told apart without reading them;
// `key_of(position)` gives a longer one's text.
template <typename KeyOf>
class value_chains {
 public:
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;

  value_chains(std::size_t expected, KeyOf key_of) : key_of_(key_of) {
    std::size_t size = 16;
    while (size * 2 < expected * 3) size *= 2;  // at most two thirds full
    slots_.assign(size, slot{});
    tails_.assign(size, kEnd);
  }
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  // Positions must be added in increasing order, each once.
  void add(std::string_view key, std::size_t hash, std::uint32_t position) {
    if (next_.size() <= position) next_.resize(position + 1, kEnd);
    const std::size_t at = find_slot(key, hash);
    slot& found = slots_[at];
    if (found.head == kEnd) {
      found = {tag_of(key, hash), position, prefix_of(key)};
    } else {
      next_[tails_[at]] = position;
    }
    tails_[at] = position;
  }
  std::uint32_t first(std::string_view key, std::size_t hash) const {
    return slots_[find_slot(key, hash)].head;
  }
  std::uint32_t next(std::uint32_t position) const { return next_[position]; }

 private:
  struct slot {
    std::uint32_t tag = 0;  // 24 bits of the hash, then the length up to 255
    std::uint32_t head = kEnd;
    std::uint64_t prefix = 0;
  };
  static std::uint32_t tag_of(std::string_view key, std::size_t hash) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) >> 40) << 8) |
           static_cast<std::uint32_t>(std::min<std::size_t>(key.size(), 255));
  }
  static std::uint64_t prefix_of(std::string_view key) {
    std::uint64_t prefix = 0;
    // An empty key's data() may be null, which memcpy must not be given even for no bytes.
    if (!key.empty()) std::memcpy(&prefix, key.data(), std::min<std::size_t>(key.size(), 8));
    return prefix;
  }
  std::size_t find_slot(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tag_of(key, hash);
    const std::uint64_t prefix = prefix_of(key);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const slot& candidate = slots_[at];
      if (candidate.head == kEnd) return at;
      if (candidate.tag == tag && candidate.prefix == prefix &&
          (key.size() <= 8 || key_of_(candidate.head) == key)) {
        return at;
      }
    }
  }

  KeyOf key_of_;
  std::vector<slot> slots_;
  std::vector<std::uint32_t> tails_;  // per slot, the last position of its bucket
  std::vector<std::uint32_t> next_;
};

}  // namespace engine_internal
