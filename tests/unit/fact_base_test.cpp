#include "driver/facts/fact_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bytes/bytes.h"
#include "bytes/keyed_hash.h"
#include "driver/records/records.h"
#include "test_support.h"

namespace {

// Values kept from the adopted text refer to it by offset and find their end again by the fact section's
// splitting rule; any text that does not end there must come back exactly as it was kept.
// Short copies take their own paths by size: every size copies exactly its bytes and writes nothing past them.
TEST(CopyBytes, EverySizeCopiesExactlyItsBytes) {
  std::string from(40, ' ');
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>('a' + i % 26);
  for (std::size_t size = 0; size <= 33; ++size) {
    SCOPED_TRACE(size);
    std::string to(from.size() + 8, '#');
    copy_bytes(to.data() + 4, from.data(), size);
    EXPECT_EQ(to.substr(0, 4), "####");
    EXPECT_EQ(to.substr(4, size), from.substr(0, size));
    EXPECT_EQ(to.substr(4 + size), std::string(to.size() - 4 - size, '#'));
  }
}

TEST(TextStore, KeepsEveryTextExactlyWhereverItLies) {
  text_store store;
  store.adopt("a=b,cd\r\n,x=,y\nlast=");
  const std::string& text = store.adopted();
  const struct {
    std::size_t offset, length;
  } cases[] = {
      {0, 3},    // "a=b": ends at ","
      {4, 2},    // "cd": ends at CR
      {8, 5},    // ",x=,y": begins with ",", so runs to the line end
      {9, 2},    // "x=": ends at a ","
      {0, 1},    // "a": ends inside a value
      {14, 5},   // "last=": ends at the end of the text
      {19, 0},   // empty, at the end
      {6, 0},    // empty, at a line end
      {11, 2},   // ",y": a "," first, up to the line end
      {9, 4},    // "x=,y": ends at the line end, though the rule would stop at the "," from here
  };
  std::vector<text_ref> refs;
  for (const auto& c : cases) refs.push_back(store.keep(std::string_view(text).substr(c.offset, c.length)));
  refs.push_back(store.keep("made"));
  refs.push_back(store.keep(std::string(300000, 'z')));  // longer than a chunk's share
  ASSERT_EQ(text.size(), 19u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(store.view(refs[i]), std::string_view(text).substr(cases[i].offset, cases[i].length));
  }
  EXPECT_EQ(store.view(refs[std::size(cases)]), "made");
  EXPECT_EQ(store.view(refs[std::size(cases) + 1]), std::string(300000, 'z'));

  // Suffixes, as a binding's value after its "=".
  EXPECT_EQ(store.view(store.suffix(refs[0], 2)), "b");
  EXPECT_EQ(store.view(store.suffix(refs[2], 3)), ",y");
  EXPECT_EQ(store.view(store.suffix(refs[2], 4)), "y");
  EXPECT_EQ(store.view(store.suffix(refs[3], 2)), "");
  EXPECT_EQ(store.view(store.suffix(refs[5], 5)), "");
  EXPECT_EQ(store.view(store.suffix(refs[std::size(cases)], 1)), "ade");
}

// Facts of changing names and numbers of values, enough to fill several blocks of the value column, come
// back in order, and the index by name lists each name's runs.
TEST(FactBase, KeepsFactsOfAnyShapeAcrossBlocks) {
  fact_base facts;
  const std::uint32_t p = facts.interned().intern("p");
  const std::uint32_t q = facts.interned().intern("q");
  std::vector<std::vector<std::string>> expected;
  std::vector<std::uint32_t> names;
  for (std::size_t i = 0; i < 5000; ++i) {
    const std::uint32_t nev = (i / 700) % 2 == 0 ? p : q;
    std::vector<std::string> values;
    const std::size_t arity = i % 1300 < 650 ? 2 : (i % 7) + 1;  // long runs of one shape, then mixed ones
    for (std::size_t k = 0; k < arity; ++k) values.push_back(std::to_string(i) + "_" + std::to_string(k));
    std::vector<text_ref> refs;
    for (const std::string& value : values) refs.push_back(facts.keep(value));
    facts.add(nev, refs);
    expected.push_back(values);
    names.push_back(nev);
  }
  facts.add(p, {});  // a fact without values

  ASSERT_EQ(facts.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(facts.nev(i), names[i]);
    const auto values = facts.valtozok(i);
    ASSERT_EQ(values.size(), expected[i].size());
    for (std::size_t k = 0; k < values.size(); ++k) EXPECT_EQ(facts.text(values[k]), expected[i][k]);
  }
  EXPECT_EQ(facts.nev(expected.size()), p);
  EXPECT_TRUE(facts.valtozok(expected.size()).empty());

  std::size_t listed = 0;
  for (const std::uint32_t nev : {p, q}) {
    for (const fact_base::run run : facts.facts_named(nev)) {
      for (std::uint32_t fact = run.begin; fact < run.end; ++fact) EXPECT_EQ(facts.nev(fact), nev);
      listed += run.end - run.begin;
    }
  }
  EXPECT_EQ(listed, facts.size());
}

// A fact without values, which only the program's own parts make (the snapshot format holds them), is kept
// and read like any other, also as the first fact of a fact base and as the source of copies.
TEST(FactBase, FactsWithoutValuesAreReadSafely) {
  fact_base facts;
  const std::uint32_t p = facts.interned().intern("p");
  facts.add(p, {});
  EXPECT_TRUE(facts.valtozok(0).empty());
  EXPECT_EQ(fact_text(facts, 0), "p()");
  facts.add(p, std::vector<text_ref>{facts.keep("a")});
  facts.add(p, {});
  facts.add_copies(facts.interned().intern("q"), 2, 1);
  facts.add_derived(p, 0, 2, [](std::size_t, text_ref*) {});
  ASSERT_EQ(facts.size(), 6u);
  EXPECT_EQ(fact_text(facts, 1), "p(a)");
  for (std::size_t fact = 2; fact < 6; ++fact) {
    EXPECT_TRUE(facts.valtozok(fact).empty());
    const fact_base::value_run run = facts.value_run_of(fact);
    EXPECT_EQ(run.arity, 0u);
    EXPECT_TRUE(run.values(fact).empty());
    EXPECT_FALSE(run.joined_line(fact).has_value());
  }
  EXPECT_EQ(fact_text(facts, 3), "q()");
}

// Facts added many at a time, or as copies of earlier facts, are the facts that adding them one by one
// gives, across blocks of the value column and changes of name and number of values; facts added after
// copies of the same name and shape stay their own; and the stretches cover them all in order.
TEST(FactBase, AddingInBulkEqualsAddingOneByOne) {
  fact_base one_by_one, many;
  std::vector<text_ref> texts;
  for (const char* text : {"a", "b", "c"}) {
    texts.push_back(one_by_one.keep(text));
    ASSERT_EQ(many.keep(text).bits, texts.back().bits);
  }
  const std::uint32_t p = one_by_one.interned().intern("p"), q = one_by_one.interned().intern("q");
  ASSERT_EQ(many.interned().intern("p"), p);
  ASSERT_EQ(many.interned().intern("q"), q);
  constexpr std::size_t kNew = SIZE_MAX;  // a batch of new values, not copies
  const struct {
    std::uint32_t nev;
    std::size_t arity, count;
    std::size_t copy_of = kNew;  // else the first fact that the batch copies
  } batches[] = {{p, 2, 300},     {p, 2, 900},      {q, 2, 5},       {q, 3, 2000}, {q, 0, 3},
                 {p, 1, 1},       {p, 2, 4000},     {p, 2, 40, 310}, {p, 2, 7},    {q, 2, 50, 0},
                 {q, 2, 10},      {q, 3, 20, 1300}, {q, 3, 1, 1301}, {q, 0, 2, 3205}};
  std::size_t added = 0;
  for (const auto& batch : batches) {
    const auto value = [&](std::size_t fact, std::size_t k) { return texts[(fact + k) % texts.size()]; };
    for (std::size_t f = 0; f < batch.count; ++f) {
      std::vector<text_ref> values;
      if (batch.copy_of == kNew) {
        for (std::size_t k = 0; k < batch.arity; ++k) values.push_back(value(added + f, k));
      } else {
        const auto copied = one_by_one.valtozok(batch.copy_of + f);
        ASSERT_EQ(copied.size(), batch.arity);
        values.assign(copied.begin(), copied.end());
      }
      one_by_one.add(batch.nev, values);
    }
    if (batch.copy_of == kNew) {
      many.add_derived(batch.nev, batch.arity, batch.count, [&](std::size_t f, text_ref* values) {
        for (std::size_t k = 0; k < batch.arity; ++k) values[k] = value(added + f, k);
      });
    } else {
      ASSERT_LE(batch.copy_of + batch.count, many.value_run_of(batch.copy_of).end);
      many.add_copies(batch.nev, batch.copy_of, batch.count);
    }
    added += batch.count;
  }
  ASSERT_EQ(many.size(), one_by_one.size());
  for (std::size_t fact = 0; fact < many.size(); ++fact) {
    SCOPED_TRACE(fact);
    ASSERT_EQ(fact_text(many, fact), fact_text(one_by_one, fact));
  }
  for (const std::uint32_t nev : {p, q}) {
    const auto runs = many.facts_named(nev), expected = one_by_one.facts_named(nev);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_EQ(runs[r].begin, expected[r].begin);
      EXPECT_EQ(runs[r].end, expected[r].end);
    }
  }
  std::size_t next = 0;
  many.for_each_stretch(0, many.size(), [&](const fact_base::value_run& run, std::size_t first, std::size_t count) {
    EXPECT_FALSE(run.values_form_lines());
    EXPECT_EQ(first, next);
    for (std::size_t f = 0; f < count; ++f) {
      EXPECT_EQ(many.nev(first + f), run.nev);
      const auto expected = one_by_one.valtozok(first + f);
      const auto values = run.values(first + f);
      ASSERT_EQ(expected.size(), run.arity);
      ASSERT_EQ(values.size(), run.arity);
      for (std::size_t k = 0; k < run.arity; ++k) EXPECT_EQ(values[k].bits, expected[k].bits);
    }
    next += count;
  });
  EXPECT_EQ(next, many.size());
}

