// The evaluation engine: runs every rule once, in dependency order, and appends the facts each derives.
#pragma once

#include <locale>
#include <optional>
#include <string_view>

#include "driver/records.h"
#include "driver/status.h"
#include "snapshot/snapshot.h"

// The locale's string collation, taken as the sign of its three-way comparison.
class collator {
 public:
  // The process locale from the environment (LC_ALL, LC_COLLATE, LANG), or "C" when that names no locale.
  static collator from_environment();
  // The named locale's collation, or nothing when the system has no such locale.
  static std::optional<collator> named(const char* name);

  // -1, 0 or +1 as `left` sorts before, equal to or after `right`.
  int compare(std::string_view left, std::string_view right) const;
  // True when the collation is plain byte order (the C and POSIX locales, and C.UTF-8), so that texts
  // collate equal exactly when they are equal.
  bool is_byte_order() const { return byte_order_; }

 private:
  explicit collator(const std::locale& locale);

  std::locale locale_;
  const std::collate<char>* facet_;
  bool byte_order_;
};

// Evaluates every rule of `rules` exactly once: the first ready rule in list order each time, where a rule is
// ready when no pending rule's head index is one of its body indices. Before each rule's join the fact
// base is written to the fact snapshot. Derived facts are appended to `facts`. Returns with `rules` empty;
// fails with rules_wait when rules remain and none is ready, with bad_input on a malformed body or fact,
// and with file_problem when the fact snapshot cannot be written.
[[nodiscard]] status evaluate_rules(const symbol_table& symbols, rule_list& rules, fact_base& facts,
                                    const collator& collation, fact_snapshot& snapshot);
