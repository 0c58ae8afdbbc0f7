// The evaluation engine: runs every rule once, in dependency order, and appends the facts each derives.
#pragma once

#include <cstddef>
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
  static collator of(std::shared_ptr<const platform::collation> collation) { return collator(std::move(collation)); }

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

// The order of an evaluation, for those who show it, by positions in the rule list as it was given: which
// rule waits for which (a body index of the first is the head index of the second; a rule may wait for
// itself), each evaluated rule in turn, and the rules left waiting when evaluation could not finish.
struct evaluation_trace {
  std::vector<std::pair<std::size_t, std::size_t>> waits_for;
  std::vector<std::size_t> evaluated;
  std::vector<std::size_t> waiting;
  // Called after each rule's evaluation with how many rules are evaluated and how many there are.
  void (*rule_evaluated)(std::size_t evaluated, std::size_t total) = nullptr;
};

// Evaluates every rule of `rules` exactly once: the first ready rule in list order each time, where a rule is
// ready when no pending rule's head index is one of its body indices. Before each rule's join the fact
// base is written to the fact snapshot. Derived facts are appended to `facts`. Returns with `rules` empty;
// fails with rules_wait when rules remain and none is ready, with bad_input on a malformed body or fact,
// and with file_problem when the fact snapshot cannot be written. `trace`, when given, receives the order.
[[nodiscard]] status evaluate_rules(const symbol_table& symbols, rule_list& rules, fact_base& facts,
                                    const collator& collation, fact_snapshot& snapshot,
                                    evaluation_trace* trace = nullptr);
