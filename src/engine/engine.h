// The evaluation engine: runs every rule once, in dependency order, and appends the facts each derives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/facts/fact_base.h"
#include "driver/records/records.h"
#include "driver/records/status.h"
#include "platform/platform.h"
#include "snapshot/snapshot.h"

// The locale's string collation, taken as the sign of its three-way comparison.
class collator {
 public:
  // The environment's collation (see platform::environment_collation).
  static collator from_environment();
  // The named locale's collation, or nothing when the system has no such locale.
  static std::optional<collator> named(const char* name);
  // Any collation, for tests that need one that no locale offers (different texts that collate equal).
  static collator of(std::shared_ptr<const platform::collation> collation) {
    return collator(std::move(collation));
  }

  // -1, 0 or +1 as `left` sorts before, equal to or after `right`.
  int compare(std::string_view left, std::string_view right) const {
    if (byte_order_) {
      const int result = left.compare(right);
      return (result > 0) - (result < 0);
    }
    return collation_->compare(left, right);
  }
  // True when the collation is plain byte order (the C and POSIX locales, and C.UTF-8), so that texts
  // collate equal exactly when they are equal.
  bool is_byte_order() const { return byte_order_; }

 private:
  explicit collator(std::shared_ptr<const platform::collation> collation)
      : collation_(std::move(collation)), byte_order_(collation_->is_byte_order()) {}

  std::shared_ptr<const platform::collation> collation_;
  bool byte_order_;
};

// The order of an evaluation, for those who show it, by positions in the rule list as it was given and by
// symbol index. What each rule waits for is kept per symbol, as the scheduler keeps it (one entry per rule
// and symbol, never one per pair of rules), flat:
// - per rule, the body symbols it waits for: those that are the head index of some rule (its own included),
//   each once, in body order; where rule r's begin in `waits_on` is waits_from[r], with one more;
// - per symbol, the rules whose head index it is, in list order; where symbol s's begin in `heading` is
//   heads_from[s], with one more;
// - each evaluated rule in turn, and the rules left waiting when evaluation could not finish, in list order;
// - the cycles of waits among the rules left waiting: each a group of rules that wait for each other
//   through the symbols, or a single rule that waits for its own head, its members in list order; where
//   cycle c's members begin in `cycle_members` is cycles_from[c], with one more. A waiting rule that is no
//   member waits, directly or through others, on a cycle.
struct evaluation_trace {
  std::vector<std::uint32_t> waits_from{0};
  std::vector<std::uint32_t> waits_on;
  std::vector<std::uint32_t> heads_from{0};
  std::vector<std::uint32_t> heading;
  std::vector<std::uint32_t> evaluated;
  std::vector<std::uint32_t> waiting;
  std::vector<std::uint32_t> cycles_from{0};
  std::vector<std::uint32_t> cycle_members;
  // Called after each rule's evaluation with how many rules are evaluated and how many there are.
  void (*rule_evaluated)(std::size_t evaluated, std::size_t total) = nullptr;
};

// Where every fact of the fact base came from, for those who explain a result, kept flat so that it grows
// with the facts and the partial results that made them, never with a rule's body times its facts. Per fact,
// by its index in the fact base: its kind, its line (the input line of an input fact; the input line of the
// rule that derived a derived fact) and, for a derived fact, `node`: the partial result it was projected
// from. A partial result is a node: the fact that made it (`node_fact`) and the partial result that fact
// extended (`node_parent`, kNone for a seed). A derived fact's sources are its node's chain read from the
// seed on: the fact that seeded it, then each fact that extended it, one per relation atom that contributed.
// Only the nodes that some derived fact reaches are kept.
// Per evaluated rule, in evaluation order, and per body item: the candidate list's entries that a relation
// atom took (the list holds a fact once per atom naming its relation), the distinct facts among them, the
// partial results that stood after the item and, for an atom that took nothing because an earlier atom of
// the same name took every entry of its relation, that atom's body position; kNone for a comparison's
// candidates and facts and wherever no atom took the entries.
struct origins_trace {
  enum fact_kind : std::uint8_t { input = 0, derived = 1 };
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kNoCandidates = kNone;

  std::vector<std::uint8_t> kind;
  std::vector<std::uint32_t> line;
  std::vector<std::uint32_t> node;  // per fact: kNone for an input fact
  std::vector<std::uint32_t> node_fact, node_parent;

  // Per evaluated rule: its input line; then where its items begin, with one more for the end.
  std::vector<std::uint32_t> rule_line;
  std::vector<std::uint32_t> rule_items_from{0};
  std::vector<std::uint32_t> item_candidates;
  std::vector<std::uint32_t> item_facts;
  std::vector<std::uint32_t> item_partial_results;
  std::vector<std::uint32_t> item_taken_by;

  // False when the sources of some rule's facts could not be told (they then have none); never expected.
  bool complete = true;

  // Adds the facts read from the input, whose input lines `lines` gives in fact-base order.
  void add_input_facts(const std::vector<std::uint32_t>& lines) {
    for (const std::uint32_t at : lines) add_fact(input, at, kNone);
  }
  void add_fact(fact_kind k, std::uint32_t at, std::uint32_t from) {
    kind.push_back(k);
    line.push_back(at);
    node.push_back(from);
  }
  // The sources of fact `fact`, seed first; none for an input fact.
  std::vector<std::uint32_t> sources_of(std::size_t fact) const {
    std::vector<std::uint32_t> sources;
    for (std::uint32_t n = node[fact]; n != kNone; n = node_parent[n]) sources.push_back(node_fact[n]);
    std::reverse(sources.begin(), sources.end());
    return sources;
  }
};

// Evaluates every rule of `rules` exactly once: the first ready rule in list order each time, where a rule is
// ready when no pending rule's head index is one of its body indices. Before each rule's join the fact
// base is written to the fact snapshot. Derived facts are appended to `facts`. Returns with `rules` empty;
// fails with rules_wait when rules remain and none is ready, with bad_input on a malformed body or fact,
// and with file_problem when the fact snapshot cannot be written. `trace`, when given, receives the order;
// `origins`, when given, holding the input facts already, receives every derived fact's origin and each
// rule's counts; a rule that repeats an earlier rule's body over the same facts then takes that rule's
// counts and, for each fact it derives again, the partial result of the fact it copies.
[[nodiscard]] status evaluate_rules(const symbol_table& symbols, rule_list& rules, fact_base& facts,
                                    const collator& collation, fact_snapshot& snapshot,
                                    evaluation_trace* trace = nullptr, origins_trace* origins = nullptr);
