// What every step of one rule's evaluation reads: the rule, its symbols prepared for exact comparison by
// id, the fact base and the collation. The engine's own header: nothing outside the engine includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/facts/fact_base.h"
#include "driver/records/records.h"
#include "driver/records/status.h"
#include "engine/engine.h"

namespace engine_internal {

// A symbol with its texts interned among the run's texts (fact_base::interned), so that exact comparisons of
// names and variables compare ids.
struct prepared_symbol {
  std::uint32_t nev = 0;
  std::vector<std::uint32_t> valtozok;
  bool is_comparison = false;  // no arguments: `nev` is the whole comparison text
};

std::vector<prepared_symbol> prepare_symbols(const symbol_table& symbols, text_pool& texts);

struct rule_context {
  const symbol_table& symbols;
  const std::vector<prepared_symbol>& prepared;
  fact_base& facts;
  const collator& collation;
  const Relacio_tipus& rule;
  std::uint64_t line;  // the rule's input line, for messages
};

// The values of facts asked for mostly in fact order: the value run of the fact asked about last answers
// the next one when it holds it, without a search. Runs never move, so the answers stay valid while facts
// are added.
class value_reader {
 public:
  explicit value_reader(const fact_base& facts) : facts_(facts) {}
  RULEVAL_ALWAYS_INLINE std::span<const text_ref> operator()(std::uint32_t fact) {
    if (fact - run_.begin >= run_.end - run_.begin) run_ = facts_.value_run_of(fact);
    return run_.values(fact);
  }

 private:
  const fact_base& facts_;
  fact_base::value_run run_{};  // empty at first
};

// The malformed-input failure of a fact that has no value at `position`, which `atom` would read.
status short_fact(const rule_context& context, std::uint32_t fact, std::size_t position,
                  const Predikatumszimbolum_tipus& atom);

}  // namespace engine_internal
