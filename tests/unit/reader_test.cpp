#include "reader/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct read_result {
  symbol_table symbols;
  rule_list rules;
  fact_base facts;
  status outcome = status::ok();
  std::string echo;
};

void read_input(const std::string& text, read_result& result) {
  line_source in(text);
  output_file out = output_file::in_memory();
  result.outcome = read_rule_section(in, out, result.symbols, result.rules);
  if (result.outcome.is_ok()) result.outcome = read_fact_section(in, out, result.facts);
  (void)out.close();
  result.echo = out.memory();
}

// "name(a,b)" for a relation atom, the bare text for a comparison atom.
std::string symbol_text(const Predikatumszimbolum_tipus& symbol) {
  if (symbol.valtozok.empty()) return symbol.nev + " (comparison)";
  std::string text = symbol.nev + "(";
  for (std::size_t i = 0; i < symbol.valtozok.size(); ++i) text += (i ? "," : "") + symbol.valtozok[i];
  return text + ")";
}

std::vector<std::string> symbol_texts(const symbol_table& symbols) {
  std::vector<std::string> texts;
  for (std::int32_t i = 0; i < symbols.size(); ++i) texts.push_back(symbol_text(symbols[i]));
  return texts;
}

// "head <- body..." per rule.
std::vector<std::string> rule_texts(const rule_list& rules) {
  std::vector<std::string> texts;
  for (const Relacio_tipus& rule : rules) {
    std::string text = std::to_string(rule.mit) + " <-";
    for (const std::int32_t index : rule.mibol) text += " " + std::to_string(index);
    texts.push_back(text);
  }
  return texts;
}

TEST(RuleSection, FiveLineExample) {
  read_result r;
  read_input(
      "anc(X,Z)<-par(X,Y),anc2(Y,Z),X<5\n"
      "anc(X,Z)<-par(X,Y),par(Y,Z),X<5\n"
      "anc(A,B)<-par(A,B)\n"
      "par(Y,Z)<-e(Y,Z)\n"
      "\n",
      r);
  ASSERT_TRUE(r.outcome.is_ok());
  EXPECT_EQ(symbol_texts(r.symbols),
            (std::vector<std::string>{"anc(X,Z)", "par(X,Y)", "anc2(Y,Z)", "X<5 (comparison)", "par(Y,Z)",
                                      "X<5 (comparison)", "anc(A,B)", "par(A,B)", "par(Y,Z)", "e(Y,Z)"}));
  EXPECT_EQ(rule_texts(r.rules), (std::vector<std::string>{"0 <- 1 2 3", "0 <- 1 4 5", "6 <- 7", "8 <- 9"}));
  EXPECT_EQ(r.echo,
            "anc(X,Z)<-par(X,Y),anc2(Y,Z),X<5\r\nanc(X,Z)<-par(X,Y),par(Y,Z),X<5\r\nanc(A,B)<-par(A,B)\r\n"
            "par(Y,Z)<-e(Y,Z)\r\n\r\n");
}

