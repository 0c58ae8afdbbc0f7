#include "driver/records.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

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
    for (const std::string& value : values) refs.push_back(facts.values().keep(value));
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

  facts.clear();
  EXPECT_TRUE(facts.empty());
  facts.add(q, std::vector<text_ref>{facts.values().keep("again")});
  EXPECT_EQ(describe_fact(facts, 0), "q(again)");
}

// Facts added many at a time, or as copies of earlier facts, are the facts that adding them one by one
// gives, across blocks of the value column and changes of name and number of values; facts added after
// copies of the same name and shape stay their own; and the stretches cover them all in order.
TEST(FactBase, AddingInBulkEqualsAddingOneByOne) {
  fact_base one_by_one, many;
  std::vector<text_ref> texts;
  for (const char* text : {"a", "b", "c"}) {
    texts.push_back(one_by_one.values().keep(text));
    ASSERT_EQ(many.values().keep(text).bits, texts.back().bits);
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
      many.add_many(batch.nev, batch.arity, batch.count, [&](std::size_t f, text_ref* values) {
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
    ASSERT_EQ(describe_fact(many, fact), describe_fact(one_by_one, fact));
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
  many.for_each_stretch(0, many.size(), [&](std::uint32_t nev, std::size_t arity, std::size_t first, std::size_t count,
                                            std::span<const text_ref> values, bool split_lines) {
    EXPECT_FALSE(split_lines);
    EXPECT_EQ(first, next);
    ASSERT_EQ(values.size(), count * arity);
    for (std::size_t f = 0; f < count; ++f) {
      EXPECT_EQ(many.nev(first + f), nev);
      const auto expected = one_by_one.valtozok(first + f);
      ASSERT_EQ(expected.size(), arity);
      for (std::size_t k = 0; k < arity; ++k) EXPECT_EQ(values[f * arity + k].bits, expected[k].bits);
    }
    next += count;
  });
  EXPECT_EQ(next, many.size());
}

// A lowered fact limit holds on every way in, one by one, many at a time and as copies: the facts up to it
// are added, the next fails as a full memory does, and the limit is told reached. Restored, it holds no more.
TEST(FactBase, ALoweredFactLimitHoldsOnEveryWayIn) {
  const struct {
    const char* way;
    void (*add)(fact_base&, std::uint32_t nev, text_ref value, std::size_t count);
  } ways[] = {
      {"one by one",
       [](fact_base& facts, std::uint32_t nev, text_ref value, std::size_t count) {
         for (std::size_t f = 0; f < count; ++f) facts.add(nev, std::vector<text_ref>{value});
       }},
      {"many at a time",
       [](fact_base& facts, std::uint32_t nev, text_ref value, std::size_t count) {
         facts.add_many(nev, 1, count, [&](std::size_t, text_ref* values) { values[0] = value; });
       }},
      {"as copies",
       [](fact_base& facts, std::uint32_t nev, text_ref, std::size_t count) { facts.add_copies(nev, 0, count); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    fact_base facts;
    const std::uint32_t p = facts.interned().intern("p"), q = facts.interned().intern("q");
    const text_ref value = facts.values().keep("v");
    facts.add_many(p, 1, 2000, [&](std::size_t, text_ref* values) { values[0] = value; });
    fact_base::set_fact_limit_for_tests(3000);
    EXPECT_FALSE(fact_base::fact_limit_reached());
    way.add(facts, q, value, 1000);
    EXPECT_EQ(facts.size(), 3000u);
    EXPECT_FALSE(fact_base::fact_limit_reached());
    EXPECT_THROW(way.add(facts, q, value, 1), std::bad_alloc);
    EXPECT_TRUE(fact_base::fact_limit_reached());
    EXPECT_EQ(facts.size(), 3000u);
    fact_base::set_fact_limit_for_tests(0);
    EXPECT_FALSE(fact_base::fact_limit_reached());
    way.add(facts, q, value, 1000);
    EXPECT_EQ(facts.size(), 4000u);
    EXPECT_EQ(describe_fact(facts, 3999), "q(v)");
  }
}

}  // namespace
