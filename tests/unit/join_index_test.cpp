#include "engine/join_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/keyed_hash.h"
#include "test_support.h"

namespace {

using engine_internal::join_index;

// The index over `keys`, position i holding keys[i], as the join builds it.
auto index_of(const std::vector<std::string>& keys) {
  const auto key_of = [&keys](std::uint32_t p) { return std::string_view(keys[p]); };
  using index = join_index<decltype(key_of), std::uint32_t>;
  std::vector<std::uint32_t> hashes;
  for (const std::string& key : keys) hashes.push_back(index::hash(key));
  static constexpr std::uint32_t kNoItems[1] = {};  // width 0: never copied
  return index(
      keys.size(), [](std::size_t i) { return static_cast<std::uint32_t>(i); }, hashes, key_of,
      [](std::uint32_t) { return std::span<const std::uint32_t>(kNoItems); }, 0);
}

// The positions holding `key`, found the way the join walks a bucket.
template <typename Index>
std::vector<std::uint32_t> positions_of(const Index& index, std::string_view key) {
  const std::uint32_t hash = Index::hash(key);
  const auto probe = Index::probe_of(key, hash);
  std::vector<std::uint32_t> found;
  const auto [first, end] = index.find(hash, probe);
  for (std::size_t k = first; k != end; ++k) {
    if (k == first || index.matches(k, probe)) found.push_back(index.entry_at(k).position);
  }
  return found;
}

// Under a fixed key, texts that share one bucket, each standing many times and interleaved: every probe
// still finds exactly its text's positions in order, and steps through the bucket once per distinct text,
// not once per position, so that n probes cost O(n) however often the texts stand. Short texts are told
// apart by their bytes in the entry, longer ones by their whole text.
TEST(JoinIndex, ProbesStepOncePerDistinctTextOfACrowdedBucket) {
  fix_hash_key_for_tests(0x5EED0F0B0C4E7B1DULL);
  for (const auto& [first, stem] : {std::pair<std::string, std::string>{"a", "b"},
                                    {"a text longer than eight bytes", "a text longer than eight bytes "}}) {
    SCOPED_TRACE(first);
    // Two texts that the index holds 2000 times each, and one it lacks, all in one bucket.
    const std::vector<std::string> texts = texts_of_one_bucket(first, stem, 3, 16);
    std::vector<std::string> keys;
    std::vector<std::uint32_t> expected[2];
    for (std::uint32_t i = 0; i < 4000; ++i) {
      const std::size_t t = i % 3 == 0 ? 1 : 0;  // out of order: the index must move them together
      expected[t].push_back(i);
      keys.push_back(texts[t]);
    }
    const auto index = index_of(keys);
    EXPECT_EQ(positions_of(index, texts[0]), expected[0]);
    EXPECT_EQ(positions_of(index, texts[1]), expected[1]);
    EXPECT_TRUE(positions_of(index, texts[2]).empty());
    for (const std::string& text : texts) EXPECT_EQ(index.steps_in_bucket(decltype(index)::hash(text)), 2u);
  }
}

// A bucket of a few positions is read one position at a time, matches among them in order.
TEST(JoinIndex, FewPositionsPerBucketKeepTheirOrder) {
  const std::vector<std::string> keys = {"x", "long key number one", "x", "y", "long key number one", "x"};
  const auto index = index_of(keys);
  EXPECT_EQ(positions_of(index, "x"), (std::vector<std::uint32_t>{0, 2, 5}));
  EXPECT_EQ(positions_of(index, "long key number one"), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(positions_of(index, "y"), (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(positions_of(index, "long key number two").empty());
}

}  // namespace