TEST(RuleSection, ItemsOfOneLine) {
  const struct {
    std::string line;
    std::vector<std::string> symbols;
    std::string rule;
  } cases[] = {
      {"p(X)<-q()", {"p(X)", "q()"}, "0 <- 1"},
      {"p(X)<-q(,X)", {"p(X)", "q(,X)"}, "0 <- 1"},
      {"p(X)<-q( X ,Y)", {"p(X)", "q( X ,Y)"}, "0 <- 1"},
      {"r(X)<-p(X)q(Y)", {"r(X)", "p(X)", "q(Y)"}, "0 <- 1 2"},
      {"r(X)<-p(X),,q(Y)", {"r(X)", "p(X)", ",q(Y)"}, "0 <- 1 2"},
      {"r(X)<-p(X), q(Y)", {"r(X)", "p(X)", " q(Y)"}, "0 <- 1 2"},
      {"p(X) <- q(X)", {"p(X)", " <- q(X)"}, "0 <- 0 1"},
      {"r(X)<-p(X),", {"r(X)", "p(X)"}, "0 <- 1"},
      {"a(X)<-b(X)<-c(X)", {"a(X)", "b(X)", "c(X)"}, "1 <- 2"},
      {"b(X),a(X)<-c(X)", {"b(X)", "a(X)", "c(X)"}, "1 <- 0 2"},
      {"p(X)<-", {"p(X)"}, "0 <-"},
      {"r(X)<-q(f(X),Y)", {"r(X)", "q(f(X)", "Y) (comparison)"}, "0 <- 1 2"},
      {"r(X)<-Par(X,Y)", {"r(X)", "Par(X (comparison)", "Y) (comparison)"}, "0 <- 1 2"},
      {"r(X)<-p(X),Xa<(b),q(X)", {"r(X)", "p(X)", "Xa<(b) (comparison)", "q(X)"}, "0 <- 1 2 3"},
      {"r(X)<-\xC3\x89(X)", {"r(X)", "\xC3\x89(X) (comparison)"}, "0 <- 1"},  // a non-ASCII upper-case letter
      {"r(X)<-\xC3\xA9(X)", {"r(X)", "\xC3\xA9(X)"}, "0 <- 1"},
      {"r(X)<-p(X)<-", {"r(X)", "p(X)"}, "1 <-"},
      {"p(X)<-p(X)", {"p(X)"}, "0 <- 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    read_result r;
    read_input(c.line + "\n\n", r);
    ASSERT_TRUE(r.outcome.is_ok()) << static_cast<int>(r.outcome.kind());
    EXPECT_EQ(symbol_texts(r.symbols), c.symbols);
    EXPECT_EQ(rule_texts(r.rules), std::vector<std::string>{c.rule});
  }
}

TEST(RuleSection, OnlyTheFirstSymbolOfANameIsCompared) {
  symbol_table symbols;
  const std::vector<std::string_view> xy{"X", "Y"}, yz{"Y", "Z"};
  EXPECT_EQ(find_or_add_symbol(symbols, "par", xy), 0);
  EXPECT_EQ(find_or_add_symbol(symbols, "par", yz), 1);
  EXPECT_EQ(find_or_add_symbol(symbols, "par", yz), 2);  // equal to 1, but 1 is not the first par
  EXPECT_EQ(find_or_add_symbol(symbols, "par", xy), 0);
  EXPECT_EQ(find_or_add_symbol(symbols, "par ", xy), 3);
  EXPECT_EQ(find_or_add_symbol(symbols, "par", std::vector<std::string_view>{"X"}), 4);
}

TEST(RuleSection, TheFirstLessThanDecidesWhereTheSectionEnds) {
  const struct {
    std::string input;
    std::size_t rules;
  } cases[] = {
      {"", 0},
      {"\np(X)<-q(X)\n", 0},
      {"p(X)<-q(X)\nX<5,q(X)<-p(X)\n", 1},
      {"p(X)<-q(X)\nno rule here\n", 1},
      {"p(X)<-q(X)\np(X)<\n", 1},
      {"p(X)<-q(X)\nq(X)<-p(X)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    read_result r;
    read_input(c.input, r);
    ASSERT_TRUE(r.outcome.is_ok());
    EXPECT_EQ(r.rules.size(), c.rules);
  }
}

// Symbol indices are 32-bit; a table that cannot take another symbol ends the run instead of wrapping.
TEST(RuleSection, AFullSymbolTableIsACountLimit) {
  for (const std::string line : {"p(X)<-q(X),r(X),s(X)", "p(X)<-q(X),X<1,X<2"}) {
    SCOPED_TRACE(line);
    symbol_table symbols(3);
    rule_list rules;
    line_source in(line + "\n\n");
    output_file out = output_file::in_memory();
    const status s = read_rule_section(in, out, symbols, rules);
    EXPECT_EQ(s.kind(), failure::too_many);
    EXPECT_EQ(s.limit(), count_limit::symbols);
    EXPECT_EQ(symbols.size(), 3);
  }
}

TEST(RuleSection, MalformedLinesAreEchoedThenReported) {
  const struct {
    std::string input;
    std::uint64_t line;
    input_problem problem;
    std::string text;
  } cases[] = {
      {"p(X)<-q\n", 1, input_problem::item_without_open, "q"},
      {"p(X)<-q(X) \n", 1, input_problem::item_without_open, " "},  // a blank after the last atom begins an item
      {"a(X)<-b(X)\np(X)<-q(X\n", 2, input_problem::atom_without_close, "q(X"},
      {"p(X)<-q(X)<\n", 1, input_problem::item_without_open, "<"},  // a "<" that is not "<-" begins an item
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    read_result r;
    read_input(c.input, r);
    EXPECT_EQ(r.outcome.kind(), failure::bad_input);
    EXPECT_EQ(r.outcome.line(), c.line);
    EXPECT_EQ(r.outcome.problem(), c.problem);
    EXPECT_EQ(r.outcome.text(), c.text);
    std::string echo = c.input;
    for (std::size_t at = echo.find('\n'); at != std::string::npos; at = echo.find('\n', at + 2)) echo.insert(at, "\r");
    EXPECT_EQ(r.echo, echo);
  }
}

// The rule section as the page is shown it: each symbol's texts (name, then arguments, "|" between), each
// rule as "head: items" with "^" after an item that "<-" follows, the separator line and where reading
// stopped.
struct reading_case {
  std::string input;
  std::vector<std::string> symbols, rules;
  std::uint64_t separator_line, stopped_line;
};

void expect_reading(const reading_case& c) {
  SCOPED_TRACE(c.input);
  symbol_table symbols;
  rule_list rules;
  fact_base facts;
  rule_reading reading;
  output_file out = output_file::in_memory();
  (void)::read_input(c.input, out, symbols, rules, facts, nullptr, &reading);
  EXPECT_TRUE(reading.begun);
  const auto text = [&](std::uint32_t t) {
    return reading.text_bytes.substr(reading.text_from[t], reading.text_from[t + 1] - reading.text_from[t]);
  };
  std::vector<std::string> read_symbols;
  for (std::size_t s = 0; s + 1 < reading.symbol_texts_from.size(); ++s) {
    std::string texts;
    for (std::uint32_t t = reading.symbol_texts_from[s]; t < reading.symbol_texts_from[s + 1]; ++t) {
      texts += (t == reading.symbol_texts_from[s] ? "" : "|") + text(t);
    }
    read_symbols.push_back(texts);
  }
  EXPECT_EQ(read_symbols, c.symbols);
  EXPECT_EQ(read_symbols.size(), static_cast<std::size_t>(symbols.size()));  // as the table holds them
  std::vector<std::string> read_rules;
  ASSERT_EQ(reading.items_from.size(), reading.heads.size() + 1);
  for (std::size_t r = 0; r < reading.heads.size(); ++r) {
    std::string items = std::to_string(reading.heads[r]) + ":";
    for (std::uint32_t i = reading.items_from[r]; i < reading.items_from[r + 1]; ++i) {
      items += " " + std::to_string(reading.items[i]) + (reading.before_arrow[i] != 0 ? "^" : "");
    }
    read_rules.push_back(items);
  }
  EXPECT_EQ(read_rules, c.rules);
  EXPECT_EQ(reading.items.size(), reading.before_arrow.size());
  EXPECT_EQ(reading.separator_line, c.separator_line);
  EXPECT_EQ(reading.stopped_line, c.stopped_line);
}

TEST(RuleSection, TheReadingShownBesideTheConsole) {
  using namespace std::string_literals;
  const reading_case cases[] = {
      // Every item in written order, the dropped head too; the same symbol by the same index.
      {"a(X)<-b(X)<-c(X),X<1\nd(Y)<-a(X)\n\nq(A)\n1\n",
       {"a|X", "b|X", "c|X", "X<1", "d|Y"},
       {"1: 0^ 1^ 2 3", "4: 4^ 0"},
       3,
       0},
      // A line without a head; an empty argument is an argument, a comparison has none.
      {"p(X) <- q()\n---\n", {"p|X", " <- q|"}, {"0: 0 1"}, 2, 0},
      // A malformed line ends the reading there: the rules before it, the symbols it added.
      {"p(X)<-q(X)\nr(X)<-s(X),t\n\nq(A)\n1\n", {"p|X", "q|X", "r|X", "s|X"}, {"0: 0^ 1"}, 0, 2},
      // So does a header line without "(", after the whole rule section.
      {"p(X)<-q(X)\nq(A)\n1\n", {"p|X", "q|X"}, {"0: 0^ 1"}, 2, 3},
      // The input ends within the rule section.
      {"p(X)<-q(X)", {"p|X", "q|X"}, {"0: 0^ 1"}, 0, 0},
      // Any byte survives in the texts.
      {"p\0\xff(X)<-q(\x80,\x01)\n"s, {"p\0\xff|X"s, "q|\x80|\x01"}, {"0: 0^ 1"}, 0, 0},
  };
  for (const reading_case& c : cases) expect_reading(c);
}

TEST(FactSection, BlockExample) {
  read_result r;
  const std::string fact_lines = "par(x,y)\nann,bob\nbob,cy,\n\n\ne(x)\n1\na, b\n,dora\na,,b\na,b,,\n";
  read_input("\n" + fact_lines, r);
  ASSERT_TRUE(r.outcome.is_ok());
  EXPECT_EQ(fact_texts(r.facts), (std::vector<std::string>{"par(ann,bob)", "par(bob,cy)", "e(1)", "e(a, b)",
                                                           "e(,dora)", "e(a,,b)", "e(a,b,,)"}));
  EXPECT_EQ(r.echo, "\r\npar(x,y)\r\nann,bob\r\nbob,cy,\r\n\r\n\r\ne(x)\r\n1\r\na, b\r\n,dora\r\na,,b\r\na,b,,\r\n");
  // Values are split exactly: "a,,b" is [a] [,b], "a,b,," is [a] [b] [,].
  ASSERT_EQ(r.facts.valtozok(5).size(), 2u);
  EXPECT_EQ(r.facts.text(r.facts.valtozok(5)[1]), ",b");
  ASSERT_EQ(r.facts.valtozok(6).size(), 3u);
  EXPECT_EQ(r.facts.text(r.facts.valtozok(6)[2]), ",");
}

// Where the lines went: each input fact's line, and the echo's length, counted in the echo itself (an input
// without a separator line still gets its empty line).
TEST(FactSection, InputLinesOfFactsAndTheEchoLength) {
  const struct {
    std::string text;
    std::vector<std::uint32_t> fact_lines;
  } cases[] = {
      {"r(X)<-p(X)\n\np(A)\na\nb\n\nq(A)\nc\n", {4, 5, 8}},
      {"r(X)<-p(X)\n", {}},
      {"r(X)<-p(X)\nq(X)<-p(X)", {}},
      {"r(X)<-p(X)\n\np(A)\na\n\n\n", {4}},
      {"r(X)<-p(X)\r\rp(A)\ra\r\nb", {4, 5}},
      {"\np(A)\n\n\nq(A)\nx,y\n", {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    output_file out = output_file::in_memory();
    symbol_table symbols;
    rule_list rules;
    fact_base facts;
    input_lines lines;
    ASSERT_TRUE(::read_input(c.text, out, symbols, rules, facts, &lines).is_ok());
    ASSERT_TRUE(out.close().is_ok());
    EXPECT_EQ(lines.of_facts, c.fact_lines);
    EXPECT_EQ(facts.size(), c.fact_lines.size());
    std::uint64_t echoed = 0;
    for (std::size_t at = out.memory().find("\r\n"); at != std::string::npos;
         at = out.memory().find("\r\n", at + 2)) {
      ++echoed;
    }
    EXPECT_EQ(lines.echoed, echoed);
  }
}

// Facts read from the adopted text are the facts that a copy of it gives, marked as split lines, and each
// value but the last of such a fact ends where the next begins; facts added otherwise, even of the same name and shape, are not marked, and copies of
// marked facts are.
TEST(FactSection, ValuesOfALineEndWhereTheNextBegins) {
  const std::string text = "\npar(x,y)\nann,bob\nbob,cy,\n\ne(x)\n1\na, b\n,dora\na,,b\na,b,,\r\n\nf(x)\r\nx,yz\r";
  fact_base facts;
  read_adopted(text, facts);
  ASSERT_EQ(facts.size(), 8u);
  // The same facts as a copy of the text gives, whose values are kept one by one.
  read_result copied;
  read_input(text, copied);
  EXPECT_EQ(fact_texts(facts), fact_texts(copied.facts));
  const auto last = facts.valtozok(7);
  ASSERT_EQ(last.size(), 2u);
  const std::vector<text_ref> reversed{last[1], last[0]};
  facts.add(facts.nev(7), reversed);
  facts.add_copies(facts.nev(0), 0, 2);
  std::vector<bool> split(facts.size(), false);
  facts.for_each_stretch(0, facts.size(), [&](const fact_base::value_run& run, std::size_t first, std::size_t count) {
    for (std::size_t fact = first; fact < first + count; ++fact) {
      split[fact] = run.values_form_lines();
      // Each value's text, however it is found, is the text of its reference; a line's text is the values
      // joined by ",".
      std::string joined;
      for (std::size_t k = 0; k < run.arity; ++k) {
        EXPECT_EQ(run.text(fact, k), facts.text(run.values(fact)[k]));
        joined += (k == 0 ? "" : ",") + std::string(run.text(fact, k));
      }
      const std::optional<std::string_view> line = run.joined_line(fact);
      EXPECT_EQ(line.has_value(), run.values_form_lines());
      if (line) {
        EXPECT_EQ(*line, joined);
      }
    }
  });
  EXPECT_EQ(split, (std::vector<bool>{true, true, true, true, true, true, true, true, false, true, true}));
  EXPECT_EQ(fact_texts(facts).back(), "par(bob,cy)");
}

TEST(FactSection, HeaderExpectedAfterEveryEmptyLine) {
  read_result r;
  // The separator line is a header line that is lost; "a,b" becomes the first header; a line of blanks in a
  // block is a one-value fact; a rule line after the separator is a header line.
  read_input("p(X)<-q(X)\nq(X)\na,b(\n1\n   \n\nr(X)<-s(X)\n2\n(\n\n(\n3\n", r);
  ASSERT_TRUE(r.outcome.is_ok());
  EXPECT_EQ(fact_texts(r.facts), (std::vector<std::string>{"a,b(1)", "a,b(   )", "r(2)", "r(()", "(3)"}));
}

// A fact that the fact base refuses ends the reading at its line, which is echoed, with the refusal: both where
// the reading adds its facts in line and where it lists their lines too.
TEST(FactSection, AFactPastTheLimitEndsTheReadingAtItsLine) {
  const std::string input = "r(X)<-p(X)\n\np(A)\n1\n2\n\nq(A)\n3\n4\n5\n";
  for (const bool listing_lines : {false, true}) {
    SCOPED_TRACE(listing_lines ? "listing lines" : "in line");
    output_file out = output_file::in_memory();
    symbol_table symbols;
    rule_list rules;
    fact_base facts;
    input_lines lines;
    status outcome = status::ok();
    {
      const lowered_fact_limit limit(3);
      outcome = read_input(input, out, symbols, rules, facts, listing_lines ? &lines : nullptr);
    }
    EXPECT_EQ(outcome.kind(), failure::out_of_memory);
    (void)out.close();
    EXPECT_EQ(out.memory(), "r(X)<-p(X)\r\n\r\np(A)\r\n1\r\n2\r\n\r\nq(A)\r\n3\r\n4\r\n");
    EXPECT_EQ(fact_texts(facts), (std::vector<std::string>{"p(1)", "p(2)", "q(3)"}));
    if (listing_lines) {
      EXPECT_EQ(lines.of_facts, (std::vector<std::uint32_t>{4, 5, 8}));
    }
  }
}

TEST(FactSection, HeaderWithoutParenthesisIsMalformed) {
  read_result r;
  read_input("\np(x)\n1\n\n   \n2\n", r);
  EXPECT_EQ(r.outcome.kind(), failure::bad_input);
  EXPECT_EQ(r.outcome.line(), 5u);
  EXPECT_EQ(r.echo, "\r\np(x)\r\n1\r\n\r\n   \r\n");
}

}  // namespace
