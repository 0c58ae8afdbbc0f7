#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

Predikatumszimbolum_tipus symbol(std::string nev, std::vector<std::string> valtozok) { return {std::move(nev), std::move(valtozok)}; }

Relacio_tipus rule(std::int32_t mit, std::vector<std::int32_t> mibol) {
  Relacio_tipus r;
  r.mit = mit;
  r.mibol = std::move(mibol);
  return r;
}

TEST(RuleListing, HeadArrowAndEveryBodyIndexFollowedByABlank) {
  std::string console;
  list_rules({rule(3, {0, 1}), rule(5, {}), rule(0, {2, 2}), rule(12, {10})}, console);
  EXPECT_EQ(console, "Relációk:\r\n3 <- 0 1 \r\n5 <- \r\n0 <- 2 2 \r\n12 <- 10 \r\n");
}

// The result section of `rules` over `facts`, the output declared ASCII where `ascii` says so.
std::string results(const symbol_table& symbols, rule_list rules, const fact_base& facts, bool ascii = false) {
  output_file out = output_file::in_memory();
  if (ascii) out.assume_ascii();
  write_results(symbols, rules, facts, out);
  EXPECT_TRUE(rules.empty());
  EXPECT_TRUE(out.close().is_ok());
  return out.memory();
}

TEST(ResultSection, GroupsByHeadIndexInOrderOfFirstOccurrence) {
  symbol_table symbols;
  symbols.append(symbol("p", {"X", "Y"}));
  symbols.append(symbol("e", {"X", "Y"}));
  symbols.append(symbol("x", {"A"}));
  symbols.append(symbol("y", {"A"}));
  symbols.append(symbol("q", {"X"}));
  fact_base facts;
  add_fact(facts, "p", {"a", "b"});
  add_fact(facts, "e", {"a", "b"});
  add_fact(facts, "q", {"c"});
  add_fact(facts, "p", {"b", "c"});
  const std::string expected = "p(X,Y)\r\na,b\r\nb,c\r\n\r\nq(X)\r\nc\r\n";
  EXPECT_EQ(results(symbols, {rule(0, {1}), rule(0, {2}), rule(4, {3})}, facts), expected);
  EXPECT_EQ(results(symbols, {rule(0, {1}), rule(4, {3}), rule(0, {2})}, facts), expected);
}

TEST(ResultSection, EdgeCases) {
  symbol_table symbols;
  symbols.append(symbol("X<5", {}));         // 0: a comparison atom as a head without arguments
  symbols.append(symbol("r", {"X", "Y"}));   // 1
  symbols.append(symbol("r", {"A"}));        // 2: same name, another head index
  symbols.append(symbol("s", {"X"}));        // 3: no facts
  symbols.append(symbol("t", {"c", "X"}));   // 4: a constant stays in the header
  fact_base facts;
  add_fact(facts, "r", {"1", "2", "3"});
  add_fact(facts, "R", {"9"});
  add_fact(facts, "t", {"k"});
  add_fact(facts, "r", {"4"});
  EXPECT_EQ(results(symbols, {rule(1, {}), rule(2, {}), rule(3, {}), rule(4, {}), rule(0, {})}, facts),
            "r(X,Y)\r\n1,2,3\r\n4\r\n\r\nr(A)\r\n1,2,3\r\n4\r\n\r\ns(X)\r\n\r\nt(c,X)\r\nk\r\n\r\nX<5()\r\n");
  EXPECT_EQ(results(symbols, {rule(3, {})}, facts), "s(X)\r\n");
}

// Which fact each line of the result section shows: one entry per written line, none for headers and the empty
// lines between groups; a fact of a name that two head symbols share is shown in both groups.
TEST(ResultSection, ShownFactPerLine) {
  symbol_table symbols;
  symbols.append(symbol("X<5", {}));
  symbols.append(symbol("r", {"X", "Y"}));
  symbols.append(symbol("r", {"A"}));
  symbols.append(symbol("s", {"X"}));
  symbols.append(symbol("t", {"c", "X"}));
  fact_base facts;
  add_fact(facts, "r", {"1", "2", "3"});
  add_fact(facts, "R", {"9"});
  add_fact(facts, "t", {"k"});
  add_fact(facts, "r", {"4"});
  rule_list rules = {rule(1, {}), rule(2, {}), rule(3, {}), rule(4, {}), rule(0, {})};
  output_file out = output_file::in_memory();
  std::vector<std::uint32_t> shown;
  write_results(symbols, rules, facts, out, &shown);
  ASSERT_TRUE(out.close().is_ok());
  constexpr std::uint32_t none = kShowsNoFact;
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{none, 0, 3, none, none, 0, 3, none, none, none, none, 2, none,
                                               none}));
  std::size_t lines = 0;
  for (std::size_t at = out.memory().find("\r\n"); at != std::string::npos;
       at = out.memory().find("\r\n", at + 2)) {
    ++lines;
  }
  // The header without arguments ends its line as well.
  EXPECT_EQ(lines, shown.size());
}

// Lines are written straight into the buffer when the text is declared ASCII; a line longer than the
// buffer, and lines that fill it across a flush, come out as the general writer writes them.
TEST(ResultSection, AsciiLinesMatchTheGeneralWriter) {
  symbol_table symbols;
  symbols.append(symbol("r", {"X", "Y"}));
  fact_base facts;
  const std::string longer_than_the_buffer(3 << 20, 'x');
  for (int i = 0; i < 100000; ++i) add_fact(facts, "r", {"a" + std::to_string(i), "b"});
  add_fact(facts, "r", {longer_than_the_buffer, "c"});
  add_fact(facts, "r", {"d", "e"});
  const std::string general = results(symbols, {rule(0, {})}, facts);
  EXPECT_EQ(general.substr(general.size() - 7), "\r\nd,e\r\n");
  EXPECT_NE(general.find(longer_than_the_buffer + ",c\r\n"), std::string::npos);
  EXPECT_EQ(results(symbols, {rule(0, {})}, facts, true), general);
}

// Facts of split lines are written as their lines' text, as the same facts with values of their own are.
TEST(ResultSection, SplitLinesMatchTheirValues) {
  symbol_table symbols;
  symbols.append(symbol("p", {"X"}));
  fact_base split, copied;
  read_adopted("\np(x)\na,bc\nxyz\nq,,r\n1,2,3,\n" + std::string(300, 'x') + ",k\r\n", split);
  copy_facts(split, copied);
  const auto written = [&](const fact_base& facts, bool ascii) { return results(symbols, {rule(0, {})}, facts, ascii); };
  EXPECT_EQ(written(split, true), "p(X)\r\na,bc\r\nxyz\r\nq,,r\r\n1,2,3\r\n" + std::string(300, 'x') + ",k\r\n");
  EXPECT_EQ(written(split, true), written(copied, true));
  EXPECT_EQ(written(split, false), written(copied, false));
  // Beyond ASCII, each code point becomes "?" in the line as in the values.
  fact_base split_utf8, copied_utf8;
  read_adopted("\np(x)\n\xC3\xA9,b\xC3\xBC\n\xE2\x82\xAC\n", split_utf8);
  copy_facts(split_utf8, copied_utf8);
  EXPECT_EQ(written(split_utf8, false), "p(X)\r\n?,b?\r\n?\r\n");
  EXPECT_EQ(written(split_utf8, false), written(copied_utf8, false));
}

}  // namespace
