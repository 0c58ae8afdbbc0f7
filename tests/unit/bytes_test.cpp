// The byte helpers against byte-at-a-time models: every length up to five words (further for a scan that
// steps further), every position of the byte sought or of the first difference, every position within a
// word, each text ending where its allocation ends so that AddressSanitizer sees a read past it.
#include "bytes/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/keyed_hash.h"
#include "test_support.h"

namespace {

constexpr std::size_t kLongest = 40;  // five words
constexpr std::size_t kOffsets = 8;   // every position within a word
constexpr int kReported = 5;          // cases reported in full; the rest are counted

// `size` lower-case letters, neighbours different, starting at a letter that `seed` picks.
std::string varied_text(std::size_t size, std::size_t seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return text;
}

std::string shown(std::string_view bytes) { return testing::PrintToString(std::string(bytes)); }

// Counts the cases where the word code and its model part, reporting the first few in full.
class mismatch_log {
 public:
  template <typename Describe>
  void add(Describe describe) {
    if (++count_ <= kReported) ADD_FAILURE() << describe();
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

std::size_t common_prefix_model(const char* left, const char* right, std::size_t size) {
  std::size_t at = 0;
  while (at < size && left[at] == right[at]) ++at;
  return at;
}

// Two texts of every length, each at every offset, equal or first differing at every position: by one step
// up or down, across the high bit, with the bytes after the first difference equal or not.
TEST(WordScan, CommonPrefixAtEveryLengthOffsetAndFirstDifference) {
  const struct {
    char left, right;
  } differences[] = {{'a', 'b'}, {'b', 'a'}, {'\x7F', '\x80'}, {'\xFF', '\0'}};
  mismatch_log mismatches;
  for (std::size_t size = 0; size <= kLongest; ++size) {
    const std::string base = varied_text(size, size);
    for (std::size_t left_offset = 0; left_offset < kOffsets; ++left_offset) {
      for (std::size_t right_offset = 0; right_offset < kOffsets; ++right_offset) {
        placed_bytes left(base, left_offset), right(base, right_offset);
        const auto check = [&](std::size_t expected) {
          const std::size_t found = word_scan::common_prefix(left.data(), right.data(), size);
          if (found == expected) return;
          mismatches.add([&] {
            return "common_prefix(" + shown(left.view()) + " at offset " + std::to_string(left_offset) +
                   ", " + shown(right.view()) + " at offset " + std::to_string(right_offset) +
                   ") = " + std::to_string(found) + ", expected " + std::to_string(expected);
          });
        };
        check(size);
        for (std::size_t first = 0; first < size; ++first) {
          for (const auto& difference : differences) {
            for (const bool rest_differs : {false, true}) {
              std::copy(base.begin(), base.end(), left.data());
              std::copy(base.begin(), base.end(), right.data());
              left.data()[first] = difference.left;
              right.data()[first] = difference.right;
              if (rest_differs) {
                for (std::size_t k = first + 1; k < size; ++k) right.data()[k] = static_cast<char>(k);
              }
              check(common_prefix_model(left.data(), right.data(), size));
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Each limit with bytes below it and bytes not below it (the limit itself, bytes with the high bit set), the
// byte that stops the scan at every position of texts of every length and offset, bytes before and after it
// that are below the limit but do not stop it.
TEST(WordScan, FindBelowVisitsEveryByteBelowTheLimitInOrder) {
  const struct {
    unsigned char limit;
    std::string below, other;
  } limits[] = {
      {'-', std::string("\n\r,\0\x2C", 5), "-.az\x7F\x80\xAD\xFF"},  // the line and comma scans' limit
      {1, std::string("\0", 1), "\x01-a\x7F\x80\x81\xFF"},
      {0x80, std::string("\0a-\x7F", 4), "\x80\x81\xC3\xFF"},
  };
  mismatch_log mismatches;
  for (const auto& l : limits) {
    for (std::size_t size = 0; size <= kLongest; ++size) {
      std::string base(size, '\0');
      for (std::size_t i = 0; i < size; ++i) {
        base[i] = (i * 5 + size) % 7 == 0 ? l.below[i % l.below.size()] : l.other[i % l.other.size()];
      }
      for (std::size_t offset = 0; offset < kOffsets; ++offset) {
        for (std::size_t stop_at = 0; stop_at <= size; ++stop_at) {  // `size`: nowhere
          std::string text = base;
          if (stop_at < size) text[stop_at] = l.below[stop_at % l.below.size()];
          placed_bytes placed(text, offset);
          const char* begin = placed.data();
          std::vector<std::size_t> visited, expected;
          const char* found = word_scan::find_below(begin, begin + size, l.limit, [&](const char* at) {
            visited.push_back(static_cast<std::size_t>(at - begin));
            return visited.back() == stop_at;
          });
          for (std::size_t i = 0; i < size && i <= stop_at; ++i) {
            if (static_cast<unsigned char>(text[i]) < l.limit) expected.push_back(i);
          }
          if (found == begin + stop_at && visited == expected) continue;
          mismatches.add([&] {
            return "find_below(" + shown(text) + " at offset " + std::to_string(offset) + ", limit " +
                   std::to_string(l.limit) + ", stopping at " + std::to_string(stop_at) + ") ended at " +
                   std::to_string(found - begin) + " after visiting " + testing::PrintToString(visited) +
                   ", expected " + testing::PrintToString(expected);
          });
        }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Every byte value at every position of a word, the other bytes at either side of the limit and of the
// high bit, for every limit: exactly the bytes below the limit are marked.
TEST(WordScan, BytesBelowMarksExactlyTheBytesBelowTheLimit) {
  mismatch_log mismatches;
  for (unsigned limit = 0; limit <= 0x80; ++limit) {
    const unsigned fillers[] = {0x00, 0x7F, 0x80, 0xFF, limit == 0 ? 0u : limit - 1, limit};
    for (const unsigned filler : fillers) {
      for (unsigned value = 0; value <= 0xFF; ++value) {
        for (std::size_t position = 0; position < 8; ++position) {
          unsigned char bytes[8];
          std::fill_n(bytes, 8, static_cast<unsigned char>(filler));
          bytes[position] = static_cast<unsigned char>(value);
          unsigned char expected[8];
          for (std::size_t i = 0; i < 8; ++i) expected[i] = bytes[i] < limit ? 0x80 : 0x00;
          const std::uint64_t marks = word_scan::bytes_below(
              word_scan::load(reinterpret_cast<const char*>(bytes)), static_cast<unsigned char>(limit));
          if (marks == word_scan::load(reinterpret_cast<const char*>(expected))) continue;
          mismatches.add([&] {
            return "bytes_below(" + shown({reinterpret_cast<const char*>(bytes), 8}) + ", " +
                   std::to_string(limit) + ") marked " + shown({reinterpret_cast<const char*>(&marks), 8});
          });
        }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Every word over four bytes: the sought one, its neighbours below and above, and it with the high bit
// turned: the first marked byte is the first equal one, and a word without one has no mark.
TEST(WordScan, BytesEqualToMarksTheFirstEqualByteFirst) {
  mismatch_log mismatches;
  for (const unsigned sought : {0x00u, 0x01u, 0x0Au, 0x0Du, 0x2Cu, 0x7Fu, 0x80u, 0xFFu}) {
    const unsigned alphabet[] = {sought, (sought + 0xFF) & 0xFF, (sought + 1) & 0xFF, sought ^ 0x80};
    for (unsigned word_number = 0; word_number < (1u << 16); ++word_number) {
      char bytes[8];
      std::size_t first_equal = 8;
      for (std::size_t i = 0; i < 8; ++i) {
        const unsigned pick = (word_number >> (2 * i)) & 3;
        bytes[i] = static_cast<char>(alphabet[pick]);
        if (pick == 0 && first_equal == 8) first_equal = i;
      }
      const std::uint64_t marks =
          word_scan::bytes_equal_to(word_scan::load(bytes), static_cast<unsigned char>(sought));
      const std::size_t first_marked = marks == 0 ? 8 : word_scan::first_marked(marks);
      if (first_marked == first_equal && (marks & ~word_scan::kHighs) == 0) continue;
      mismatches.add([&] {
        return "bytes_equal_to(" + shown({bytes, 8}) + ", " + std::to_string(sought) + ") marked " +
               shown({reinterpret_cast<const char*>(&marks), 8}) + ", first equal byte " +
               std::to_string(first_equal);
      });
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Texts up to two of its 32-byte steps and a word long, at every offset, with the first byte above ASCII at
// every position (or none), alone or with more after it.
TEST(WordScan, AsciiPrefixAtEveryLengthOffsetAndFirstHighByte) {
  constexpr std::size_t kLongestAscii = 72;
  mismatch_log mismatches;
  for (std::size_t size = 0; size <= kLongestAscii; ++size) {
    std::string base = varied_text(size, 3);
    for (std::size_t i = 0; i < size; i += 5) base[i] = i % 2 == 0 ? '\x7F' : '\0';  // ASCII's ends
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      placed_bytes placed(base, offset);
      for (std::size_t first = 0; first <= size; ++first) {  // `size`: all ASCII
        for (const char high : {'\x80', '\xFF'}) {
          for (const bool more : {false, true}) {
            std::copy(base.begin(), base.end(), placed.data());
            if (first < size) placed.data()[first] = high;
            if (more) {
              for (std::size_t k = first + 1; k < size; k += 3) placed.data()[k] = '\xC3';
            }
            const std::size_t found = word_scan::ascii_prefix(placed.data(), size);
            if (found == first) continue;
            mismatches.add([&] {
              return "ascii_prefix(" + shown(placed.view()) + " at offset " + std::to_string(offset) +
                     ") = " + std::to_string(found) + ", expected " + std::to_string(first);
            });
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Every text of up to eight bytes over four byte values that sit at the ends of a byte and of ASCII, at every
// offset: the same text gives the same number wherever it stands, and two texts of one size never give one
// number.
TEST(WordScan, LoadUpToEightTellsEveryTwoTextsOfOneSizeApart) {
  const char alphabet[] = {'\0', '\x01', '\x80', '\xFF'};
  EXPECT_EQ(load_up_to_8(nullptr, 0), load_up_to_8("x", 0));
  for (std::size_t size = 0; size <= 8; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::size_t texts = std::size_t{1} << (2 * size);
    std::vector<std::uint64_t> at_first_offset;
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      placed_bytes placed(std::string(size, '\0'), offset);
      std::vector<std::uint64_t> numbers(texts);
      for (std::size_t text = 0; text < texts; ++text) {
        for (std::size_t i = 0; i < size; ++i) placed.data()[i] = alphabet[(text >> (2 * i)) & 3];
        numbers[text] = load_up_to_8(placed.data(), size);
      }
      if (offset == 0) {
        at_first_offset = numbers;
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end())
            << "two texts, one number";
      } else {
        EXPECT_EQ(numbers, at_first_offset) << "offset " << offset;
      }
    }
  }
}

// Every length at every offset of both the source and the target, the target's allocation ending where the
// copy ends and filled before it with bytes that must stay.
TEST(Bytes, CopyBytesCopiesEveryLengthAtEveryOffset) {
  constexpr char kGuard = '\x5A';
  mismatch_log mismatches;
  for (std::size_t size = 0; size <= kLongest; ++size) {
    const std::string text = varied_text(size, 11);
    for (std::size_t from_offset = 0; from_offset < kOffsets; ++from_offset) {
      const placed_bytes from(text, from_offset);
      for (std::size_t to_offset = 0; to_offset < kOffsets; ++to_offset) {
        placed_bytes to(std::string(size, kGuard), to_offset, kGuard);
        copy_bytes(to.data(), from.data(), size);
        if (to.view() == text && to.before() == std::string(to_offset, kGuard)) continue;
        mismatches.add([&] {
          return "copy_bytes of " + shown(text) + " from offset " + std::to_string(from_offset) +
                 " to offset " + std::to_string(to_offset) + " gave " + shown(to.before()) + " then " +
                 shown(to.view());
        });
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Every length at every offset: the hash reads the text's bytes alone, gives one text the same hash wherever
// it stands, and changes when any one byte changes or a byte is appended.
TEST(KeyedHash, EveryByteOfEveryLengthCounts) {
  mismatch_log mismatches;
  for (std::size_t size = 0; size <= kLongest; ++size) {
    const std::string text = varied_text(size, 5);
    const std::uint64_t hash = keyed_hash(text);
    if (keyed_hash(text + '\0') == hash) mismatches.add([&] { return shown(text) + " and one more byte"; });
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      placed_bytes placed(text, offset);
      if (keyed_hash(placed.view()) != hash) {
        mismatches.add([&] { return shown(text) + " at offset " + std::to_string(offset); });
      }
      for (std::size_t k = 0; k < size; ++k) {
        for (const char changed : {static_cast<char>(text[k] + 1), static_cast<char>(text[k] ^ '\x80')}) {
          placed.data()[k] = changed;
          if (keyed_hash(placed.view()) == hash) {
            mismatches.add([&] { return shown(text) + " changed at " + std::to_string(k); });
          }
          placed.data()[k] = text[k];
        }
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

}  // namespace
