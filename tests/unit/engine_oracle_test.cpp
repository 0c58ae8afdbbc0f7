// The engine against a literal model of evaluation (literal_engine.h) that rewrites fact records in place
// and rebuilds the fact base after every join: documented cases first, then many random programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/files/output_file.h"
#include "engine/engine.h"
#include "engine/candidates.h"
#include "engine/join.h"
#include "engine/rule_context.h"
#include "literal_engine.h"
#include "reader/reader.h"
#include "snapshot/snapshot.h"
#include "test_support.h"

// The shipped examples, by file name (tests/unit/oracle_examples.cpp.in).
extern const std::map<std::string, std::string> oracle_examples;

namespace {

struct program {
  symbol_table symbols;
  rule_list rules;
  fact_base facts;
};

// Reads `text` as the program reads its decoded input: the fact base adopts the text, and the values of each
// fact line stay where they stand in it, split in place. False when a reader rejects it.
bool read_program(const std::string& text, program& p) {
  output_file out = output_file::in_memory();
  if (!read_input(text, out, p.symbols, p.rules, p.facts).is_ok()) return false;
  (void)out.close();
  return true;
}

std::string fact_text(std::string_view nev, const std::vector<std::string>& valtozok) {
  std::string text = std::string(nev) + "(";
  for (std::size_t i = 0; i < valtozok.size(); ++i) text += (i ? "," : "") + valtozok[i];
  return text + ")";
}

// Facts from position `from` on, each as its name followed by its values.
using fact_rows = std::vector<std::vector<std::string>>;

fact_rows rows_of(const fact_base& facts, std::size_t from = 0) {
  fact_rows rows;
  for (std::size_t i = from; i < facts.size(); ++i) {
    std::vector<std::string> row{std::string(facts.interned().text(facts.nev(i)))};
    for (const text_ref value : facts.valtozok(i)) row.emplace_back(facts.text(value));
    rows.push_back(std::move(row));
  }
  return rows;
}

fact_rows rows_of(const literal::record_list& facts, std::size_t from = 0) {
  fact_rows rows;
  for (std::size_t i = from; i < facts.size(); ++i) {
    std::vector<std::string> row{facts[i]->nev};
    row.insert(row.end(), facts[i]->valtozok.begin(), facts[i]->valtozok.end());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> texts_of(const fact_rows& rows) {
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(fact_text(row[0], {row.begin() + 1, row.end()}));
  return texts;
}

literal::record_list records_of(const fact_base& facts) {
  literal::record_list records;
  for (const auto& row : rows_of(facts)) {
    auto record = std::make_shared<Predikatumszimbolum_tipus>();
    record->nev = row[0];
    record->valtozok.assign(row.begin() + 1, row.end());
    records.push_back(std::move(record));
  }
  return records;
}

// How an evaluation ended, in the terms both sides share. `line` is the failing rule's line for bad_input;
// `derived` holds the facts after the input's, except after bad_input, where the fact base is not compared.
struct run_result {
  failure kind = failure::none;
  std::uint64_t line = 0;
  fact_rows derived;
  bool operator==(const run_result&) const = default;
};

std::string ending_of(const run_result& r) {
  switch (r.kind) {
    case failure::none:
      return "finished";
    case failure::bad_input:
      return "bad input at rule line " + std::to_string(r.line);
    case failure::rules_wait:
      return "rules wait";
    default:
      return "failure " + std::to_string(static_cast<int>(r.kind));
  }
}

std::ostream& operator<<(std::ostream& out, const run_result& r) {
  out << ending_of(r);
  for (const std::string& text : texts_of(r.derived)) out << " " << text;
  return out;
}

// Needs a working directory of its own: the engine writes the fact snapshot there.
run_result run_engine(program& p, const collator& collation) {
  const std::size_t input_facts = p.facts.size();
  rule_list rules = p.rules;
  fact_snapshot snapshot;
  const status s = evaluate_rules(p.symbols, rules, p.facts, collation, snapshot);
  (void)snapshot.close();
  run_result r{s.kind(), s.kind() == failure::bad_input ? s.line() : 0, {}};
  if (s.kind() != failure::bad_input) r.derived = rows_of(p.facts, input_facts);
  return r;
}

run_result run_literal(const program& p, const collator& collation) {
  literal::record_list facts = records_of(p.facts);
  const literal::outcome o = literal::evaluate_rules(p.symbols, p.rules, facts, collation);
  switch (o.how) {
    case literal::outcome::end::bad_input:
      return {failure::bad_input, static_cast<std::uint64_t>(o.rule) + 1, {}};
    case literal::outcome::end::rules_wait:
      return {failure::rules_wait, 0, rows_of(facts, p.facts.size())};
    case literal::outcome::end::finished:
      break;
  }
  return {failure::none, 0, rows_of(facts, p.facts.size())};
}

collator byte_order_collation() {
  std::optional<collator> c = collator::named("C.UTF-8");
  if (!c) c = collator::named("C");
  return *c;
}

class EngineAgainstLiteral : public testing::Test {
 protected:
  // Runs both on `text` and checks that each gives `expected`.
  void expect_both(const std::string& text, const run_result& expected) {
    SCOPED_TRACE(text);
    program for_literal, for_engine;
    ASSERT_TRUE(read_program(text, for_literal));
    ASSERT_TRUE(read_program(text, for_engine));
    EXPECT_EQ(run_literal(for_literal, collation_), expected) << "literal model";
    EXPECT_EQ(run_engine(for_engine, collation_), expected) << "engine";
  }

  // Runs both on `text`, which must finish and derive more than `more_than` facts, and compares them.
  void expect_engine_as_literal(const std::string& text, std::size_t more_than) {
    program for_literal, for_engine;
    ASSERT_TRUE(read_program(text, for_literal));
    ASSERT_TRUE(read_program(text, for_engine));
    const run_result expected = run_literal(for_literal, collation_);
    EXPECT_EQ(expected.kind, failure::none);
    EXPECT_GT(expected.derived.size(), more_than);
    EXPECT_EQ(run_engine(for_engine, collation_), expected);
  }

  static fact_rows rows(std::initializer_list<std::initializer_list<const char*>> facts) {
    fact_rows result;
    for (const auto& fact : facts) result.emplace_back(fact.begin(), fact.end());
    return result;
  }

  scratch_directory directory_;
  collator collation_ = byte_order_collation();
};

const char* const kChainFacts = "p(x)\n1,2\n3,4\n\nq(x)\n2,7\n2,8\n4,9\n";

TEST_F(EngineAgainstLiteral, JoinAndFilterCases) {
  const struct {
    std::string input;
    fact_rows derived;
  } cases[] = {
      // A partial result that matches several facts gives one result per fact, ordered by fact.
      {std::string("r(X,Z)<-p(X,Y),q(Y,Z)\n\n") + kChainFacts,
       rows({{"r", "1", "7"}, {"r", "1", "8"}, {"r", "3", "9"}})},
      {std::string("r(X,Z,W)<-p(X,Y),q(Y,Z),W=0\n\n") + kChainFacts,
       rows({{"r", "1", "7", "0"}, {"r", "1", "8", "0"}, {"r", "3", "9", "0"}})},
      // One fact matched by two partial results gives a result for each; deriving the first must leave the
      // fact's values readable for the second.
      {"t(W)<-p(X),r(X,W)\n\np(x)\n5\n5\n\nr(x)\n5,1\n", rows({{"t", "1"}, {"t", "1"}})},
      {"r(X,V)<-p(X,Y),q(Y,Z),t(Y,U),s(U,V)\n\np(x)\n1,2\n3,4\n\nq(x)\n2,7\n2,8\n4,9\n\nt(x)\n2,5\n4,6\n\n"
       "s(x)\n5,a\n6,b\n",
       rows({{"r", "1", "a"}, {"r", "1", "a"}, {"r", "3", "b"}})},
      // Equality comparisons on a head variable become bindings, also a second time.
      {"r(X,Y)<-p(X),Y=5\n\np(x)\n1\n2\n", rows({{"r", "1", "5"}, {"r", "2", "5"}})},
      {"r(X,Y)<-p(X,Y),Y=5\n\np(x)\n1,5\n2,6\n", rows({{"r", "1", "5", "5"}})},
      {"r(X)<-X=5,p(X)\n\np(x)\n5\n6\n", rows({{"r", "5"}})},  // before any relation atom: filters only
      {"r(X,Y)<-p(X),Y<5\n\np(x)\n1\n", rows({{"r", "1"}})},
      // Fresh starts, and no cross product.
      {"r(X,Z)<-p(X,Y),q(Y,Z)\n\nq(x)\n2,7\n4,9\n", rows({{"r", "7"}, {"r", "9"}})},
      {"r(X,Y)<-p(X),q(Y)\n\np(x)\n1\n2\n\nq(x)\n3\n", {}},
      {"r(X,Z)<-p(X,Y),p(Y,Z)\n\np(x)\n1,2\n2,3\n", {}},
      {"r(X,Z)<-p(X,Y),p(Y,Z),q(Z)\n\np(x)\n1,2\n2,3\n\nq(x)\n5\n", rows({{"r", "5"}})},
      // Only the shared variable is tested; values follow the bindings, not the head.
      {"r(X,Y)<-p(X,Y),q(X,Y)\n\np(x)\n1,2\n\nq(x)\n1,3\n", rows({{"r", "1", "2", "3"}})},
      {"r(Y,X)<-p(X,Y)\n\np(x)\n1,2\n", rows({{"r", "1", "2"}})},
      {"r(X,X)<-p(X)\n\np(x)\n1\n", rows({{"r", "1", "1"}})},
      {"r(X,W)<-p(X)\n\np(x)\n1\n", rows({{"r", "1"}})},
      {"(X)<-p(X)\n\np(x)\n1\n", {}},
      {"r(X)<-\n\np(x)\n1\n", {}},
      {"r(X)<-p(X)\n\nr(x)\n1\n\np(x)\n1\n", rows({{"r", "1"}})},  // a duplicate is appended all the same
      // Facts longer than the atom: ignored at extension, kept without "=" at seeding.
      {"r(X,Z)<-p(X,Y),q(Y,Z)\n\np(x)\n1,2\n\nq(x)\n2,7,9\n", rows({{"r", "1", "7"}})},
      {"r(X,Z)<-p(X),q(X,Z)\n\np(x)\n1,9\n\nq(x)\n1,7\n", rows({{"r", "1", "7"}})},
      // Partial results of two shapes meet the last atom: each derives by its own bindings.
      {"r(X,k,Z)<-p(X,Y),q(Y,Z)\n\np(x)\n1,2\n3,4,k=5\n\nq(x)\n2,7\n4,9\n2,8\n",
       rows({{"r", "1", "7"}, {"r", "3", "5", "9"}, {"r", "1", "8"}})},
      // Partial results of unequal length: the entry at the shared position is missing, holds no "=", or
      // names another variable (then that variable decides which arguments are skipped).
      {"r(W,Z)<-p(W),q(W,Y),s(Y,Z)\n\np(x)\n1,9\n2\n\nq(x)\n1,5\n2,6\n\ns(x)\n5,x\n6,y\n",
       rows({{"r", "1", "x"}})},
      {"r(W,Z)<-p(W),q(W,Y),s(Y,Z)\n\np(x)\n1\n2,9\n\nq(x)\n1,5\n2,6\n\ns(x)\n5,x\n9,z\n",
       rows({{"r", "1", "x"}})},
      {"r(W,Z)<-p(W),q(W,Y),s(Y,Z)\n\np(x)\n1\n2,k=9\n\nq(x)\n1,5\n2,6\n\ns(x)\n5,x\n9,z\n",
       rows({{"r", "1", "x"}, {"r", "2", "z"}})},
      // Kept partial results that change shape midway (a fact with a further value, whose binding then
      // stands at the shared position), and seeded ones that an equality comparison lengthens before the
      // next atom.
      {"r(X,W)<-p(X,Y),q(Y,Z),s(Z,W)\n\np(x)\n1,2\n3,4,k=5\n1,4\n\nq(x)\n2,7\n4,8\n\ns(x)\n7,a\n8,b\n",
       rows({{"r", "1", "a"}, {"r", "1", "b"}})},
      {"r(X,Z,W)<-p(X,Y),W=0,q(Y,Z)\n\n" + std::string(kChainFacts),
       rows({{"r", "1", "0", "7"}, {"r", "1", "0", "8"}, {"r", "3", "0", "9"}})},
      // The shared variable is searched past a first partial result that names no argument of the atom.
      {"r(X,Z)<-p(X),q(Y,Z)\n\np(x)\n1\n2,Y=5\n\nq(x)\n5,z\n", rows({{"r", "2", "z"}})},
      // A value holding "=" splits at its first "=" when projected.
      {"r(X)<-p(X)\n\np(x)\na=b=c\n", rows({{"r", "a=b=c"}})},
      // Filters: texts sort as texts; a constant binds itself; constants of two atoms of one relation.
      {"r(X)<-p(X),X<5\n\np(x)\n1\n10\n45\n100\n5\n50\n6\n7\n",
       rows({{"r", "1"}, {"r", "10"}, {"r", "45"}, {"r", "100"}})},
      {"r(X)<-p(X),X>5\n\np(x)\n1\n5\n50\n6\n", rows({{"r", "50"}, {"r", "6"}})},
      // Facts copied whole that do not follow one another, then ones that do.
      {"r(X)<-p(X),X<5\n\np(x)\n1\n7\n2\n3\n9\n", rows({{"r", "1"}, {"r", "2"}, {"r", "3"}})},
      {"r(X)<-p(X),X < 5\n\np(x)\n7\n", rows({{"r", "7"}})},
      {"r(X)<-p(X),X<=5\n\np(x)\n4\n=4\n=5\n=6\n", rows({{"r", "4"}, {"r", "=4"}})},  // right operand "=5"
      {"r(X)<-p(X,a)\n\np(x)\n1,a\n2,b\n", rows({{"r", "1"}})},
      {"r(X)<-p(X,a),p(X,b),q(X)\n\np(x)\n1,a\n1,b\n\nq(x)\n3\n", rows({{"r", "3"}})},
      {"r(X,Y)<-p(X,Y),X<5,q(Y,b)\n\np(x)\n1,a\n10,b\n5,c\n7,b\n\nq(x)\na,b\nb,b\nc,a\n",
       rows({{"r", "1", "a"}, {"r", "10", "b"}})},
      {"r(X)<-p(X),X<5\n\nX<5(x)\n9\n\np(x)\n1\n", rows({{"r", "1"}})},  // a fact named like a comparison
      // Repeated items: equality comparisons in a row, a relation named again right after (its first atom's
      // results are dropped unread) or later (they are read first).
      {"r(X)<-p(X),X=1,X=1,q(X)\n\np(x)\n1\n2\n\nq(x)\n1\n", rows({{"r", "1", "1", "1"}})},
      {"r(X,Y)<-p(X),Y=a,Y=b,Y=a,X<9,X<9\n\np(x)\n1\n2\n", rows({{"r", "1", "a", "b", "a"}, {"r", "2", "a", "b", "a"}})},
      {"r(X)<-p(X),p(X),p(X),q(X)\n\np(x)\n1\n\nq(x)\n1\n", rows({{"r", "1"}})},
      {"r(X)<-p(X),q(X),p(X)\n\np(x)\n1\n\nq(x)\nX=1\n", {}},
      {"r(X)<-p(a),p(a),p(a),q(X)\n\np(x)\na\nb\n\nq(x)\n3\n", rows({{"r", "3"}})},
  };
  for (const auto& c : cases) expect_both(c.input, {failure::none, 0, c.derived});
}

TEST_F(EngineAgainstLiteral, SchedulingCases) {
  const struct {
    std::string input;
    fact_rows derived;
  } cases[] = {
      {"c(X)<-b(X,Y)\nb(X,Y)<-a(X,Y)\nd(X)<-a(X,Y)\n\na(x)\n1,2\n",
       rows({{"b", "1", "2"}, {"c", "1"}, {"d", "1"}})},
      // By index, not by name: the second rule's b(X,Z) does not wait for the rule that derives b facts.
      {"c(X)<-b(X,Y)\ne(X)<-b(X,Z)\nb(X,Y)<-a(X,Y)\n\na(x)\n1,2\n\nb(x)\n7,8\n",
       rows({{"e", "7"}, {"b", "1", "2"}, {"c", "7"}, {"c", "1"}})},
      {"c(X)<-b(X)\nb(X)<-a(X)\nb(X)<-d(X)\n\na(x)\n1\n\nd(x)\n2\n",
       rows({{"b", "1"}, {"b", "2"}, {"c", "1"}, {"c", "2"}})},
      // Facts derived from a relation of wider facts after facts of the same name and shape copied whole
      // from another relation, and all of them copied again.
      {"c(X,Y)<-b(X,Y)\nb(X,Y)<-a(X,Y)\nb(X,Y)<-d(X,Y,Z),X<5\n\na(x)\n1,2\n3,4\n\nd(x)\n6,7,0\n2,3,0\n4,5,0\n",
       rows({{"b", "1", "2"}, {"b", "3", "4"}, {"b", "2", "3"}, {"b", "4", "5"}, {"c", "1", "2"}, {"c", "3", "4"},
             {"c", "2", "3"}, {"c", "4", "5"}})},
      // A line without a head item keeps head index 0 and projects onto that symbol.
      {"r(X)<-p(X)\nW<-q(X),s(X)\nt(X)<-r(X)\n\np(x)\n1\n\ns(x)\n2\n",
       rows({{"r", "1"}, {"r", "2"}, {"t", "1"}, {"t", "2"}})},
  };
  for (const auto& c : cases) expect_both(c.input, {failure::none, 0, c.derived});
}

bool origins_agree(const std::string& text, const collator& collation);

// A rule with the body and head arguments of a rule evaluated before it derives what that rule derived, under
// its own head's name, unless a fact was added since to a relation that the body names.
TEST_F(EngineAgainstLiteral, RulesThatRepeatAnEarlierRule) {
  const struct {
    std::string input;
    fact_rows derived;
  } cases[] = {
      {"a(X,Y)<-p(X),Y=1\nb(X,Y)<-p(X),Y=1\n\np(x)\n1\n2,3\n4\n",
       rows({{"a", "1", "1"}, {"a", "2", "1"}, {"a", "4", "1"}, {"b", "1", "1"}, {"b", "2", "1"},
             {"b", "4", "1"}})},
      // A rule between them adds facts to a relation of the body, of another symbol of that name.
      {"a(X)<-p(X),q(X)\nq(X,Y)<-s(X)\nb(X)<-p(X),q(X)\n\np(x)\n1\n2\n\nq(x)\n1\n\ns(x)\n2\n",
       rows({{"a", "1"}, {"q", "2"}, {"b", "1"}, {"b", "2"}})},
      // The earlier rule's own facts bear a name of its body.
      {"p(X,Y)<-p(X)\nq(X,Y)<-p(X)\n\np(x)\n1\n", rows({{"p", "1"}, {"q", "1"}, {"q", "1"}})},
      // Other head arguments, a head without a name, other comparisons or constants: work of its own.
      {"a(X)<-p(X,Y)\nb(Y)<-p(X,Y)\n\np(x)\n1,2\n", rows({{"a", "1"}, {"b", "2"}})},
      {"(X)<-p(X)\nb(X)<-p(X)\n\np(x)\n1\n", rows({{"b", "1"}})},
      {"a(X)<-p(X),X<5\nb(X)<-p(X),X<3\n\np(x)\n4\n", rows({{"a", "4"}})},
      {"a(X)<-p(X,c)\nb(X)<-p(X,d)\n\np(x)\n1,c\n2,d\n", rows({{"a", "1"}, {"b", "2"}})},
      // Comparisons that drop no fact, after rules that let the later ones know it: the same join. A
      // comparison holding "=" may add a binding, and one that drops a fact changes the join.
      {"a(X)<-p(X),q(X),X<z\nb(X)<-p(X),q(X),X<y\nc(X)<-p(X),q(X),X<x\nd(X)<-p(X),q(X),X<2\n\np(x)\n1\n2\n\n"
       "q(x)\n2\n1\n",
       rows({{"a", "2"}, {"a", "1"}, {"b", "2"}, {"b", "1"}, {"c", "2"}, {"c", "1"}, {"d", "1"}})},
      {"a(X,Y)<-p(X),X<z,Y=1\nb(X,Y)<-p(X),X<y,Y=1\nc(X,Y)<-p(X),X<x,Y=2\n\np(x)\n1\n",
       rows({{"a", "1", "1"}, {"b", "1", "1"}, {"c", "1", "2"}})},
  };
  for (const auto& c : cases) {
    expect_both(c.input, {failure::none, 0, c.derived});
    // Traced, the repeating rule's facts get origins of their own, and its counts are its own.
    EXPECT_TRUE(origins_agree(c.input, collation_));
  }
}

TEST_F(EngineAgainstLiteral, MalformedInputAndWaitingRules) {
  const struct {
    std::string input;
    run_result expected;
  } cases[] = {
      {"r(X)<-p(X),Xa\n\np(x)\n1\n", {failure::bad_input, 1, {}}},
      {"r(X)<-p(X),Xa\n\ns(x)\n1\n", {failure::bad_input, 1, {}}},  // no candidates: still an error
      {"r(X)<-p(X,)\n\np(x)\n1,2\n", {failure::bad_input, 1, {}}},
      // Seeding in the second rule reads value 1 of p(1).
      {"r(X)<-s(X)\nt(X)<-p(X,Y)\n\np(x)\n1\n\ns(x)\n1\n", {failure::bad_input, 2, {}}},
      // The comparison pass drops the short fact p(7) before the constant pass would read its value 1;
      // when the comparison keeps it, that read fails.
      {"r(X)<-p(X,a),X<5\n\np(x)\n7\n1,a\n", {failure::none, 0, rows({{"r", "1"}})}},
      {"r(X)<-p(X,a),X<9\n\np(x)\n7\n1,a\n", {failure::bad_input, 1, {}}},
      // Extension reads the further values of a fact only when it matches.
      {"r(X,Z)<-p(X,Y),q(Y,Z)\n\np(x)\n1,2\n\nq(x)\n3\n", {failure::none, 0, {}}},
      {"r(X,Z)<-p(X,Y),q(Y,Z)\n\np(x)\n1,2\n\nq(x)\n2\n", {failure::bad_input, 1, {}}},
      {"r(X)<-p(X),q(Y,Z)\n\np(x)\n1\n\nq(x)\n2\n", {failure::none, 0, {}}},  // no shared variable: not read
      // A second occurrence of the shared variable is skipped, so its value is never read.
      {"r(X,Y)<-p(X),q(X,Y,X)\n\np(x)\n1\n\nq(x)\n1,7,5\n1,6\n",
       {failure::none, 0, rows({{"r", "1", "7"}, {"r", "1", "6"}})}},
      // Partial results that the next atom drops unread are not built, yet their facts are read.
      {"r(X)<-p(X,Y),p(X,Y),q(X)\n\np(x)\n1\n\nq(x)\n1\n", {failure::bad_input, 1, {}}},
      {"r(X)<-s(X),p(X,Y),p(X,Y)\n\ns(x)\n1\n\np(x)\n1\n", {failure::bad_input, 1, {}}},
      {"r(X)<-s(X),p(X,Y),p(X,Y)\n\ns(x)\n2\n\np(x)\n1\n", {failure::none, 0, {}}},
      // Read through a record that stands twice: its value X=1 matches, and the fact is too short.
      {"r(X)<-p(X),q(X,Y),p(X)\n\np(x)\n1\n\nq(x)\nX=1\n", {failure::bad_input, 1, {}}},
      {"p(X)<-q(X)\nq(X)<-p(X)\nr(X)<-s(X)\n\ns(x)\n1\n", {failure::rules_wait, 0, rows({{"r", "1"}})}},
      {"a(X)<-a(X)\nb(X)<-c(X)\n\nc(x)\n1\n", {failure::rules_wait, 0, rows({{"b", "1"}})}},
  };
  for (const auto& c : cases) expect_both(c.input, c.expected);
}

// Seeding rewrites the fact's record, so a record that stands twice in the candidate list is rewritten
// twice and stands twice among the partial results; a binding appended to the partial results reaches it
// once per entry. Whole rules never keep such results (the relation's second atom empties them), so the
// join is given the candidate list directly.
TEST_F(EngineAgainstLiteral, RecordStandingTwiceInTheCandidates) {
  const struct {
    std::string input;
    std::vector<std::uint32_t> candidates;  // fact positions
    std::vector<std::string> derived;
  } cases[] = {
      {"r(X)<-p(X)\n\np(x)\n1\n", {0, 0}, {"r(X=1)", "r(X=1)"}},
      {"r(X)<-p(X)\n\np(x)\n1,7\n", {0, 0, 0}, {"r(X=X=1)", "r(X=X=1)", "r(X=X=1)"}},
      {"r(X,Y)<-p(X),Y=5\n\np(x)\n1\n", {0, 0}, {"r(X=1,5,5)", "r(X=1,5,5)"}},
      {"r(X,X)<-p(X),X=5\n\np(x)\n1\n", {0, 0}, {"r(X=1,X=1,5,5,5,5,5,5,5,5)", "r(X=1,X=1,5,5,5,5,5,5,5,5)"}},
      // The twice-rewritten value is what the next atom joins on.
      {"r(X,Y)<-p(X),q(X,Y)\n\np(x)\n1\n\nq(x)\nX=1,5\n1,6\n", {0, 0, 1, 2}, {"r(X=1,5)", "r(X=1,5)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    program for_literal, for_engine;
    ASSERT_TRUE(read_program(c.input, for_literal));
    ASSERT_TRUE(read_program(c.input, for_engine));
    const Relacio_tipus rule = for_literal.rules.at(0);

    literal::record_list facts = records_of(for_literal.facts);
    literal::record_list candidates, literal_results;
    for (const std::uint32_t position : c.candidates) candidates.push_back(facts[position]);
    ASSERT_TRUE(literal::join_body(rule, for_literal.symbols, collation_, candidates, literal_results));
    const std::size_t input_facts = facts.size();
    literal::project_onto_head(rule, for_literal.symbols, literal_results, facts);
    EXPECT_EQ(texts_of(rows_of(facts, input_facts)), c.derived) << "literal model";

    using namespace engine_internal;
    const std::vector<prepared_symbol> prepared =
        prepare_symbols(for_engine.symbols, for_engine.facts.interned());
    const rule_context context{for_engine.symbols, prepared, for_engine.facts, collation_, rule, 1};
    candidate_list engine_candidates;  // a position repeated in a row stands that many times
    for (const std::uint32_t position : c.candidates) {
      if (!engine_candidates.empty() && engine_candidates.back().fact == position) {
        ++engine_candidates.back().times;
      } else {
        engine_candidates.push_back({position, 1});
      }
    }
    candidate_set given;
    given.listed = std::move(engine_candidates);
    ASSERT_TRUE(join_body(context, given).is_ok());
    EXPECT_EQ(texts_of(rows_of(for_engine.facts, input_facts)), c.derived) << "engine";
  }
}

// Small random programs over four relations: relations named twice in a body, body items repeated (a run of
// the same atom or comparison), comparisons (rarely malformed), constants, heads that repeat a variable or
// name an unbound one, facts shorter or longer than their atoms, values holding "=", duplicate facts, and
// rule sets that wait for each other. With `twin_names`, the relations are pa, pA, qb and qB, which a
// collation that folds case takes for two relations only.
// Now and then a program comes over fact blocks of hundreds or thousands of lines as well (large_variant),
// or over long values that share long prefixes (long_values_variant).
class program_generator {
 public:
  program_generator(std::uint64_t seed, bool twin_names)
      : random_(seed), large_random_(seed ^ 0x9E3779B97F4A7C15ULL), long_random_(seed ^ 0xD1B54A32D192ED03ULL),
        relations_(twin_names ? kTwinRelations : kRelations) {}

  std::string next() {
    for (std::size_t& a : arity_) a = 1 + below(3);
    std::string text;
    const std::size_t rule_count = 1 + below(4);
    for (std::size_t i = 0; i < rule_count; ++i) text += rule_line() + "\n";
    text += "\n";
    rules_ = text;
    bool first_block = true;
    for (std::size_t relation = 0; relation < relations_.size(); ++relation) {
      const std::size_t blocks = !chance(85) ? 0 : chance(10) ? 2 : 1;  // a relation may have two blocks
      for (std::size_t block = 0; block < blocks; ++block) {
        if (!first_block) text += "\n";
        first_block = false;
        text += fact_block(relation);
      }
    }
    return text;
  }

  // For about one program in 50, a program over large fact blocks: most relations get 100 to 700 lines (many
  // more than the filters keep in one batch or the join's probe looks ahead), and one program in four of
  // these gets a block of 1000 to 2500 lines, whose values fill several blocks of the fact base's value
  // column. The values are mostly numbers of a range as wide as the block, so that joins stay selective, with
  // the small programs' values among them. The rules are the last program's, or rules that join and filter
  // whole relations, or both. Drawn from a stream of their own, so that the small programs stay as they are.
  std::optional<std::string> large_variant() {
    const draw_from large(*this, large_random_);
    if (!chance(2)) return std::nullopt;
    const bool huge = chance(25);
    const std::size_t huge_relation = below(relations_.size());
    const int kind = static_cast<int>(below(3));  // the last program's rules, joining ones, or both
    std::string text = kind != 1 ? rules_.substr(0, rules_.size() - 1) : "";
    for (std::size_t count = kind != 0 ? 1 + below(3) : 0; count > 0; --count) {
      text += joining_rule_line() + "\n";
    }
    text += "\n";
    bool first_block = true;
    for (std::size_t relation = 0; relation < relations_.size(); ++relation) {
      if (!chance(85)) continue;
      const std::size_t blocks = chance(10) ? 2 : 1;
      for (std::size_t block = 0; block < blocks; ++block) {
        if (!first_block) text += "\n";
        first_block = false;
        const std::size_t lines = huge && relation == huge_relation && block == 0 ? 1000 + below(1501)
                                  : chance(80)                                  ? 100 + below(601)
                                                                                : below(7);
        text += large_fact_block(relation, lines);
      }
    }
    return text;
  }

  // For about one program in three, a small program whose values, constants and comparison texts are mostly
  // long and alike: a stem of 1 to 40 or 1 to 300 bytes, copies of it that differ from it at one byte (or
  // two), anywhere, so at every position within an eight-byte word, and ones that stop short of its end or go
  // on past it. Byte-order comparisons of such texts turn on their first difference, far into the text; the
  // join's keys share all but one byte. Drawn from a stream of its own, so that the other programs stay as
  // they are.
  std::optional<std::string> long_values_variant() {
    const draw_from long_draws(*this, long_random_);
    if (!chance(35)) return std::nullopt;
    static constexpr std::string_view kLetters = "abc";
    const auto letter = [&] { return kLetters[below(kLetters.size())]; };
    const auto another_letter = [&](char c) {
      return kLetters[(kLetters.find(c) + 1 + below(kLetters.size() - 1)) % kLetters.size()];
    };
    std::string stem(1 + below(chance(50) ? 40 : 300), '\0');
    for (char& c : stem) c = letter();
    long_texts_ = {stem};
    for (int copies = 0; copies < 5; ++copies) {
      std::string copy = stem;
      for (std::size_t differences = chance(80) ? 1 : 2; differences > 0; --differences) {
        char& changed = copy[below(copy.size())];
        changed = another_letter(changed);
      }
      long_texts_.push_back(std::move(copy));
    }
    long_texts_.push_back(stem.substr(0, 1 + below(stem.size())));
    std::string longer = stem;
    longer += letter();
    longer += letter();
    long_texts_.push_back(std::move(longer));
    std::string text = next();
    long_texts_.clear();
    return text;
  }

 private:
  // Makes the draws of its lifetime come from `stream`.
  class draw_from {
   public:
    draw_from(program_generator& generator, std::mt19937_64& stream)
        : generator_(generator), previous_(generator.draw_) {
      generator_.draw_ = &stream;
    }
    ~draw_from() { generator_.draw_ = previous_; }
    draw_from(const draw_from&) = delete;
    draw_from& operator=(const draw_from&) = delete;

   private:
    program_generator& generator_;
    std::mt19937_64* previous_;
  };

  static constexpr std::array<const char*, 4> kRelations{"p", "q", "r", "s"};
  static constexpr std::array<const char*, 4> kTwinRelations{"pa", "pA", "qb", "qB"};
  static constexpr std::array<const char*, 4> kVariables{"X", "Y", "Z", "W"};
  static constexpr std::array<const char*, 4> kConstants{"a", "b", "1", "5"};
  static constexpr std::array<const char*, 4> kCommonValues{"a", "b", "1", "5"};
  static constexpr std::array<const char*, 4> kRareValues{"10", "2", "c", "A"};
  static constexpr std::array<const char*, 4> kValuesWithEquals{"X=1", "a=b", "Y=a=b", "Z=5"};

  std::size_t below(std::size_t n) { return static_cast<std::size_t>((*draw_)() % n); }
  // Mostly one of the long texts while long_values_variant makes a program; else one of `texts`, drawn as
  // before.
  template <std::size_t N>
  std::string text_or_long_one(const std::array<const char*, N>& texts) {
    if (!long_texts_.empty() && chance(75)) return long_texts_[below(long_texts_.size())];
    return texts[below(N)];
  }
  bool chance(std::size_t percent) { return below(100) < percent; }
  template <std::size_t N>
  const char* one_of(const std::array<const char*, N>& texts) {
    return texts[below(N)];
  }

  // A body atom's arguments are mostly variables; a head's mostly variables that the body binds, so that
  // most heads receive values.
  std::string atom(const std::string& nev, std::size_t arity, bool head) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < arity; ++i) {
      if (!head && below(200) == 0) {
        arguments.emplace_back();  // malformed: no first character to test
      } else if (i > 0 && chance(head ? 10 : 8)) {
        arguments.push_back(arguments[below(i)]);
      } else if (head && !body_variables_.empty() && chance(85)) {
        arguments.push_back(body_variables_[below(body_variables_.size())]);
      } else if (chance(head ? 95 : 85)) {
        arguments.emplace_back(one_of(kVariables));
        if (!head) body_variables_.push_back(arguments.back());
      } else {
        arguments.push_back(text_or_long_one(kConstants));
      }
    }
    std::string text = nev + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) text += (i ? "," : "") + arguments[i];
    return text + ")";
  }

  std::string relation_atom(std::size_t relation, bool head) {
    const std::size_t arity = chance(90) ? arity_[relation] : 1 + below(3);
    return atom(head && chance(3) ? "" : relations_[relation], arity, head);
  }

  std::string comparison_atom() {
    if (chance(3)) return std::string(one_of(kVariables)) + "a";  // no operator
    static constexpr std::array<const char*, 3> operators{"<", ">", "="};
    static constexpr std::array<const char*, 6> right{"a", "b", "1", "5", "10", "X=1"};
    return std::string(one_of(kVariables)) + one_of(operators) + text_or_long_one(right);
  }

  std::string rule_line() {
    body_variables_.clear();
    std::vector<std::string> body;
    std::vector<bool> named(relations_.size(), false);
    const std::size_t items = chance(3) ? 0 : 1 + below(4);
    for (std::size_t i = 0; i < items; ++i) {
      if (chance(long_texts_.empty() ? 20 : 35)) {
        body.push_back(comparison_atom());
        continue;
      }
      // Mostly a relation the body has not named yet: a second atom of a relation drops the results.
      std::size_t relation = below(relations_.size());
      for (int retry = 0; retry < 3 && named[relation] && !chance(15); ++retry)
        relation = below(relations_.size());
      named[relation] = true;
      body.push_back(relation_atom(relation, false));
    }
    // Sometimes one item stands again, in a run or further on.
    if (!body.empty() && chance(15)) {
      const std::string repeated = body[below(body.size())];
      for (std::size_t copies = 1 + below(4); copies > 0; --copies) {
        body.insert(body.begin() + static_cast<std::ptrdiff_t>(below(body.size() + 1)), repeated);
      }
    }
    // Rarely no head item: the comparison atom "W<-" opens the body, and the rule keeps head index 0.
    std::string line = chance(2) ? std::string(one_of(kVariables)) + "<-,"
                                 : relation_atom(below(relations_.size()), true) + "<-";
    for (std::size_t i = 0; i < body.size(); ++i) line += (i ? "," : "") + body[i];
    return line;
  }

  std::string fact_block(std::size_t relation) {
    std::string text = std::string(relations_[relation]) + "(x)\n";
    std::string previous_line;
    for (std::size_t lines = below(7); lines > 0; --lines) {
      if (!previous_line.empty() && chance(15)) {
        text += previous_line;
        continue;
      }
      const std::size_t count = chance(90) ? arity_[relation] : 1 + below(4);
      std::string line;
      for (std::size_t i = 0; i < count; ++i) {
        line += (i ? "," : "");
        line += chance(8)    ? one_of(kValuesWithEquals)
                : chance(80) ? text_or_long_one(kCommonValues)
                             : one_of(kRareValues);
      }
      previous_line = line + "\n";
      text += previous_line;
    }
    return text;
  }

  // A rule over two or three relations, each atom sharing a variable with the one before, with the arity of
  // the relation's facts: mostly comparisons that keep part of the facts, sometimes a constant.
  std::string joining_rule_line() {
    std::vector<std::string> body, variables;
    std::size_t next_variable = 0;
    const auto fresh = [&] { return variables.emplace_back("V" + std::to_string(next_variable++)); };
    std::vector<bool> named(relations_.size(), false);
    for (std::size_t atoms = chance(20) ? 1 : 2 + below(2); atoms > 0; --atoms) {
      std::size_t relation = below(relations_.size());
      while (named[relation]) relation = below(relations_.size());
      named[relation] = true;
      std::vector<std::string> arguments;
      const std::size_t shared_at = below(arity_[relation]);
      for (std::size_t i = 0; i < arity_[relation]; ++i) {
        if (i == shared_at && !variables.empty()) {
          // a variable of the atom before, mostly its last
          const std::size_t back = chance(70) ? 1 : 1 + below(variables.size());
          arguments.push_back(variables[variables.size() - back]);
        } else if (chance(8)) {
          arguments.emplace_back(chance(50) ? one_of(kConstants) : std::to_string(below(200)));
        } else {
          arguments.push_back(fresh());
        }
      }
      std::string text = std::string(relations_[relation]) + "(";
      for (std::size_t i = 0; i < arguments.size(); ++i) text += (i ? "," : "") + arguments[i];
      body.push_back(text + ")");
    }
    if (variables.empty()) fresh();
    static constexpr std::array<const char*, 3> operators{"<", ">", "="};
    for (std::size_t count = chance(70) ? 1 + below(2) : 0; count > 0; --count) {
      std::string comparison = variables[below(variables.size())] + operators[chance(90) ? below(2) : 2];
      comparison += chance(50) ? one_of(kCommonValues) : std::to_string(below(500));
      body.insert(body.begin() + static_cast<std::ptrdiff_t>(below(body.size() + 1)), comparison);
    }
    std::string line = relations_[below(relations_.size())] + std::string("(");
    for (std::size_t i = 0, arity = 1 + below(3); i < arity; ++i) {
      line += (i ? "," : "") + variables[below(variables.size())];
    }
    line += ")<-";
    for (std::size_t i = 0; i < body.size(); ++i) line += (i ? "," : "") + body[i];
    return line;
  }

  // A block of `lines` lines. Most blocks have lines of the relation's arity only, so that the facts stand in
  // one run; the others have a few lines of other lengths anywhere, a short one ending the rule that reads it
  // there.
  std::string large_fact_block(std::size_t relation, std::size_t lines) {
    std::string text = std::string(relations_[relation]) + "(x)\n";
    const std::size_t range = std::max<std::size_t>(lines, 20);
    const bool mixed_lengths = chance(15);
    std::string previous_line;
    for (std::size_t i = 0; i < lines; ++i) {
      if (!previous_line.empty() && chance(10)) {
        text += previous_line;
        continue;
      }
      const std::size_t count = mixed_lengths && below(lines) < 3 ? 1 + below(4) : arity_[relation];
      std::string line;
      for (std::size_t k = 0; k < count; ++k) {
        line += (k ? "," : "");
        line += chance(2)    ? one_of(kValuesWithEquals)
                : chance(5)  ? one_of(kCommonValues)
                : chance(2)  ? one_of(kRareValues)
                             : std::to_string(below(range));
      }
      previous_line = line + "\n";
      text += previous_line;
    }
    return text;
  }

  std::mt19937_64 random_;
  std::mt19937_64 large_random_;
  std::mt19937_64 long_random_;
  std::vector<std::string> long_texts_;  // while long_values_variant makes a program
  std::mt19937_64* draw_ = &random_;  // where below() draws from
  std::string rules_;                 // the rule section of the last program
  const std::array<const char*, 4>& relations_;
  std::array<std::size_t, 4> arity_{};       // per relation, for most of its atoms and facts
  std::vector<std::string> body_variables_;  // of the rule line being made
};

// `text` with some of its rules given again: a copy of a rule line right after it or after the last rule,
// under its own head's name or another, so that the copy mostly repeats the rule's work; drawn from `draw`.
std::string with_repeated_rules(const std::string& text, std::mt19937_64& draw) {
  const std::size_t rules_end = text.find("\n\n");
  if (rules_end == std::string::npos) return text;
  std::string rules, appended;
  for (std::size_t at = 0; at <= rules_end;) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    rules += line + "\n";
    if (draw() % 2 == 0) continue;
    std::string copy = line;
    const std::size_t open = copy.find('('), arrow = copy.find("<-");
    if (open < arrow && draw() % 2 == 0) copy.replace(0, open, "t");
    (draw() % 2 == 0 ? rules : appended) += copy + "\n";
  }
  return rules + appended + text.substr(rules_end + 1);
}

void compare_on_random_programs(const collator& collation, std::uint64_t seed, bool twin_names = false) {
  constexpr int kPrograms = 3000;
  constexpr int kReported = 5;
  program_generator generator(seed, twin_names);
  int mismatches = 0, unreadable = 0;
  struct tally {
    int programs = 0, finished = 0, deriving = 0, bad_input = 0, waiting = 0;
    std::size_t most_facts = 0;
  } small, large, long_values;
  // `kind` names the programs that are too long to show in a report: "large" or "long-values"; empty for the
  // small programs.
  const auto compare = [&](const std::string& text, int i, tally& counts, std::string_view kind) {
    program for_literal, for_engine;
    if (!read_program(text, for_literal) || !read_program(text, for_engine)) {
      if (++unreadable <= kReported) ADD_FAILURE() << "unreadable:\n" << text;
      return;
    }
    const run_result expected = run_literal(for_literal, collation);
    const run_result actual = run_engine(for_engine, collation);
    ++counts.programs;
    if (expected.kind == failure::none) ++counts.finished;
    if (expected.kind == failure::none && !expected.derived.empty()) ++counts.deriving;
    if (expected.kind == failure::bad_input) ++counts.bad_input;
    if (expected.kind == failure::rules_wait) ++counts.waiting;
    counts.most_facts = std::max(counts.most_facts, for_engine.facts.size());
    if (expected == actual || ++mismatches > kReported) return;
    if (kind.empty()) {
      ADD_FAILURE() << "program " << i << ":\n"
                    << text << "literal model: " << expected << "\nengine:        " << actual;
      return;
    }
    // A large or long-valued program's whole text would drown the report: it goes to a file, and the report
    // gives its rules and the first derived fact where the two part.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("ruleval-" + std::string(kind) + "-program-" + std::to_string(seed) +
                                        "-" + std::to_string(i) + ".txt");
    std::ofstream(file, std::ios::binary) << text;
    std::size_t first = 0;
    while (first < expected.derived.size() && first < actual.derived.size() &&
           expected.derived[first] == actual.derived[first]) {
      ++first;
    }
    const auto nth = [first](const run_result& r) {
      return first < r.derived.size() ? texts_of({r.derived[first]})[0] : std::string("none");
    };
    ADD_FAILURE() << kind << " program after " << i << ", written to " << file << ":\n"
                  << text.substr(0, text.find("\n\n") + 1) << "literal model: " << ending_of(expected)
                  << ", " << expected.derived.size() << " derived\nengine:        " << ending_of(actual)
                  << ", " << actual.derived.size() << " derived\nfirst difference at derived fact " << first
                  << ": " << nth(expected) << " against " << nth(actual);
  };
  for (int i = 0; i < kPrograms; ++i) {
    compare(generator.next(), i, small, "");
    if (const std::optional<std::string> text = generator.large_variant()) compare(*text, i, large, "large");
    if (const std::optional<std::string> text = generator.long_values_variant()) {
      compare(*text, i, long_values, "long-values");
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(unreadable, 0);
  for (const auto& [what, counts] : {std::pair<const char*, const tally&>{"random programs", small},
                                     {"large random programs", large},
                                     {"random programs with long values", long_values}}) {
    std::cout << what << ": " << counts.programs << ", " << counts.finished << " finished ("
              << counts.deriving << " deriving facts), " << counts.bad_input << " malformed, "
              << counts.waiting << " waiting; at most " << counts.most_facts << " facts\n";
  }
  std::cout << mismatches << " mismatches\n";
}

TEST_F(EngineAgainstLiteral, RandomProgramsInByteOrder) {
  ASSERT_TRUE(collation_.is_byte_order());
  compare_on_random_programs(collation_, 20240611);
}

// Byte-order comparisons with a text of five words and a byte, of facts that share a prefix of every length
// with it and then differ from it by one byte up or down, or end: the first difference decides, wherever it
// falls in a word.
TEST_F(EngineAgainstLiteral, ComparisonsTurnOnTheFirstDifferenceWhereverItFalls) {
  const std::string text(41, 'm');
  std::string facts = "\np(x)\n";
  for (std::size_t k = 0; k < text.size(); ++k) {
    for (const char differing : {'l', 'n'}) facts += text.substr(0, k) + differing + text.substr(k + 1) + "\n";
    if (k > 0) facts += text.substr(0, k) + "\n";
  }
  for (const char* operator_text : {"<", ">"}) {
    SCOPED_TRACE(operator_text);
    expect_engine_as_literal("r(X)<-p(X),X" + std::string(operator_text) + text + "\n" + facts, 40);
  }
}

// Joins over many facts whose keys crowd the join's index: keys of one length sharing their first bytes (only
// the whole text tells them apart), keys longer than 255 bytes, keys of up to eight bytes, each standing many
// times. Every match must come out, by fact and then in partial-result order, as the literal model derives
// them.
TEST_F(EngineAgainstLiteral, JoinsOverKeysThatCrowdTheIndex) {
  std::mt19937 random(1234);
  const std::string long_base(300, 'k');
  const auto key = [&] {
    const auto n = static_cast<unsigned>(random() % 40);
    switch (random() % 3) {
      case 0: return "sharedprefix_" + std::to_string(100 + n);  // 16 bytes, 13 of them shared
      case 1: return long_base + std::to_string(n % 7) + long_base.substr(0, n % 3);
      default: return "k" + std::to_string(n);
    }
  };
  const auto block = [&](const std::string& nev, std::size_t lines) {
    std::string text = "\n" + nev + "(x)\n";
    for (std::size_t i = 0; i < lines; ++i) text += key() + "," + key() + "\n";
    return text;
  };
  const std::string facts = block("p", 300) + block("q", 300) + block("s", 200);
  for (const char* rules : {"r(X,Z)<-p(X,Y),q(Y,Z)\n", "r(X,W)<-p(X,Y),q(Y,Z),s(Z,W)\n",
                            "r(X,Z)<-q(X,Y),p(Y,Z)\n", "r(Z,X)<-s(X,Y),q(Z,Y)\n"}) {
    SCOPED_TRACE(rules);
    expect_engine_as_literal(rules + facts, 100);
  }
}

// A relation named by several atoms seeds partial results whose values repeat the argument and "=" once per
// further atom; the atoms between compare facts with them, where a match with a fact too short fails.
// Facts whose values have the length of such a text, equal to it or not, and facts of other lengths.
TEST_F(EngineAgainstLiteral, JoinsAfterARelationNamedSeveralTimes) {
  for (const char* text : {
           "r(X)<-p(X),q(X,Y),p(X)\n\np(x)\nv\nw\n\nq(x)\nX=v\n",        // matches, too short: fails
           "r(X)<-p(X),q(X,Y),p(X)\n\np(x)\nv\nw\n\nq(x)\nX=u\nab\n",   // no match, no failure
           "r(X)<-p(X),q(X,Y),p(X),p(X)\n\np(x)\nv\n\nq(x)\nX=X=v\n",     // three atoms: fails
           "r(X)<-p(X),q(X,Y),p(X),p(X)\n\np(x)\nv\n\nq(x)\nX=v\n",       // shorter: no match
           "r(X)<-p(X),q(X,Y),s(Y),p(X)\n\np(x)\nv\n\nq(x)\nX=v,1\n\ns(x)\n1\n",
           "r(X)<-p(X,Y),q(Y),p(X,Y)\n\np(x)\n1,2\n\nq(x)\nY=2\n",          // the second argument
           "r(X)<-p(X),q(X),p(X),r(X)\n\np(x)\nv\n\nq(x)\nx\n\nr(x)\n1\n",  // seeded afresh at r
       }) {
    SCOPED_TRACE(text);
    program for_literal, for_engine;
    ASSERT_TRUE(read_program(text, for_literal));
    ASSERT_TRUE(read_program(text, for_engine));
    EXPECT_EQ(run_engine(for_engine, collation_), run_literal(for_literal, collation_));
  }
}

// Wide partial results (over 32 bindings: facts with many further values) through atoms that add nothing,
// which take a partial result as it stands the first time it matches and copy it after that: matched by
// two facts, matched after an earlier one of them is taken, then receiving equality bindings.
TEST_F(EngineAgainstLiteral, WidePartialResultsThroughAtomsThatAddNothing) {
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += ",w" + std::to_string(i);
  std::string facts = "p(x)\n";
  for (const char* key : {"k1", "k2", "k1", "k3"}) facts += key + wide + "\n";
  facts += "\nq(x)\nk2\nk1\nk1\nk3\n\ns(x)\nk1\nk2\nk1\n\nt(x)\nk1,1\nk2,2\n";
  for (const char* rules : {"r(X)<-p(X),q(X),s(X)\n", "r(X,Y)<-p(X),q(X),Y=1,s(X),Y=2\n",
                            "r(X,Z)<-p(X),q(X),s(X),t(X,Z)\n", "r(X,Y)<-p(X),q(X),s(X),Y=1\n"}) {
    SCOPED_TRACE(rules);
    expect_engine_as_literal(rules + ("\n" + facts), 4);
  }
}

// Keys that share one bucket of the join's index under a fixed hash key, each standing many times and
// interleaved, so that the index moves each key's positions together: the matches still come out by fact
// and then in partial-result order. Then partial results with a variable of their own at the shared
// position, each asking anew which of the atom's arguments a match skips.
TEST_F(EngineAgainstLiteral, JoinsOverKeysSharingABucketAndManyLayouts) {
  fix_hash_key_for_tests(0x0DDBA11CAFEF00DULL);
  for (const auto& [first, stem] : {std::pair<std::string, std::string>{"k", "j"},
                                    {"a key longer than eight bytes", "a key longer than eight bytes "}}) {
    const std::vector<std::string> keys = texts_of_one_bucket(first, stem, 3, 16);
    std::string text = "r(X,Z)<-p(X,Y),q(Y,Z)\nr(X,Z)<-q(X,Y),p(Z,X)\n\np(x)\n";
    for (std::size_t i = 0; i < 90; ++i) text += std::to_string(i) + "," + keys[i % 7 % 3] + "\n";
    text += "\nq(x)\n";
    for (std::size_t i = 0; i < 60; ++i) text += keys[i % 5 % 3] + "," + std::to_string(i) + "\n";
    SCOPED_TRACE(first);
    expect_engine_as_literal(text, 1000);
  }
  std::string text = "r(X,Y)<-p(X),q(X,Y),s(Y)\n\np(x)\na\n";
  for (int i = 0; i < 50; ++i) text += "a,K" + std::to_string(i % 20) + "=z\n";
  text += "\nq(x)\na,z\n\ns(x)\nz\n";
  expect_engine_as_literal(text, 50);
}

// Keys of every length from one to nine bytes over two letters: the index tells keys of up to eight bytes
// apart by their bytes alone, where a shorter key's bytes may stand inside a longer one's.
TEST_F(EngineAgainstLiteral, JoinsOverShortKeysOfEveryLength) {
  std::mt19937 random(99);
  const auto key = [&] {
    std::string text(1 + random() % 9, 'a');
    for (char& c : text) c = random() % 2 == 0 ? 'a' : 'b';
    return text;
  };
  std::string text = "r(X,Z)<-p(X,Y),q(Y,Z)\n\np(x)\n";
  for (int i = 0; i < 400; ++i) text += std::to_string(i) + "," + key() + "\n";
  text += "\nq(x)\n";
  for (int i = 0; i < 400; ++i) text += key() + "," + std::to_string(i) + "\n";
  expect_engine_as_literal(text, 100);
}

// Partial results wider than the engine keeps as values alone (over 32 bindings) are kept as records: a
// chain of wide atoms over repeated keys, with a fact that has a further value.
TEST_F(EngineAgainstLiteral, JoinsOverWidePartialResults) {
  const auto atom = [](const std::string& nev, const std::string& shared, const std::string& prefix) {
    std::string text = nev + "(" + shared;
    for (int i = 0; i < 20; ++i) text += "," + prefix + std::to_string(i);
    return text + ")";
  };
  const auto fact = [](const std::string& key, int seed) {
    std::string text = key;
    for (int i = 0; i < 20; ++i) text += "," + std::to_string(seed * 100 + i);
    return text + "\n";
  };
  std::string text = "r(X,A0,B19,C7)<-" + atom("p", "X", "A") + "," + atom("q", "X", "B") + "," +
                     atom("s", "X", "C") + "\n\np(x)\n";
  for (int i = 0; i < 6; ++i) text += fact("k" + std::to_string(i % 3), i);
  text += "\nq(x)\n";
  for (int i = 0; i < 6; ++i) text += fact("k" + std::to_string(i % 4), 10 + i);
  text += fact("k1", 30);
  text += "\ns(x)\n";
  for (int i = 0; i < 4; ++i) text += fact("k" + std::to_string(i), 20 + i);
  text += fact("k2", 29);
  text.insert(text.size() - 1, ",x=1");  // a further value, holding "="
  expect_engine_as_literal(text, 10);
}

// Heads wider than the projection searches argument by argument, naming some variables several times, some
// not at all, and constants: the values still come in binding order, each once per head argument naming its
// variable, however the partial result reaches the projection (a seeding, a match at the last atom, a record
// with equality bindings before, between and after the atoms, a fact's further value binding k).
TEST_F(EngineAgainstLiteral, WideHeadsNamingVariablesSeveralTimes) {
  const std::string head = "r(Y,X,c,B,Y,W,A,k,Y,X,B,V,A,Z,Y,k)";
  const std::string facts = "\np(x)\n1,2\n3,4,k=5\n1,6\n\nq(x)\n2,7,9\n4,8\n6,7\n";
  for (const char* body : {"p(X,Y)", "p(X,Y),q(Y,Z)", "p(X,Y),W=0,Y=2,A=1,q(Y,Z),A=3,X<5,W=4,V=5,Q=6",
                           "p(X,Y),q(Y,Z),W=1,V=2,W=3", "q(Y,Z),p(X,Y)"}) {
    SCOPED_TRACE(body);
    expect_engine_as_literal(head + "<-" + body + "\n" + facts, 0);
  }
}

// The same order reached through the locale's collation facet: the engine's path for collations that may
// equate or order texts differently from their bytes.
TEST_F(EngineAgainstLiteral, RandomProgramsThroughTheCollationFacet) {
  std::optional<collator> facet_collation = collator::named("C.utf-8");
  if (!facet_collation || facet_collation->is_byte_order()) GTEST_SKIP() << "no collation outside byte order";
  compare_on_random_programs(*facet_collation, 977);
}

// A collation that orders texts otherwise than their bytes ("a" before "B"); the test command generates it.
TEST_F(EngineAgainstLiteral, RandomProgramsUnderEnglishCollation) {
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  ASSERT_TRUE(english.has_value()) << "the en_US.UTF-8 locale is missing: generate it (scripts/test.sh does)";
  ASSERT_FALSE(english->is_byte_order());
  compare_on_random_programs(*english, 4242);
}

TEST_F(EngineAgainstLiteral, RandomProgramsWithNamesThatCollateEqual) {
  const collator folding = collator::of(std::make_shared<folding_collation>());
  compare_on_random_programs(folding, 5151, true);
  // Each pass reads the facts of both names: the constant b keeps pA(1,B) and, from pa, reads value 2.
  collation_ = folding;
  expect_both("r(X)<-pa(X),X<5,pA(X,b)\n\npa(x)\n1,b\n7,b\n\npA(x)\n1,B\n1,c\n", {failure::none, 0, rows({{"r", "1"}})});
  expect_both("r(X)<-pa(X),X<5,pA(X,b)\n\npa(x)\n1\n7\n\npA(x)\n1,B\n1,c\n", {failure::bad_input, 1, {}});
}

// Rules that compare one variable many times, with every operator, over texts that collate equal without
// being equal ("a" and "A" where case folds), that Hungarian sorts otherwise than bytes ("cs" after "cz"),
// and that English sorts otherwise than bytes ("a" before "B"); facts of two names that may collate equal,
// some too short for the comparisons.
std::string program_with_many_comparisons(std::mt19937_64& random) {
  static constexpr std::array<const char*, 12> texts{"a",  "A", "b", "B",  "c",  "cs",
                                                     "cz", "d", "5", "10", "ab", "aB"};
  static constexpr std::array<const char*, 3> operators{"<", ">", "="};
  static constexpr std::array<const char*, 2> names{"pa", "pA"};
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> body{std::string(names[below(2)]) + "(X,Y)"};
  if (below(4) == 0) {
    const std::string arguments = below(2) ? "(X,Y,Z)" : "(X," + std::string(texts[below(12)]) + ")";
    body.push_back(names[below(2)] + arguments);
  }
  for (std::size_t count = 1 + below(8); count > 0; --count) {
    const char* variable = below(3) == 0 ? "Y" : below(8) == 0 ? "Z" : "X";
    const char* operator_text = operators[below(8) == 0 ? 2 : below(2)];  // "=" keeps least: rarely
    body.push_back(std::string(variable) + operator_text + texts[below(12)]);
  }
  // The comparisons in any order, the atoms among them.
  for (std::size_t i = 1; i < body.size(); ++i) std::swap(body[i], body[below(i + 1)]);
  std::string text = "r(X,Y)<-";
  for (std::size_t i = 0; i < body.size(); ++i) text += (i ? "," : "") + body[i];
  text += "\n";
  for (std::size_t block = 0; block < 2; ++block) {
    text += "\n" + std::string(names[block]) + "(x)\n";
    for (std::size_t lines = below(9); lines > 0; --lines) {
      const std::size_t arity = below(10) == 0 ? 1 : below(6) == 0 ? 3 : 2;
      for (std::size_t i = 0; i < arity; ++i) text += std::string(i ? "," : "") + texts[below(12)];
      text += "\n";
    }
  }
  return text;
}

TEST_F(EngineAgainstLiteral, ManyComparisonsOfOneVariableUnderEveryCollation) {
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  const std::optional<collator> hungarian = collator::named("hu_HU.UTF-8");
  ASSERT_TRUE(english && hungarian) << "a locale is missing: generate it (scripts/test.sh does)";
  const collator folding = collator::of(std::make_shared<folding_collation>());
  for (const collator& collation : {byte_order_collation(), folding, *english, *hungarian}) {
    std::mt19937_64 random(8080);
    int mismatches = 0, deriving = 0, bad_input = 0;
    for (int i = 0; i < 1500; ++i) {
      const std::string text = program_with_many_comparisons(random);
      program for_literal, for_engine;
      ASSERT_TRUE(read_program(text, for_literal) && read_program(text, for_engine)) << text;
      const run_result expected = run_literal(for_literal, collation);
      const run_result actual = run_engine(for_engine, collation);
      deriving += expected.kind == failure::none && !expected.derived.empty();
      bad_input += expected.kind == failure::bad_input;
      if (expected != actual && ++mismatches <= 5) {
        ADD_FAILURE() << text << "literal model: " << expected << "\nengine:        " << actual;
      }
    }
    EXPECT_EQ(mismatches, 0);
    std::cout << "programs with many comparisons: " << deriving << " deriving facts, " << bad_input
              << " meeting a fact too short\n";
  }
}

// Several rules that filter the same facts each with comparisons of their own, so that later ones find the
// kept facts through the order of the relation's values at a position, shared between rules; the facts
// drawn from the texts above, some too short for a comparison.
TEST_F(EngineAgainstLiteral, RulesSharingTheOrderOfARelationsValues) {
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  const std::optional<collator> hungarian = collator::named("hu_HU.UTF-8");
  ASSERT_TRUE(english && hungarian) << "a locale is missing: generate it (scripts/test.sh does)";
  const collator folding = collator::of(std::make_shared<folding_collation>());
  static constexpr std::array<const char*, 12> texts{"a",  "A", "b", "B",  "c",  "cs",
                                                     "cz", "d", "5", "10", "ab", "aB"};
  for (const collator& collation : {byte_order_collation(), folding, *english, *hungarian}) {
    std::mt19937_64 random(6060);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int mismatches = 0, deriving = 0;
    for (int i = 0; i < 400; ++i) {
      std::string text;
      for (std::size_t rule = 0, rules = 2 + below(5); rule < rules; ++rule) {
        const std::string line = program_with_many_comparisons(random);
        text += "r" + std::to_string(rule) + line.substr(1, line.find('\n'));
      }
      for (const char* name : {"pa", "pA"}) {
        text += "\n" + std::string(name) + "(x)\n";
        for (std::size_t lines = below(40); lines > 0; --lines) {
          const std::size_t arity = below(40) == 0 ? 1 : below(6) == 0 ? 3 : 2;
          for (std::size_t k = 0; k < arity; ++k) text += std::string(k ? "," : "") + texts[below(12)];
          text += "\n";
        }
      }
      program for_literal, for_engine;
      ASSERT_TRUE(read_program(text, for_literal) && read_program(text, for_engine)) << text;
      const run_result expected = run_literal(for_literal, collation);
      const run_result actual = run_engine(for_engine, collation);
      deriving += expected.kind == failure::none && !expected.derived.empty();
      if (expected != actual && ++mismatches <= 5) {
        ADD_FAILURE() << text << "literal model: " << expected << "\nengine:        " << actual;
      }
    }
    EXPECT_EQ(mismatches, 0);
    std::cout << "rules sharing value orders: " << deriving << " programs deriving facts\n";
  }
}

// Every fact's origin and every joined rule's counts as the engine traces them, in the literal model's terms:
// the deriving rule by its position in the rule list, the sources by fact index.
struct traced_run {
  run_result result;
  literal::explanation explained;
  std::vector<std::uint32_t> input_lines;  // per input fact
  bool complete = false;
};

std::optional<std::size_t> unless_none(std::uint32_t count) {
  if (count == origins_trace::kNone) return std::nullopt;
  return count;
}

traced_run run_engine_traced(const std::string& text, const collator& collation) {
  program p;
  output_file out = output_file::in_memory();
  input_lines lines;
  traced_run traced;
  if (!read_input(text, out, p.symbols, p.rules, p.facts, &lines).is_ok()) {
    ADD_FAILURE() << "unreadable:\n" << text;
    return traced;
  }
  (void)out.close();
  origins_trace origins;
  origins.add_input_facts(lines.of_facts);
  const std::size_t input_facts = p.facts.size();
  rule_list rules = p.rules;
  fact_snapshot snapshot;
  const status s = evaluate_rules(p.symbols, rules, p.facts, collation, snapshot, nullptr, &origins);
  (void)snapshot.close();
  traced.result = {s.kind(), s.kind() == failure::bad_input ? s.line() : 0, {}};
  if (s.kind() != failure::bad_input) traced.result.derived = rows_of(p.facts, input_facts);
  // A rule that meets malformed input stops part way: what it derived until then has no origin.
  if (s.kind() == failure::bad_input) return traced;
  EXPECT_EQ(origins.kind.size(), p.facts.size()) << text;
  EXPECT_EQ(origins.node_fact.size(), origins.node_parent.size()) << text;
  for (std::size_t f = 0; f < origins.kind.size(); ++f) {
    if (origins.kind[f] == origins_trace::input) {
      traced.explained.origins.push_back({});
      traced.input_lines.push_back(origins.line[f]);
      continue;
    }
    const std::vector<std::uint32_t> sources = origins.sources_of(f);
    traced.explained.origins.push_back({origins.line[f] - std::size_t{1}, {sources.begin(), sources.end()}});
  }
  for (std::size_t r = 0; r < origins.rule_line.size(); ++r) {
    literal::rule_count& rule = traced.explained.rules.emplace_back();
    rule.rule = origins.rule_line[r] - std::size_t{1};
    for (std::size_t i = origins.rule_items_from[r]; i < origins.rule_items_from[r + 1]; ++i) {
      rule.items.push_back({unless_none(origins.item_candidates[i]), unless_none(origins.item_facts[i]),
                            origins.item_partial_results[i], unless_none(origins.item_taken_by[i])});
    }
  }
  traced.complete = origins.complete;
  return traced;
}

// What the literal model records, with its facts; nothing after malformed input.
std::optional<literal::explanation> literal_explanation(const std::string& text, const collator& collation,
                                                        run_result& result) {
  program p;
  if (!read_program(text, p)) return std::nullopt;
  literal::record_list facts = records_of(p.facts);
  literal::explanation explained;
  const literal::outcome o = literal::evaluate_rules(p.symbols, p.rules, facts, collation, explained);
  result = run_literal(p, collation);
  if (o.how == literal::outcome::end::bad_input) return std::nullopt;
  return explained;
}

std::string origins_text(const std::vector<literal::fact_origin>& origins) {
  std::string text;
  for (std::size_t f = 0; f < origins.size(); ++f) {
    if (!origins[f].rule) continue;
    text += " " + std::to_string(f) + "<-rule " + std::to_string(*origins[f].rule) + ":";
    for (const std::size_t source : origins[f].sources) text += " " + std::to_string(source);
  }
  return text;
}

// Per rule "rule R:" and per item "candidates/facts/partial results", with "^P" where the atom at body
// position P took its entries; "-" for none.
std::string counts_text(const std::vector<literal::rule_count>& rules) {
  const auto number = [](const std::optional<std::size_t>& n) { return n ? std::to_string(*n) : "-"; };
  std::string text;
  for (const literal::rule_count& rule : rules) {
    text += " rule " + std::to_string(rule.rule) + ":";
    for (const literal::item_count& item : rule.items) {
      text += " " + number(item.candidates) + "/" + number(item.facts) + "/" +
              std::to_string(item.partial_results);
      if (item.taken_by) text += "^" + std::to_string(*item.taken_by);
    }
  }
  return text;
}

// Checks the traced engine against the literal model on `text`: the same facts as an untraced run, every
// fact's origin and every joined rule's counts as the model records them. False where they differ.
bool origins_agree(const std::string& text, const collator& collation) {
  run_result expected;
  const std::optional<literal::explanation> model = literal_explanation(text, collation, expected);
  const traced_run traced = run_engine_traced(text, collation);
  program untraced;
  if (!read_program(text, untraced)) return false;
  const run_result plain = run_engine(untraced, collation);
  bool agree = traced.result == plain && traced.result == expected;
  EXPECT_EQ(traced.result, plain) << "traced and untraced runs differ:\n" << text;
  EXPECT_EQ(traced.result, expected) << "engine and literal model differ:\n" << text;
  if (!model || expected.kind == failure::bad_input) return agree;
  EXPECT_TRUE(traced.complete) << text;
  EXPECT_EQ(origins_text(traced.explained.origins), origins_text(model->origins)) << text;
  EXPECT_EQ(counts_text(traced.explained.rules), counts_text(model->rules)) << text;
  return agree && traced.complete && traced.explained.origins == model->origins &&
         traced.explained.rules == model->rules;
}

std::string example_text(const std::string& name) {
  const auto found = oracle_examples.find(name);
  return found == oracle_examples.end() ? std::string() : found->second;
}

TEST_F(EngineAgainstLiteral, OriginsOfTheExamples) {
  for (const char* name : {"family.txt", "orders.txt", "prices.txt", "route.txt", "staff.txt"}) {
    SCOPED_TRACE(name);
    const std::string text = example_text(name);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(origins_agree(text, collation_));
  }
  // grandparent(anna,cecil) came from the first rule, seeded by parent(anna,bela), input line 6, and extended
  // by child(bela,cecil), which the second rule derived from parent(bela,cecil), input line 7.
  const traced_run family = run_engine_traced(example_text("family.txt"), collation_);
  const std::vector<literal::fact_origin>& origins = family.explained.origins;
  ASSERT_EQ(family.input_lines, (std::vector<std::uint32_t>{6, 7, 8, 11, 12, 13}));
  const fact_rows& derived = family.result.derived;
  const auto at = [&](const std::vector<std::string>& row) {
    return static_cast<std::size_t>(std::find(derived.begin(), derived.end(), row) - derived.begin()) + 6;
  };
  const std::size_t grandparent = at({"grandparent", "anna", "cecil"});
  const std::size_t child = at({"child", "bela", "cecil"});
  ASSERT_LT(grandparent, origins.size());
  EXPECT_EQ(origins[grandparent], (literal::fact_origin{0, {0, child}}));
  EXPECT_EQ(origins[child], (literal::fact_origin{1, {1}}));
}

TEST_F(EngineAgainstLiteral, OriginsOfDocumentedJoins) {
  const std::string chain = std::string("\n") + kChainFacts;
  const char* const cases[] = {
      // Worked examples: a chain with a partial result that matches two facts; equality comparisons that add
      // values (after a seed, and again over a value already bound); a fresh start after an atom without
      // facts.
      "r(X,Z)<-p(X,Y),q(Y,Z)\n",
      "r(X,Y)<-p(X),Y=5\n\np(x)\n1\n2\n",
      "r(X,Y)<-p(X,Y),Y=5\n\np(x)\n1,5\n2,6\n",
      "r(X,Z)<-p(X,Y),q(Y,Z)\n\nq(x)\n2,7\n4,9\n",
      "r(X,Z,W)<-p(X,Y),q(Y,Z),W=0\n",
      // A relation named twice: nothing, then a fresh seed at q after the second p dropped everything.
      "r(X,Z)<-p(X,Y),p(Y,Z)\n\np(x)\n1,2\n2,3\n",
      "r(X,Z)<-p(X,Y),p(Y,Z),q(Z)\n\np(x)\n1,2\n2,3\n\nq(x)\n5\n",
      // A relation named twice with another atom between: each copy of the twice-seeded fact extends.
      "r(X,W)<-p(X,Y),q(Y,W),p(W,V)\n\np(x)\n1,2\n\nq(x)\n2,3\n",
      // Constants bind themselves; a fact longer than its atom, at seeding and at extension.
      "r(X)<-p(X,a)\n\np(x)\n1,a\n2,b\n",
      "r(X,Z)<-p(X,Y),q(Y,Z)\n\np(x)\n1,2,x=9\n\nq(x)\n2,7,9\n",
      // Whole facts copied, and facts of one value shared by many derived facts.
      "r(X,Y)<-p(X,Y)\ns(Y,X)<-r(X,Y)\n\np(x)\n1,2\n3,4\n",
      "t(W)<-p(X),r(X,W)\n\np(x)\n5\n5\n\nr(x)\n5,1\n",
      ("r(X,V)<-p(X,Y),q(Y,Z),t(Y,U),s(U,V)\n\np(x)\n1,2\n3,4\n\nq(x)\n2,7\n2,8\n4,9\n\nt(x)\n2,5\n4,6\n\n"
       "s(x)\n5,a\n6,b\n"),
      // Comparisons before any atom, filters, a head naming a variable twice, values in binding order.
      "r(X)<-X=5,p(X)\n\np(x)\n5\n6\n",
      "r(X,Y)<-p(X),Y<5\n\np(x)\n1\n",
      "r(X,X)<-p(X)\n\np(x)\n1\n",
      // A wide head naming variables several times, with equality comparisons on them.
      "r(Y,X,c,B,Y,W,A,k,Y,X,B,V,A,Z,Y,k)<-p(X,Y),W=0,Y=2,A=1,q(Y,Z),A=3,X<5,W=4,V=5,Q=6\n",
      "r(Y,X)<-p(X,Y),X<5,q(Y,b)\n\np(x)\n1,a\n10,b\n5,c\n7,b\n\nq(x)\na,b\nb,b\nc,a\n",
      // Rules that wait for later ones, and two head symbols of one name.
      "c(X)<-b(X,Y)\nb(X,Y)<-a(X,Y)\nd(X)<-a(X,Y)\n\na(x)\n1,2\n3,4\n",
      "r(X)<-p(X)\nr(X,Y)<-q(X,Y)\ns(X)<-r(X,Y)\n\np(x)\n1\n\nq(x)\n2,3\n",
  };
  for (const char* rules : cases) {
    const std::string text(rules);
    // A program given without facts joins over the chain's.
    EXPECT_TRUE(origins_agree(text.find("\n\n") == std::string::npos ? text + chain : text, collation_));
  }
}

// What each body item took and made, as the literal model and the traced engine both give it: the candidate
// list holds a fact once per atom naming its relation, and the first such atom takes every entry.
TEST_F(EngineAgainstLiteral, CountsOfDocumentedJoins) {
  const struct {
    const char* program;
    const char* counts;  // counts_text
  } cases[] = {
      // Three facts, six entries, all taken by the first atom: six partial results (each fact's record stands
      // twice); the second atom finds none left, taken by body position 0.
      {"g(X,Z)<-p(X,Y),p(Y,Z)\n\np(x)\na,b\nb,c\nc,d\n", " rule 0: 6/3/6 0/0/0^0"},
      // The fact seeded twice binds X=X=1 and Y=Y=2: q's fact holds 2, which matches neither of the two
      // partial results, so none stands after q.
      {"r(X,W)<-p(X,Y),q(Y,W),p(W,V)\n\np(x)\n1,2\n\nq(x)\n2,3\n", " rule 0: 2/1/2 1/1/0 0/0/0^0"},
      // Its twice-rewritten value X=1 is what q's fact holds: each of the two partial results extends, though
      // the next atom finds no fact left and drops them unread.
      {"r(X)<-p(X),q(X),p(X)\n\np(x)\n1\n\nq(x)\nX=1\n", " rule 0: 2/1/2 1/1/2 0/0/0^0"},
      // Comparisons count no candidates and keep the partial results; a filter drops a fact before the join;
      // an atom of a relation without facts takes nothing, and no atom took its entries.
      {"r(X,Y)<-X<5,p(X),Y=2,q(X)\n\np(x)\n1\n7\n", " rule 0: -/-/0 1/1/1 -/-/1 0/0/0"},
      // After an atom that finds nothing, the next one seeds afresh.
      {"r(Z)<-p(X),q(X),s(Z)\n\np(x)\n1\n\ns(x)\n5\n6\n", " rule 0: 1/1/1 0/0/0 2/2/2"},
      // Two rules in evaluation order: the second waits for the first.
      {"t(X)<-r(X)\nr(X)<-p(X)\n\np(x)\n1\n2\n", " rule 1: 2/2/2 rule 0: 2/2/2"},
      // Rules that repeat one another are each joined and counted.
      {"r(X)<-p(X)\ns(X)<-p(X)\n\np(x)\n1\n", " rule 0: 1/1/1 rule 1: 1/1/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    run_result expected;
    const std::optional<literal::explanation> model = literal_explanation(c.program, collation_, expected);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(counts_text(model->rules), c.counts) << "literal model";
    EXPECT_EQ(counts_text(run_engine_traced(c.program, collation_).explained.rules), c.counts) << "engine";
    EXPECT_TRUE(origins_agree(c.program, collation_));
  }
}

// Random programs, traced, against the literal model: origins and counts, under byte order, a collation
// that folds case (with relation names that it takes for one another) and two locales' collations.
// The fast join's origins and counts against the literal model's over random programs under `collation`;
// `twin_names` adds the relations pa, pA, qb and qB, which a folding collation makes equal.
void check_origins_of_random_programs(const collator& collation, bool twin_names) {
  program_generator generator(777, twin_names);
  int disagreements = 0, deriving = 0, taken = 0, repeated = 0;
  const auto check = [&](const std::string& text) {
    run_result expected;
    const std::optional<literal::explanation> model = literal_explanation(text, collation, expected);
    if (model && !expected.derived.empty()) ++deriving;
    if (model) {
      for (const literal::rule_count& rule : model->rules) {
        for (const literal::item_count& item : rule.items) {
          taken += item.taken_by.has_value();
          repeated += item.facts && *item.facts < *item.candidates;
        }
      }
    }
    if (!origins_agree(text, collation)) ++disagreements;
  };
  std::mt19937_64 repeats(99);
  for (int i = 0; i < 1500 && disagreements < 5; ++i) {
    const std::string program = generator.next();
    check(program);
    // Rules that repeat an earlier rule's work, whose facts take their origins from that rule's.
    check(with_repeated_rules(program, repeats));
    if (const std::optional<std::string> text = generator.large_variant()) check(*text);
    if (const std::optional<std::string> text = generator.long_values_variant()) check(*text);
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(deriving, 100);
  // Atoms that found their relation taken, and atoms that took a fact more than once, among them.
  EXPECT_GT(taken, 20);
  EXPECT_GT(repeated, 20);
}

TEST_F(EngineAgainstLiteral, OriginsOfRandomProgramsInByteOrder) {
  check_origins_of_random_programs(byte_order_collation(), false);
}
TEST_F(EngineAgainstLiteral, OriginsOfRandomProgramsUnderAFoldingCollation) {
  check_origins_of_random_programs(collator::of(std::make_shared<folding_collation>()), true);
}
TEST_F(EngineAgainstLiteral, OriginsOfRandomProgramsUnderEnglishCollation) {
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  ASSERT_TRUE(english) << "a locale is missing: generate it (scripts/test.sh does)";
  check_origins_of_random_programs(*english, false);
}
TEST_F(EngineAgainstLiteral, OriginsOfRandomProgramsUnderHungarianCollation) {
  const std::optional<collator> hungarian = collator::named("hu_HU.UTF-8");
  ASSERT_TRUE(hungarian) << "a locale is missing: generate it (scripts/test.sh does)";
  check_origins_of_random_programs(*hungarian, true);
}

}  // namespace
