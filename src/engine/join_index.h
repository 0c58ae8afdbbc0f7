// The join's index: positions by exact text, the matches that a plain scan would meet, in its order. The
// engine's own header: nothing outside the engine includes it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "bytes/keyed_hash.h"

namespace engine_internal {

// Positions grouped by exact text, built at once from all of them. Positions are sorted by a bucket that
// the text's hash picks (a counting sort, stable), so that a bucket's positions stand in one contiguous
// run, in the order given: the matches a plain scan would meet, in the order it would meet them. Within a
// bucket of more than a few positions, the positions of one text then stand together (still in the order
// given), and a probe finds its text's group by stepping from one group to the next: it costs as many steps
// as its bucket holds distinct texts, however often each of them stands, and then reads only its own
// text's positions. Each entry
// keeps part of the text's hash, its length (up to 255) and a digest of its first eight bytes that tells
// texts of up to eight bytes apart without reading them; `key_of(position)` gives a longer one's text. An
// entry may also carry a copy of `width` items of its position (`items_of(position)`, at least `width` long),
// so that a match reads them where it has just read the entry instead of somewhere else.
template <typename KeyOf, typename Item>
class join_index {
 public:
  struct entry {
    std::uint32_t tag;  // 24 bits of the hash, then the length up to 255
    std::uint32_t position;
    std::uint64_t prefix;
  };
  // What a probe compares with an entry: the text, its hash and its digest.
  struct probe {
    std::string_view key;
    std::uint32_t tag;
    std::uint64_t prefix;
  };

  // The run's keyed hash of `key` (see keyed_hash).
  static std::uint32_t hash(std::string_view key) { return keyed_hash32(key); }
  static probe probe_of(std::string_view key, std::uint32_t hash) {
    return {key, tag_of(key, hash), prefix_of(key)};
  }