// A lowered fact limit holds on every way in, one by one, many at a time and as copies: the facts up to it
// are added, the next is refused as by a full memory, said by the adder and by the fact base, and the limit
// is told reached. Restored, it holds no more; the first refusal stays the fact base's.
TEST(FactBase, ALoweredFactLimitHoldsOnEveryWayIn) {
  const struct {
    const char* way;
    bool (*add)(fact_base&, std::uint32_t nev, text_ref value, std::size_t count);
  } ways[] = {
      {"one by one",
       [](fact_base& facts, std::uint32_t nev, text_ref value, std::size_t count) {
         bool added = true;
         for (std::size_t f = 0; f < count; ++f) added = facts.add(nev, std::vector<text_ref>{value}) && added;
         return added;
       }},
      {"many at a time",
       [](fact_base& facts, std::uint32_t nev, text_ref value, std::size_t count) {
         const std::size_t before = facts.size();
         facts.add_derived(nev, 1, count, [&](std::size_t, text_ref* values) { values[0] = value; });
         return facts.size() == before + count;
       }},
      {"as copies",
       [](fact_base& facts, std::uint32_t nev, text_ref, std::size_t count) {
         return facts.add_copies(nev, 0, count);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    fact_base facts;
    const std::uint32_t p = facts.interned().intern("p"), q = facts.interned().intern("q");
    const text_ref value = facts.keep("v");
    facts.add_derived(p, 1, 2000, [&](std::size_t, text_ref* values) { values[0] = value; });
    fact_base::set_fact_limit_for_tests(3000);
    EXPECT_FALSE(fact_base::fact_limit_reached());
    EXPECT_TRUE(way.add(facts, q, value, 1000));
    EXPECT_EQ(facts.size(), 3000u);
    EXPECT_FALSE(fact_base::fact_limit_reached());
    EXPECT_FALSE(facts.refused());
    EXPECT_TRUE(facts.refusal().is_ok());
    EXPECT_FALSE(way.add(facts, q, value, 1));
    EXPECT_TRUE(fact_base::fact_limit_reached());
    EXPECT_TRUE(facts.refused());
    EXPECT_EQ(facts.refusal().kind(), failure::out_of_memory);
    EXPECT_EQ(facts.size(), 3000u);
    fact_base::set_fact_limit_for_tests(0);
    EXPECT_FALSE(fact_base::fact_limit_reached());
    EXPECT_TRUE(way.add(facts, q, value, 1000));
    EXPECT_EQ(facts.size(), 4000u);
    EXPECT_EQ(fact_text(facts, 3999), "q(v)");
    EXPECT_EQ(facts.refusal().kind(), failure::out_of_memory);
  }
}

// `count` distinct 12-byte texts that all share one hash under libstdc++'s std::hash for strings on 64-bit
// systems (_Hash_bytes: Murmur-style, seed 0xc70f6907), as an input could be prepared against a table that
// hashed with it. Every step of that hash can be undone: for each 4-byte tail the 8-byte word that leads to the
// target is computed, so each text costs one try.
std::vector<std::string> texts_of_one_library_hash(std::size_t count) {
  constexpr std::uint64_t kMul = 0xC6A4A7935BD1E995ULL, kSeed = 0xC70F6907ULL;
  std::uint64_t inverse = kMul;  // Newton's iteration: each step doubles the correct low bits
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const std::uint64_t state0 = kSeed ^ (12 * kMul);
  // The hash of twelve "a", and the state before the tail (xor the tail) that gives it: the last steps undone.
  const std::string first(12, 'a');
  std::uint64_t word0, tail0 = 0;
  std::memcpy(&word0, first.data(), 8);
  for (int b = 3; b >= 0; --b) tail0 = (tail0 << 8) | static_cast<unsigned char>(first[8 + static_cast<std::size_t>(b)]);
  const std::uint64_t after_word = (state0 ^ (shift_mix(word0 * kMul) * kMul)) * kMul;
  const std::uint64_t before_tail = after_word ^ tail0;
  std::vector<std::string> texts{first};
  for (std::uint32_t tail = 0; texts.size() < count; ++tail) {
    if (tail == tail0) continue;
    const std::uint64_t mixed = ((before_tail ^ tail) * inverse) ^ state0;
    const std::uint64_t word = shift_mix(mixed * inverse) * inverse;
    std::string text(12, '\0');
    std::memcpy(text.data(), &word, 8);
    for (std::size_t b = 0; b < 4; ++b) text[8 + b] = static_cast<char>(tail >> (8 * b));
    texts.push_back(text);
  }
  return texts;
}

// Texts that all share one standard-library hash (as an input can make them, since that hash has a fixed
// seed) cost the pool and the symbol table no more than any texts do. Work is counted, not timed: for the
// pool, the slots that linear probing passes over in a table of its load (at most half full) under the hash
// it uses; for the name index, the longest bucket of the standard library's table with its hasher. Under
// the library hash the same texts make one cluster of every slot and one bucket of every name, so the counts
// tell a hash that an input can collide from the run's keyed one, which an input would have to be found
// against by brute force on the table bits, knowing the key. The tables themselves must still tell every one
// of the texts apart, and must be placing them by that key.
TEST(KeyedTables, TextsOfOneLibraryHashCostNoMoreThanOthers) {
  fix_hash_key_for_tests(0x0123456789ABCDEFULL);
  constexpr std::size_t kCount = 2000;
  const std::vector<std::string> texts = texts_of_one_library_hash(kCount);
  ASSERT_EQ(std::unordered_set<std::string>(texts.begin(), texts.end()).size(), kCount);

  // Slots passed over while inserting every text into a linear-probing table of 4096 slots.
  const auto probes = [&](auto hash) {
    std::vector<bool> used(4096);
    std::size_t passed = 0;
    for (const std::string& text : texts) {
      std::size_t at = hash(text) & (used.size() - 1);
      for (; used[at]; at = (at + 1) & (used.size() - 1)) ++passed;
      used[at] = true;
    }
    return passed;
  };
  // The longest bucket of a name index over the texts.
  const auto longest_bucket = [&](auto index) {
    for (std::size_t i = 0; i < texts.size(); ++i) index.try_emplace(texts[i], static_cast<std::int32_t>(i));
    std::size_t longest = 0;
    for (std::size_t b = 0; b < index.bucket_count(); ++b) longest = std::max(longest, index.bucket_size(b));
    return longest;
  };
  EXPECT_LT(probes([](std::string_view text) { return keyed_hash32(text); }), 2 * kCount);
  EXPECT_LE(longest_bucket(std::unordered_map<std::string, std::int32_t, keyed_text_hash, std::equal_to<>>()), 12u);
  if constexpr (sizeof(std::size_t) == 8) {
#if defined(__GLIBCXX__)
    // The control: these texts do flood the library hash, as the pool folded it to 32 bits.
    const auto library = [](std::string_view text) {
      const std::size_t h = std::hash<std::string_view>{}(text);
      return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
    };
    EXPECT_EQ(probes(library), kCount * (kCount - 1) / 2);
    EXPECT_EQ(longest_bucket(std::unordered_map<std::string, std::int32_t, std::hash<std::string>>()), kCount);
#endif
  }

  text_pool pool;
  symbol_table symbols;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(pool.intern(texts[i]), i);
    EXPECT_EQ(symbols.append({texts[i], {"X"}}), static_cast<std::int32_t>(i));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(pool.find(texts[i]), i);
    EXPECT_EQ(pool.intern(texts[i]), i);
    EXPECT_EQ(symbols.first_named(texts[i]), static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(pool.size(), kCount);
  EXPECT_EQ(symbols.first_named(std::string(12, 'b')), -1);

  // The pool and the symbol table place texts by the run's key, the one whose hash the counts above are of:
  // under another key they look for the same texts elsewhere and miss them, where a hash without a key
  // would find every one.
  fix_hash_key_for_tests(0xFEDCBA9876543210ULL);
  std::size_t found_in_pool = 0, found_in_symbols = 0;
  for (const std::string& text : texts) {
    found_in_pool += pool.find(text).has_value() ? 1 : 0;
    found_in_symbols += symbols.first_named(text) >= 0 ? 1 : 0;
  }
  EXPECT_LT(found_in_pool, kCount / 10);
  EXPECT_LT(found_in_symbols, kCount / 10);
  fix_hash_key_for_tests(0x0123456789ABCDEFULL);
}
}  // namespace
