#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/candidates.h"
#include "engine/rule_context.h"
#include "literal_engine.h"
#include "reader/reader.h"
#include "test_support.h"

namespace {

collator byte_order() { return *collator::named("C.UTF-8"); }

struct evaluation {
  status outcome = status::ok();
  std::vector<std::string> facts;  // the whole fact base afterwards
};

// An input read into its lists as the program reads it: the fact base adopts the text.
struct program {
  symbol_table symbols;
  rule_list rules;
  fact_base facts;
  explicit program(const std::string& input) {
    output_file out = output_file::in_memory();
    EXPECT_TRUE(read_input(input, out, symbols, rules, facts).is_ok());
  }
};

// Reads `input` (rules, separator, facts) and evaluates it in a scratch directory.
evaluation evaluate(const std::string& input, const collator& collation = byte_order()) {
  scratch_directory directory;
  program read(input);
  fact_snapshot snapshot;
  evaluation result;
  result.outcome = evaluate_rules(read.symbols, read.rules, read.facts, collation, snapshot);
  EXPECT_TRUE(snapshot.close().is_ok());
  if (result.outcome.is_ok()) {
    EXPECT_TRUE(read.rules.empty());
  }
  result.facts = fact_texts(read.facts);
  return result;
}

// The run failed on bad input: `problem`, about the atom or text `text`.
void expect_bad_input(const evaluation& result, input_problem problem, const std::string& text) {
  EXPECT_EQ(result.outcome.kind(), failure::bad_input);
  EXPECT_EQ(result.outcome.problem(), problem);
  EXPECT_EQ(result.outcome.text(), text);
}

// The facts after the input's own ones.
std::vector<std::string> derived(const std::string& input, const collator& collation = byte_order()) {
  const evaluation result = evaluate(input, collation);
  EXPECT_TRUE(result.outcome.is_ok()) << static_cast<int>(result.outcome.kind());
  const auto input_facts = static_cast<std::ptrdiff_t>(program(input).facts.size());
  return {result.facts.begin() + input_facts, result.facts.end()};
}

using facts = std::vector<std::string>;

// Lists kept flat as "where each begins, with one more" and the entries, taken apart again.
std::vector<std::vector<std::uint32_t>> lists_of(const std::vector<std::uint32_t>& from,
                                                 const std::vector<std::uint32_t>& entries) {
  std::vector<std::vector<std::uint32_t>> lists;
  for (std::size_t i = 0; i + 1 < from.size(); ++i) {
    lists.emplace_back(entries.begin() + from[i], entries.begin() + from[i + 1]);
  }
  return lists;
}

// What the browser page shows of the schedule comes from the scheduler, kept per symbol: the symbols each
// rule waits for, the rules of each head, the order of evaluation, the rules left waiting and their cycles.
TEST(Scheduler, TraceKeepsTheWaitsPerSymbolAndTheCycles) {
  using lists = std::vector<std::vector<std::uint32_t>>;
  const struct {
    std::string input;
    lists waits;  // per rule, the symbols it waits for
    lists heads;  // per symbol, the rules whose head it is
    std::vector<std::uint32_t> evaluated, waiting;
    lists cycles;
  } cases[] = {
      // b(X,Z) (symbol 3) is a symbol of its own: the second rule waits for nothing.
      {"c(X)<-b(X,Y)\ne(X)<-b(X,Z)\nb(X,Y)<-a(X,Y)\n\na(X,Y)\n1,2\n",
       {{1}, {}, {}},
       {{0}, {2}, {1}, {}, {}},
       {1, 2, 0},
       {},
       {}},
      // Two rules of one head, and a rule that waits for itself.
      {"r(X)<-p(X)\nr(X)<-q(X)\ns(X)<-r(X)\nt(X)<-t(X)\n\np(X)\n1\n",
       {{}, {}, {0}, {4}},
       {{0, 1}, {}, {}, {2}, {3}},
       {0, 1, 2},
       {3},
       {{3}}},
      // A cycle of three; a rule that names a symbol twice waits for it once, and waits on the cycle
      // without being on it.
      {"a(X)<-b(X)\nb(X)<-c(X)\nc(X)<-a(X)\nd(X)<-a(X),a(X),e(X)\ne(X)<-p(X)\n\np(X)\n1\n",
       {{1}, {2}, {0}, {0, 4}, {}},
       {{0}, {1}, {2}, {3}, {4}, {}},
       {4},
       {0, 1, 2, 3},
       {{0, 1, 2}}},
      // Two cycles, in the order of their first members.
      {"z(X)<-z(X)\nx(X)<-y(X)\ny(X)<-x(X)\n\np(X)\n1\n",
       {{0}, {2}, {1}},
       {{0}, {1}, {2}},
       {},
       {0, 1, 2},
       {{0}, {1, 2}}},
      // A head evaluated once no longer counts: line 2 waits for r only through its own rule.
      {"r(X)<-p(X)\nr(X)<-s(X)\ns(X)<-r(X)\n\np(X)\n1\n",
       {{}, {2}, {0}},
       {{0, 1}, {}, {2}},
       {0},
       {1, 2},
       {{1, 2}}},
      // No atom right before "<-": head index 0, which the body names, so the rule waits for itself.
      {"p(X) <- q(X)\n\nq(X)\n1\n", {{0}}, {{0}, {}}, {}, {0}, {{0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    scratch_directory directory;
    program read(c.input);
    fact_snapshot snapshot;
    evaluation_trace trace;
    (void)evaluate_rules(read.symbols, read.rules, read.facts, byte_order(), snapshot, &trace);
    EXPECT_EQ(lists_of(trace.waits_from, trace.waits_on), c.waits);
    EXPECT_EQ(lists_of(trace.heads_from, trace.heading), c.heads);
    EXPECT_EQ(trace.evaluated, c.evaluated);
    EXPECT_EQ(trace.waiting, c.waiting);
    EXPECT_EQ(lists_of(trace.cycles_from, trace.cycle_members), c.cycles);
  }
}

// Rules that all wait on one head: the trace holds one entry per rule and symbol, not one per pair of rules.
TEST(Scheduler, TraceGrowsWithTheRulesNotWithTheirPairs) {
  std::string input;
  const int n = 3000;
  for (int i = 0; i < n; ++i) input += "h(X)<-a" + std::to_string(i) + "(X)\n";
  for (int i = 0; i < n; ++i) input += "b" + std::to_string(i) + "(X)<-h(X)\n";
  input += "\nh(X)\n1\n";
  scratch_directory directory;
  program read(input);
  fact_snapshot snapshot;
  evaluation_trace trace;
  ASSERT_TRUE(evaluate_rules(read.symbols, read.rules, read.facts, byte_order(), snapshot, &trace).is_ok());
  EXPECT_EQ(trace.waits_on.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(trace.heading.size(), static_cast<std::size_t>(2 * n));
  EXPECT_EQ(trace.evaluated.size(), static_cast<std::size_t>(2 * n));
  EXPECT_EQ(trace.evaluated[static_cast<std::size_t>(n)], static_cast<std::uint32_t>(n));
}

TEST(Scheduler, CyclesEndWithTheWaitingRules) {
  const struct {
    std::string input;
    std::vector<std::uint64_t> waiting;  // input lines
  } cases[] = {
      {"a(X)<-a(X)\n\na(X)\n1\n", {1}},
      {"x(X)<-p(X)\na(X)<-b(X)\nb(X)<-a(X)\n\np(X)\n1\n", {2, 3}},
      {"p(X) <- q(X)\n\nq(X)\n1\n", {1}},  // no head item: head index 0, which its body names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const evaluation result = evaluate(c.input);
    EXPECT_EQ(result.outcome.kind(), failure::rules_wait);
    EXPECT_EQ(result.outcome.waiting(), c.waiting);
  }
  // Rules evaluated before the cycle was found keep their facts.
  EXPECT_EQ(evaluate("x(X)<-p(X)\na(X)<-b(X)\nb(X)<-a(X)\n\np(X)\n1\n").facts, (facts{"p(1)", "x(1)"}));
}

TEST(Scheduler, LongChainsInEitherOrder) {
  std::string forward, backward;
  for (int i = 1; i <= 2000; ++i) {
    const std::string line = "r" + std::to_string(i) + "(X)<-r" + std::to_string(i - 1) + "(X)\n";
    forward += line;
    backward = line + backward;
  }
  const std::string data = "\nr0(X)\na\n";
  EXPECT_EQ(derived(forward + data).size(), 2000u);
  const auto from_backward = derived(backward + data);
  ASSERT_EQ(from_backward.size(), 2000u);
  EXPECT_EQ(from_backward.front(), "r1(a)");
  EXPECT_EQ(from_backward.back(), "r2000(a)");
}

// The candidates of `set` one by one, as fact positions, each as often as it stands.
std::vector<std::uint32_t> one_by_one(const engine_internal::candidate_set& set) {
  std::vector<std::uint32_t> positions;
  if (set.by_runs) {
    for (const engine_internal::candidate_run& run : set.whole_runs) {
      for (std::uint32_t fact = run.begin; fact < run.end; ++fact) positions.insert(positions.end(), run.times, fact);
    }
  } else {
    for (const engine_internal::candidate& c : set.listed) positions.insert(positions.end(), c.times, c.fact);
  }
  return positions;
}
std::vector<std::uint32_t> one_by_one(const engine_internal::candidate_list& listed) {
  engine_internal::candidate_set set;
  set.listed = listed;
  return one_by_one(set);
}

// The candidates of the first rule of `read` that the literal model's collecting and then each of its filters
// in turn keep, as fact positions, each as often as it stands; nothing where a filter fails.
std::optional<std::vector<std::uint32_t>> filtered_in_turn(const program& read, const collator& collation,
                                                           bool filter = true) {
  literal::record_list records;
  for (std::size_t fact = 0; fact < read.facts.size(); ++fact) {
    auto record = std::make_shared<Predikatumszimbolum_tipus>();
    record->nev = std::string(read.facts.interned().text(read.facts.nev(fact)));
    for (const text_ref value : read.facts.valtozok(fact)) record->valtozok.emplace_back(read.facts.text(value));
    records.push_back(std::move(record));
  }
  literal::record_list kept = literal::collect_candidates(read.rules[0], read.symbols, records);
  if (filter && (!literal::apply_comparison_filters(read.rules[0], read.symbols, collation, kept) ||
                 !literal::apply_constant_filters(read.rules[0], read.symbols, collation, kept))) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> positions;
  for (const literal::record_ref& record : kept) {
    positions.push_back(static_cast<std::uint32_t>(std::find(records.begin(), records.end(), record) - records.begin()));
  }
  return positions;
}

TEST(Filters, ComparisonAndConstantPasses) {
  // X<5 keeps 1 and 10; the constant b keeps q(a,b) and q(b,b).
  EXPECT_EQ(derived("r(X,Y)<-p(X,Y),X<5,q(Y,b)\n\np(A,B)\n1,a\n10,b\n5,c\n7,b\n\nq(A,B)\na,b\nb,b\nc,a\n"),
            (facts{"r(1,a)", "r(10,b)"}));
}

TEST(Filters, CandidateListAfterFilters) {
  program read("s(X,Z)<-p(X,Y),p(Y,Z),X<5\n\np(A,B)\n1,2\n2,3\n7,1\n");
  const collator collation = byte_order();
  const auto prepared = engine_internal::prepare_symbols(read.symbols, read.facts.interned());
  const engine_internal::rule_context context{read.symbols, prepared, read.facts, collation, read.rules[0], 1};
  // Each fact stands twice: two body symbols bear its name.
  EXPECT_EQ(filtered_in_turn(read, collation, false), (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2}));
  engine_internal::candidate_set candidates;
  ASSERT_TRUE(engine_internal::collect_candidates(context, candidates).is_ok());
  using engine_internal::candidate_list;
  EXPECT_EQ(candidates.listed, (candidate_list{{0, 2}, {1, 2}}));
  EXPECT_EQ(filtered_in_turn(read, collation), one_by_one(candidates));
}

// The filters run every pass on a fact before the next fact, yet fail as running each pass over all facts in
// turn does: with the fact too short of the earliest pass that meets one, else with the malformed item that
// stops the passes after it. The same in byte order and where the locale collates (where the comparisons of
// one variable and operator are asked together, but only those before the pass that meets the fact).
TEST(Filters, FailuresInPassOrderNotFactOrder) {
  const struct {
    const char* name;
    std::string input;
    input_problem problem;
    std::string text;  // the atom that reads the fact, or the malformed item
    std::string fact;  // the fact too short
  } cases[] = {
      {"a later pass meets a fact that an earlier pass drops", "r(X)<-p(X,Y,a),X<5\n\np(A)\n1,2,a\n9\n3\n",
       input_problem::fact_too_short, "p(X,Y,a)", "p(3)"},
      {"a fact too short for an earlier pass comes after one too short for a later pass",
       "r(X)<-p(X,Y),Y<5,q(X,Z,c)\n\nq(A)\n1,2\n\np(A)\n1\n", input_problem::fact_too_short, "p(X,Y)",
       "p(1)"},
      {"a constant's fact too short before a comparison's one",
       "r(X)<-q(X,Z,c),p(X,Y),Y<5\n\nq(A)\n1,2\n\np(A)\n1\n", input_problem::fact_too_short, "p(X,Y)",
       "p(1)"},
      {"a fact too short before a malformed comparison", "r(X)<-p(X,Y),Y<5,Xa\n\np(A)\n1\n",
       input_problem::fact_too_short, "p(X,Y)", "p(1)"},
      {"a malformed comparison before the pass that would meet the fact", "r(X)<-p(X,Y),Xa,Y<5\n\np(A)\n1\n",
       input_problem::comparison_without_operator, "Xa", ""},
      {"a fact too short for a comparison before an empty argument", "r(X)<-p(X,Y),q(),Y<5\n\np(A)\n1\n",
       input_problem::fact_too_short, "p(X,Y)", "p(1)"},
      {"an empty argument before a constant's pass", "r(X)<-q(),p(X,a)\n\np(A)\n1\n",
       input_problem::empty_argument, "q()", ""},
      {"a constant's pass before an empty argument", "r(X)<-p(X,a),q()\n\np(A)\n1\n",
       input_problem::fact_too_short, "p(X,a)", "p(1)"},
      {"a comparison after the pass that meets the fact drops it, yet it is met",
       "r(X)<-p(X,Y),X<5,Y<3,X<2\n\np(A)\n3\n1\n", input_problem::fact_too_short, "p(X,Y)", "p(3)"},
      {"equalities after the pass that meets the fact disagree", "r(X)<-p(X,Y),X=3,Y<3,X=1\n\np(A)\n1\n3\n",
       input_problem::fact_too_short, "p(X,Y)", "p(3)"},
  };
  const collator folding = collator::of(std::make_shared<folding_collation>());
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  const std::optional<collator> hungarian = collator::named("hu_HU.UTF-8");
  ASSERT_TRUE(english && hungarian) << "a locale is missing: generate it (scripts/test.sh does)";
  for (const collator& collation : {byte_order(), folding, *english, *hungarian}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const evaluation result = evaluate(c.input, collation);
      expect_bad_input(result, c.problem, c.text);
      const bool short_fact = result.outcome.problem() == input_problem::fact_too_short;
      EXPECT_EQ(short_fact ? format_atom(result.outcome.fact()) : "", c.fact);
    }
  }
}

// Several comparisons of one variable and operator keep what each in turn keeps, by the locale's order, where
// it differs from byte order and where different texts collate equal.
TEST(Filters, ComparisonsOfOneVariableUnderCollation) {
  const collator folding = collator::of(std::make_shared<folding_collation>());
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  const std::optional<collator> hungarian = collator::named("hu_HU.UTF-8");
  ASSERT_TRUE(english && hungarian) << "a locale is missing: generate it (scripts/test.sh does)";
  const struct {
    const char* name;
    const collator& collation;
    std::string input;
    facts kept;
  } cases[] = {
      {"equal to texts that collate equal", folding, "r(X)<-p(X,Y),Y=a,Y=A\n\np(A)\n1,a\n2,A\n3,b\n",
       {"r(1)", "r(2)"}},
      {"equal to texts that do not", folding, "r(X)<-p(X,Y),Y=a,Y=b,Y=a\n\np(A)\n1,a\n2,b\n", {}},
      {"below and above texts that collate equal", folding,
       "r(X)<-p(X),X<b,X>A,X<B,X>a\n\np(A)\na\nab\nB\nAb\nb\n", {"r(ab)", "r(Ab)"}},
      {"below two texts, the later first in the locale", *hungarian,
       "r(X)<-p(X),X<cs,X<cz\n\np(A)\nc\ncy\ncz\ncs\nd\n", {"r(c)", "r(cy)"}},
      {"above two texts, the later last in the locale", *hungarian,
       "r(X)<-p(X),X>cz,X>cs\n\np(A)\nc\ncz\ncs\ncsa\nd\n", {"r(csa)", "r(d)"}},
      {"below a lower-case text first in the locale", *english, "r(X)<-p(X),X<B,X<a\n\np(A)\na\nA\n0\n",
       {"r(0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(derived(c.input, c.collation), c.kept);
  }
}

// Outside byte order the comparisons of one variable and operator cost one collation per fact, not one per
// comparison and fact: a hundred facts more cost at most two hundred collations more here.
TEST(Filters, ComparisonsOfOneVariableCollateEachValueOnce) {
  class counting_collation : public folding_collation {
   public:
    int compare(std::string_view left, std::string_view right) const override {
      ++calls;
      return folding_collation::compare(left, right);
    }
    mutable std::size_t calls = 0;
  };
  const auto collations_for = [](int fact_count) {
    std::string input = "r(X)<-p(X)";
    for (int i = 0; i < 40; ++i) input += ",X<z" + std::to_string(39 - i % 7) + ",X>b" + std::to_string(i);
    input += "\n\np(A)\n";
    for (int i = 0; i < fact_count; ++i) input += "v" + std::to_string(i) + "\n";
    program read(input);
    const auto counting = std::make_shared<counting_collation>();
    const collator collation = collator::of(counting);
    const auto prepared = engine_internal::prepare_symbols(read.symbols, read.facts.interned());
    const engine_internal::rule_context context{read.symbols, prepared,      read.facts,
                                                collation,    read.rules[0], 1};
    engine_internal::candidate_set kept;
    EXPECT_TRUE(engine_internal::collect_candidates(context, kept).is_ok());
    EXPECT_EQ(one_by_one(kept).size(), static_cast<std::size_t>(fact_count));
    return counting->calls;
  };
  EXPECT_LE(collations_for(200), collations_for(100) + 200);
}

// The filtered candidates equal what the literal model's collecting and then each of its filters in turn give, in byte order and where
// names collate equal (a pass reads the facts of both names), and without filters.
TEST(Filters, OneWalkKeepsWhatTheFiltersInTurnKeep) {
  const collator folding = collator::of(std::make_shared<folding_collation>());
  const struct {
    const char* name;
    std::string input;
    const collator* collation;
    engine_internal::candidate_list kept;
  } cases[] = {
      {"comparison and constant",
       "r(X,Y)<-p(X,Y,c1),X<m\n\np(A)\nab,1,c1\nzz,2,c1\nmm,3,c1\nm,4,c1\nl,5,c2\nl,6,c1\n",
       nullptr,
       {{0, 1}, {5, 1}}},
      {"two names, one kept fully",
       "r(X)<-p(X),q(X,b),X>1\n\np(A)\n1\n2\n\nq(A)\n2,b\n3,a\n0,b\n",
       nullptr,
       {{1, 1}, {2, 1}}},
      {"a name read twice",
       "s(X,Z)<-p(X,Y),p(Y,Z),X<5\n\np(A,B)\n1,2\n2,3\n7,1\n",
       nullptr,
       {{0, 2}, {1, 2}}},
      {"names that collate equal",
       "r(X)<-pa(X),X<5,pA(X,b)\n\npa(x)\n1,b\n7,b\n\npA(x)\n1,B\n1,c\n",
       &folding,
       {{0, 1}, {2, 1}}},
      {"collation outside byte order", "r(X)<-p(X),X>B\n\np(A)\na\nc\nC\nb\n", &folding, {{1, 1}, {2, 1}}},
      {"no filters: whole runs, one name in two",
       "r(X)<-p(X),q(X,Y),p(X)\n\np(A)\n1\n2\n\ns(A)\n9\n\nq(A)\n3,4\n\np(A)\n5\n",
       nullptr,
       {{0, 2}, {1, 2}, {3, 1}, {4, 2}}},
  };
  const collator bytes = byte_order();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program read(c.input);
    const collator& collation = c.collation != nullptr ? *c.collation : bytes;
    const auto prepared = engine_internal::prepare_symbols(read.symbols, read.facts.interned());
    const engine_internal::rule_context context{read.symbols, prepared,      read.facts,
                                                collation,    read.rules[0], 1};
    EXPECT_EQ(filtered_in_turn(read, collation), one_by_one(c.kept));
    engine_internal::candidate_set walked;
    walked.listed = {{7, 7}};  // replaced
    ASSERT_TRUE(engine_internal::collect_candidates(context, walked).is_ok());
    EXPECT_EQ(one_by_one(walked), one_by_one(c.kept));
  }
}

// Worked examples: the facts each input derives, after the input's own facts, which stay as they were.
TEST(Evaluation, WorkedExamples) {
  const struct {
    const char* name;
    std::string input;
    facts derived;
  } cases[] = {
      // Scheduling.
      {"a waiting rule goes right after the rule it waits for",  // second line, first line, third line
       "c(X)<-b(X,Y)\nb(X,Y)<-a(X,Y)\nd(X)<-a(X,Y)\n\na(X,Y)\n1,2\n", {"b(1,2)", "c(1)", "d(1)"}},
      // b(X,Z) is a symbol of its own: the second line does not wait for the rule that derives b facts.
      {"readiness compares symbol indices, not names",
       "c(X)<-b(X,Y)\ne(X)<-b(X,Z)\nb(X,Y)<-a(X,Y)\n\na(X,Y)\n1,2\n\nb(X,Y)\n7,8\n",
       {"e(7)", "b(1,2)", "c(7)", "c(1)"}},
      {"independent rules run in input order, and shared heads both run",
       "r(X)<-p(X)\nr(X)<-q(X)\ns(X)<-r(X)\nt(X)<-p(X)\n\np(X)\n1\n\nq(X)\n2\n",
       {"r(1)", "r(2)", "s(1)", "s(2)", "t(1)"}},
      {"the fact base grows by the derived facts only",
       "r(X,Y)<-p(X,Y),p(Y,X)\ns(X)<-p(X,Y)\n\np(A,B)\n1,2\n2,1\n", {"s(1)", "s(2)"}},
      // Joins.
      {"chain join, one partial result matching two facts",
       "r(X,Z)<-p(X,Y),q(Y,Z)\n\np(A,B)\n1,2\n3,4\n\nq(A,B)\n2,7\n2,8\n4,9\n",
       {"r(1,7)", "r(1,8)", "r(3,9)"}},
      {"equality comparison as a binding", "r(X,Y)<-p(X),Y=5\n\np(A)\n1\n2\n", {"r(1,5)", "r(2,5)"}},
      {"equality comparison bound twice", "r(X,Y)<-p(X,Y),Y=5\n\np(A,B)\n1,5\n2,6\n", {"r(1,5,5)"}},
      {"a fresh start", "r(X,Z)<-p(X,Y),q(Y,Z)\n\nq(A,B)\n2,7\n4,9\n", {"r(7)", "r(9)"}},
      {"no body items", "r(X)<-\n\np(A)\n1\n", {}},
      {"a longer fact joins on its first values", "r(X,Z)<-p(X,Y),q(Y,Z)\n\np(A,B)\n1,2\n\nq(A,B)\n2,7,9\n",
       {"r(1,7)"}},
      {"a comparison before the first relation atom binds nothing", "r(X)<-X=5,p(X)\n\np(A)\n5\n6\n",
       {"r(5)"}},
      {"< and > never bind", "r(X,Y)<-p(X),Y<5\n\np(A)\n1\n", {"r(1)"}},
      {"no shared variable, no cross product", "r(X,Y)<-p(X),q(Y)\n\np(A)\n1\n2\n\nq(A)\n3\n", {}},
      // The facts' values are then never read, even where they are too short.
      {"no shared variable, no read", "r(X)<-p(X),q(Y,Z)\n\np(A)\n1\n\nq(A)\n1\n", {}},
      {"only the shared variable is tested", "r(X,Y)<-p(X,Y),q(X,Y)\n\np(A,B)\n1,2\n\nq(A,B)\n1,3\n",
       {"r(1,2,3)"}},
      {"binding order, not head order", "r(Y,X)<-p(X,Y)\n\np(A,B)\n1,2\n", {"r(1,2)"}},
      {"a head naming a variable twice", "r(X,X)<-p(X)\n\np(A)\n1\n", {"r(1,1)"}},
      {"a head variable no body item binds", "r(X,W)<-p(X)\n\np(A)\n1\n", {"r(1)"}},
      {"a head with the empty name", "(X)<-p(X)\n\np(A)\n1\n", {}},
      {"a head with the empty name over a join", "(X,Z)<-p(X,Y),q(Y,Z)\n\np(A,B)\n1,2\n\nq(A,B)\n2,3\n", {}},
      {"a constant binds itself", "r(X)<-p(X,a)\n\np(A,B)\n1,a\n2,b\n", {"r(1)"}},
      {"a relation named twice", "r(X,Z)<-p(X,Y),p(Y,Z)\n\np(A,B)\n1,2\n2,3\n", {}},
      {"seeded afresh after a relation named twice",
       "r(X,Z)<-p(X,Y),p(Y,Z),q(Z)\n\np(A,B)\n1,2\n2,3\n\nq(A)\n5\n", {"r(5)"}},
      {"equality after several matches",
       "r(X,Z,W)<-p(X,Y),q(Y,Z),W=0\n\np(A,B)\n1,2\n3,4\n\nq(A,B)\n2,7\n2,8\n4,9\n",
       {"r(1,7,0)", "r(1,8,0)", "r(3,9,0)"}},
      {"a chain through several matches",
       "r(X,V)<-p(X,Y),q(Y,Z),t(Y,U),s(U,V)\n\np(A,B)\n1,2\n3,4\n\nq(A,B)\n2,7\n2,8\n4,9\n\n"
       "t(A,B)\n2,5\n4,6\n\ns(A,B)\n5,a\n6,b\n",
       {"r(1,a)", "r(1,a)", "r(3,b)"}},
      {"duplicates are kept", "r(X)<-p(X)\n\np(A)\n1\n1\n\nr(A)\n1\n", {"r(1)", "r(1)"}},
      // Values beyond the atom's arguments stay without a variable unless they hold "=".
      {"extra values at seeding", "r(X,Y)<-p(X)\n\np(A)\n1,Y=7,9\n", {"r(1,7)"}},
      {"an argument holding =", "r(A)<-p(A=B)\n\np(A)\n1\n", {"r(B=1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const evaluation result = evaluate(c.input);
    ASSERT_TRUE(result.outcome.is_ok()) << static_cast<int>(result.outcome.kind());
    const facts given = fact_texts(program(c.input).facts);
    ASSERT_GE(result.facts.size(), given.size());
    const auto input_facts = static_cast<std::ptrdiff_t>(given.size());
    EXPECT_EQ(facts(result.facts.begin(), result.facts.begin() + input_facts), given);
    EXPECT_EQ(facts(result.facts.begin() + input_facts, result.facts.end()), c.derived);
  }
}

TEST(Evaluation, MalformedBodiesAndFactsNameTheRuleLine) {
  const struct {
    const char* name;
    std::string input;
    std::uint64_t line;
    input_problem problem;
    std::string text;  // the comparison, or the atom that reads the fact
  } cases[] = {
      {"a comparison without operator", "q(X)<-p(X)\nr(X)<-p(X),Xa\n\np(A)\n1\n", 2,
       input_problem::comparison_without_operator, "Xa"},
      {"an empty argument", "r(X)<-p()\n\np(A)\n1\n", 1, input_problem::empty_argument, "p()"},
      {"a fact too short for a comparison", "r(X)<-p(Y,X),X<5\n\np(A)\n1\n", 1, input_problem::fact_too_short,
       "p(Y,X)"},
      {"a fact too short for a constant", "r(X)<-p(X,a)\n\np(A)\n1\n", 1, input_problem::fact_too_short, "p(X,a)"},
      {"a fact too short for seeding", "r(X)<-p(X,Y)\n\np(A)\n1\n", 1, input_problem::fact_too_short, "p(X,Y)"},
      {"a fact too short for the shared variable", "r(X)<-p(X),q(Y,X)\n\np(A)\n1\n\nq(A)\n1\n", 1,
       input_problem::fact_too_short, "q(Y,X)"},
      {"a fact too short for extension", "r(X)<-p(X),q(X,Y)\n\np(A)\n1\n\nq(A)\n1\n", 1,
       input_problem::fact_too_short, "q(X,Y)"},
      {"a fact too short under a nameless head", "(X)<-p(X),q(X,Y)\n\np(A)\n1\n\nq(A)\n1\n", 1,
       input_problem::fact_too_short, "q(X,Y)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const evaluation result = evaluate(c.input);
    expect_bad_input(result, c.problem, c.text);
    EXPECT_EQ(result.outcome.line(), c.line);
  }
  // The fact and the position it lacks, for the message.
  const evaluation short_fact = evaluate("r(X)<-p(X,Y)\n\np(A)\n1\n");
  EXPECT_EQ(format_atom(short_fact.outcome.fact()), "p(1)");
  EXPECT_EQ(short_fact.outcome.position(), 1u);
}

// A fact that the fact base refuses during a rule's join ends the run with the refusal, before any failure
// the join meets after it (here the fact too short that seeding meets once r(1) is added and r(2) refused),
// and before the next rule.
TEST(Evaluation, AFactPastTheLimitEndsTheRunFirst) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"before a fact too short", "r(X)<-p(X,Y)\n\np(A)\n1,a\n2,b\n3\n"},
      {"before the next rule", "r(X)<-p(X,Y)\ns(X)<-r(X)\n\np(A)\n1,a\n2,b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory directory;
    program read(c.input);
    fact_snapshot snapshot;
    const std::size_t input_facts = read.facts.size();
    status outcome = status::ok();
    {
      const lowered_fact_limit limit(input_facts + 1);
      outcome = evaluate_rules(read.symbols, read.rules, read.facts, byte_order(), snapshot);
    }
    EXPECT_TRUE(snapshot.close().is_ok());
    EXPECT_EQ(outcome.kind(), failure::out_of_memory);
    EXPECT_EQ(read.facts.size(), input_facts + 1);
    EXPECT_EQ(fact_text(read.facts, input_facts), "r(1)");
  }
}

// Collation under a real locale: texts, not numbers, and not byte order either.
TEST(Collation, UnderARealLocale) {
  const std::optional<collator> english = collator::named("en_US.UTF-8");
  ASSERT_TRUE(english.has_value()) << "the en_US.UTF-8 locale is missing: generate it (scripts/test.sh does)";
  EXPECT_FALSE(english->is_byte_order());
  EXPECT_EQ(derived("r(X)<-p(X),X<5\n\np(A)\n1\n10\n45\n100\n5\n50\n6\n7\n", *english),
            (facts{"r(1)", "r(10)", "r(45)", "r(100)"}));
  // "a" sorts before "B" in English, after it in byte order.
  const std::string input = "r(X)<-p(X),X<B\n\np(A)\na\nC\n";
  EXPECT_EQ(derived(input, *english), (facts{"r(a)"}));
  EXPECT_EQ(derived(input, byte_order()), (facts{}));
  EXPECT_EQ(english->compare("a", "B"), -1);
  EXPECT_EQ(english->compare("b", "b"), 0);
  EXPECT_EQ(english->compare("c", "B"), 1);
}

TEST(Collation, ByteOrderLocales) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    const auto collation = collator::named(name);
    ASSERT_TRUE(collation.has_value());
    EXPECT_TRUE(collation->is_byte_order());
    EXPECT_EQ(collation->compare("B", "a"), -1);
    EXPECT_EQ(collation->compare(std::string_view("a\0b", 3), std::string_view("a\0c", 3)), -1);
  }
  EXPECT_FALSE(collator::named("no_SUCH.locale").has_value());
}

}  // namespace
