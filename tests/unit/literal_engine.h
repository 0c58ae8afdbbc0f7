// A plain, unoptimised model of rule evaluation that the engine's tests compare it with: fact records shared
// by reference, seeding that rewrites them in place, and the fact base saved before every join and rebuilt
// from the saved copy after it. Every step is a nested scan in the order in which the behaviour is defined.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "driver/facts/fact_base.h"
#include "engine/engine.h"

namespace literal {

using record_ref = std::shared_ptr<Predikatumszimbolum_tipus>;
// Entries may repeat: one record may stand several times in a list.
using record_list = std::vector<record_ref>;

// Every fact of `facts` as a new record, in order.
record_list copy_records(const record_list& facts);

// Each function returning bool returns false on malformed input: a comparison atom with none of "<", ">",
// "=", an empty argument where the variable test needs a first character, or a fact with fewer values than
// a position that is read. Nothing is undone then; the lists are left as they stood.

// Every fact of `facts` once for every body symbol whose name it bears exactly, in fact-base order.
record_list collect_candidates(const Relacio_tipus& rule, const symbol_table& symbols,
                               const record_list& facts);
[[nodiscard]] bool apply_comparison_filters(const Relacio_tipus& rule, const symbol_table& symbols,
                                            const collator& collation, record_list& candidates);
[[nodiscard]] bool apply_constant_filters(const Relacio_tipus& rule, const symbol_table& symbols,
                                          const collator& collation, record_list& candidates);
// Consumes `candidates`; fills `partial_results`. Seeding rewrites the `valtozok` of the candidate records.
[[nodiscard]] bool join_body(const Relacio_tipus& rule, const symbol_table& symbols,
                             const collator& collation, record_list& candidates,
                             record_list& partial_results);
// Appends one derived fact per entry of `partial_results` that binds a head argument.
void project_onto_head(const Relacio_tipus& rule, const symbol_table& symbols,
                       const record_list& partial_results, record_list& facts);

struct outcome {
  enum class end { finished, bad_input, rules_wait };
  end how = end::finished;
  std::size_t rule = 0;  // bad_input: the failing rule's position in the rule list as given
};

// Evaluates the rules of `rules` (not changed) in scheduling order and appends the derived facts to `facts`.
// On bad_input `facts` is as the failing rule left it; on rules_wait it holds every fact derived until then.
outcome evaluate_rules(const symbol_table& symbols, const rule_list& rules, record_list& facts,
                       const collator& collation);
// Where a fact came from: for a derived fact the position in the rule list of the rule that derived it and
// the facts (by fact-base index) that took part in its partial result, one per relation atom that
// contributed, in the order the join used them; nothing for an input fact.
struct fact_origin {
  std::optional<std::size_t> rule;
  std::vector<std::size_t> sources;
  bool operator==(const fact_origin&) const = default;
};
// What one body item of a joined rule took and made: for a relation atom, the entries of the candidate list
// it took and the distinct fact records among them (none for a comparison); the partial results that stood
// after the item; and, for an atom that took no entry because an earlier atom of the same name took its
// relation's entries, that atom's body position.
struct item_count {
  std::optional<std::size_t> candidates;
  std::optional<std::size_t> facts;
  std::size_t partial_results = 0;
  std::optional<std::size_t> taken_by;
  bool operator==(const item_count&) const = default;
};
// Per joined rule, in evaluation order: its position in the rule list, and its body items' counts.
struct rule_count {
  std::size_t rule = 0;
  std::vector<item_count> items;
  bool operator==(const rule_count&) const = default;
};
struct explanation {
  std::vector<fact_origin> origins;  // per fact of `facts` at the end
  std::vector<rule_count> rules;
};
// evaluate_rules that also tells, per fact of `facts` at the end, where it came from, and what each joined
// rule's items took and made.
outcome evaluate_rules(const symbol_table& symbols, const rule_list& rules, record_list& facts,
                       const collator& collation, explanation& explained);
// evaluate_rules with its work bounded, for callers that cannot wait as long as rules that multiply facts
// take here: nothing once it has taken more than `budget` steps (a step is about one fact or partial result
// looked at or made), `facts` then as it stood.
std::optional<outcome> evaluate_rules_within(const symbol_table& symbols, const rule_list& rules,
                                             record_list& facts, const collator& collation,
                                             std::size_t budget, explanation* explained = nullptr);

}  // namespace literal