  // Indexes the positions `position_at(0)` to `position_at(count - 1)` (increasing, each once), `hashes[i]`
  // being the hash of key_of(position_at(i)).
  template <typename PositionAt, typename ItemsOf>
  join_index(std::size_t count, PositionAt position_at, std::span<const std::uint32_t> hashes, KeyOf key_of,
               ItemsOf items_of, std::size_t width)
      : key_of_(key_of),
        width_(width),
        stride_((sizeof(entry) + width * sizeof(Item) + alignof(entry) - 1) / alignof(entry) *
                alignof(entry)) {
    static_assert(std::is_trivially_copyable_v<Item> && alignof(Item) <= alignof(entry));
    static_assert(sizeof(entry) % alignof(Item) == 0);
    // About two positions per bucket: a bucket's run is then mostly within a cache line or two.
    const std::size_t buckets = std::bit_ceil(std::max<std::size_t>(count / 2, 16));
    mask_ = buckets - 1;
    // bounds_[b + 1] counts bucket b's positions, then becomes where it begins; filling moves it to
    // where it ends, which is where bucket b + 1 begins: bucket b is then bounds_[b] to bounds_[b + 1].
    bounds_.reset(new std::uint32_t[buckets + 2]);
    std::fill_n(bounds_.get(), buckets + 2, 0);
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) __builtin_prefetch(&bounds_[bucket_of(hashes[i + kAhead]) + 2], 1);
      ++bounds_[bucket_of(hashes[i]) + 2];
    }
    std::vector<std::uint32_t> crowded;  // the buckets of more than kFewEntries positions
    for (std::size_t b = 2; b < buckets + 2; ++b) {
      if (bounds_[b] > kFewEntries) crowded.push_back(static_cast<std::uint32_t>(b - 2));
      bounds_[b] += bounds_[b - 1];
    }
    // Not zeroed: every entry is written before it is read. Two entries more than needed, never read: past
    // a run's end, its next two entries may be fetched ahead.
    entries_.reset(
        static_cast<std::byte*>(::operator new((count + 2) * stride_, std::align_val_t{alignof(entry)})));
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) {
        __builtin_prefetch(&bounds_[bucket_of(hashes[i + kAhead]) + 1], 1);
        __builtin_prefetch(at(bounds_[bucket_of(hashes[i + kAhead / 2]) + 1]), 1);
      }
      const std::uint32_t position = position_at(i);
      const std::string_view key = key_of_(position);
      std::byte* place = at(bounds_[bucket_of(hashes[i]) + 1]++);
      new (place) entry{tag_of(key, hashes[i]), position, prefix_of(key)};
      if (width_ != 0) std::uninitialized_copy_n(items_of(position).data(), width_, items_at(place));
    }
    // bounds_[b + 1] is now where bucket b ends.
    if (crowded.empty()) return;
    // Entries stay 16 bytes, which the join reads at random: the group sizes stand apart, for every entry
    // where a bucket is crowded, 1 where a text stands alone.
    groups_.reset(new std::uint32_t[count]);
    std::fill_n(groups_.get(), count, 1);
    grouping scratch;
    for (const std::uint32_t b : crowded) group_texts(bounds_[b], bounds_[b + 1], scratch);
  }

  // Where the bucket that `hash` picks keeps its bounds, and where its run's entry `k` stands (for k < 3,
  // maybe past the run's end): addresses to fetch ahead. The caller prefetches them itself, since a
  // function that does no more than prefetch may be found to do nothing and its calls dropped.
  const void* bounds_address(std::uint32_t hash) const { return &bounds_[bucket_of(hash)]; }
  const std::byte* run_address(std::uint32_t hash, std::size_t k) const {
    return at(bounds_[bucket_of(hash)] + k);
  }

  // Buckets of up to kFewEntries positions are left as they are; a larger one has the positions of each
  // text together, so that a probe reads only its own text's there.
  static constexpr std::size_t kFewEntries = 16;

  // The entries of the bucket that `hash` picks, as numbers for `entry_at`: its first and its end.
  std::pair<std::size_t, std::size_t> bucket(std::uint32_t hash) const {
    const std::size_t b = bucket_of(hash);
    return {bounds_[b], bounds_[b + 1]};
  }
  // What a probe for `key` walks, as numbers for `entry_at`: in a bucket of up to kFewEntries entries, from
  // the first that holds the text (or the bucket's end) to the bucket's end, further matches standing among
  // others; in a larger one, exactly the entries of the text, every one of which matches (or none).
  std::pair<std::size_t, std::size_t> find(std::uint32_t hash, const probe& key) const {
    auto [k, end] = bucket(hash);
    if (end - k > kFewEntries) {
      for (; k != end; k += groups_[k]) {
        if (matches(k, key)) return {k, k + groups_[k]};
      }
      return {end, end};
    }
    while (k != end && !matches(k, key)) ++k;
    return {k, end};
  }
  bool matches(std::size_t k, const probe& key) const {
    const entry& candidate = entry_at(k);
    return candidate.tag == key.tag && candidate.prefix == key.prefix &&
           (key.key.size() <= 8 || key_of_(candidate.position) == key.key);
  }
  // The number of entries that a probe matching none of them reads in the bucket that `hash` picks.
  std::size_t steps_in_bucket(std::uint32_t hash) const {
    const auto [begin, end] = bucket(hash);
    if (end - begin <= kFewEntries) return end - begin;
    std::size_t steps = 0;
    for (std::size_t k = begin; k != end; k += groups_[k]) ++steps;
    return steps;
  }
  const entry& entry_at(std::size_t k) const { return *std::launder(reinterpret_cast<const entry*>(at(k))); }
  std::span<const Item> items_at(std::size_t k) const { return {items_at(at(k)), width_}; }

 private:
  struct release {
    void operator()(std::byte* bytes) const { ::operator delete(bytes, std::align_val_t{alignof(entry)}); }
  };
  std::byte* at(std::size_t k) const { return entries_.get() + k * stride_; }
  entry& entry_at(std::size_t k) { return *std::launder(reinterpret_cast<entry*>(at(k))); }
  bool same_text(const entry& a, const entry& b) const {
    return a.tag == b.tag && a.prefix == b.prefix &&
           ((a.tag & 0xFF) <= 8 || key_of_(a.position) == key_of_(b.position));
  }
  // What group_texts works with, kept from one bucket to the next.
  struct grouping {
    std::vector<std::uint32_t> lists;
    std::vector<std::byte> moved;
  };
  // Moves the entries `begin` to `end` - 1, one bucket, so that those of one text stand together, the
  // groups in the order of their first entries and each in the order given, and keeps each group's size
  // for its first entry. Each entry is compared with the first entry of every group found before its own.
  void group_texts(std::size_t begin, std::size_t end, grouping& scratch) {
    const std::size_t size = end - begin;
    scratch.lists.resize(3 * size);
    // Per group: its first entry and its size; per entry: its group.
    std::uint32_t* const firsts = scratch.lists.data();
    std::uint32_t* const sizes = firsts + size;
    std::uint32_t* const group_of = sizes + size;
    std::size_t groups = 0;
    bool in_order = true;  // every entry's group is the last one found, or a new one
    for (std::size_t k = begin; k != end; ++k) {
      const entry& e = entry_at(k);
      std::size_t g = 0;
      while (g != groups && !same_text(entry_at(firsts[g]), e)) ++g;
      if (g == groups) {
        firsts[groups] = static_cast<std::uint32_t>(k);
        sizes[groups++] = 0;
      }
      in_order = in_order && g + 1 == groups;
      ++sizes[g];
      group_of[k - begin] = static_cast<std::uint32_t>(g);
    }
    if (groups == size) return;  // every text once: each entry is a group of one already
    if (!in_order) {
      // firsts[g] becomes where group g's next entry goes, counted from `begin`.
      firsts[0] = 0;
      for (std::size_t g = 1; g < groups; ++g) firsts[g] = firsts[g - 1] + sizes[g - 1];
      scratch.moved.resize(size * stride_);
      for (std::size_t k = begin; k != end; ++k) {
        std::memcpy(scratch.moved.data() + firsts[group_of[k - begin]]++ * stride_, at(k), stride_);
      }
      std::memcpy(at(begin), scratch.moved.data(), size * stride_);
    }
    for (std::size_t g = 0, k = begin; g != groups; k += sizes[g++]) groups_[k] = sizes[g];
  }
  static Item* items_at(std::byte* place) { return reinterpret_cast<Item*>(place + sizeof(entry)); }
  static const Item* items_at(const std::byte* place) {
    return std::launder(reinterpret_cast<const Item*>(place + sizeof(entry)));
  }
  std::size_t bucket_of(std::uint32_t hash) const { return hash & mask_; }
  // The hash's bits mixed again, so that the tag's 24 bits are not those that picked the bucket.
  static std::uint32_t tag_of(std::string_view key, std::uint32_t hash) {
    return ((hash * 0x9E3779B1u) & 0xFFFFFF00u) |
           static_cast<std::uint32_t>(std::min<std::size_t>(key.size(), 255));
  }
  static std::uint64_t prefix_of(std::string_view key) {
    return load_up_to_8(key.data(), std::min<std::size_t>(key.size(), 8));
  }

  KeyOf key_of_;
  std::size_t width_;
  std::size_t stride_;  // bytes per entry with its items
  std::size_t mask_ = 0;
  std::unique_ptr<std::uint32_t[]> bounds_;        // filled as the constructor says
  std::unique_ptr<std::byte[], release> entries_;  // the entries, stride_ bytes apart
  // Per entry, where a bucket is crowded: the size of the group that it begins (see group_texts); else none.
  std::unique_ptr<std::uint32_t[]> groups_;
};

}  // namespace engine_internal
