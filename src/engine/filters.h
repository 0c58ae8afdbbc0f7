// Filters: a rule's comparison and constant filters, as passes that narrow its candidates, and the walk
// that runs them over the facts while the candidates are collected. The engine's own header: nothing
// outside the engine includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bytes/keyed_hash.h"
#include "driver/records/records.h"
#include "driver/records/status.h"
#include "engine/candidates.h"
#include "engine/rule_context.h"

namespace engine_internal {

// One filter pass: keeps a fact of the relation named `nev` (or of a name that collates equal) when the
// collation of `text` with its value at `position` gives `operator_value`; facts of other names stay.
struct filter_pass {
  const Predikatumszimbolum_tipus* atom;  // the body symbol that reads the value, for the message
  std::uint32_t nev;
  std::size_t position;
  int operator_value;
  std::string_view text;  // a view into the symbol table, which does not change during evaluation
};

// A rule's passes in the order they run. A pass identical to an earlier one (same body name, position,
// operator and text) is left out: every fact it would read has passed that test already, so it could neither
// drop one nor meet a fact too short.
class pass_list {
 public:
  void add(const Predikatumszimbolum_tipus& atom, std::uint32_t nev, std::size_t position, int operator_value,
           std::string_view text) {
    const filter_pass pass{&atom, nev, position, operator_value, text};
    if (seen_.insert(pass).second) passes_.push_back(pass);
  }
  const std::vector<filter_pass>& passes() const { return passes_; }

 private:
  struct same_test {
    bool operator()(const filter_pass& x, const filter_pass& y) const {
      return x.nev == y.nev && x.position == y.position && x.operator_value == y.operator_value &&
             x.text == y.text;
    }
  };
  struct test_hash {
    std::size_t operator()(const filter_pass& pass) const {
      std::size_t h = keyed_text_hash{}(pass.text);
      h = h * 31 + pass.nev;
      h = h * 31 + pass.position;
      return h * 31 + static_cast<std::size_t>(pass.operator_value + 1);
    }
  };
  std::vector<filter_pass> passes_;
  std::unordered_set<filter_pass, test_hash, same_test> seen_;
};

// The comparison filters of a rule. Each comparison atom, in body order, is split at its first "<", else ">",
// else "=" and adds a pass per body symbol that has the left operand as an argument, at its first such
// position: it keeps a candidate of that relation (a name that collates equal) when the collation of the
// right operand with its value there gives the operator's value (+1, -1, 0). The passes are not run here:
// collect_candidates runs them, with those of apply_constant_filters after them, in its one walk over the
// facts (see collect_through_filters). Fails on a comparison without operator, the passes of the comparisons
// before it listed.
[[nodiscard]] status apply_comparison_filters(const rule_context& context, pass_list& passes);

// The constant filters of a rule: per constant argument of a body symbol, in body order, a pass that keeps
// the candidates of that relation (a name that collates equal) whose value there collates equal to the
// constant. Like the comparison filters' passes, they are run in collect_candidates' one walk over the facts.
// Fails on an empty argument, the passes of the arguments before it listed.
[[nodiscard]] status apply_constant_filters(const rule_context& context, pass_list& passes);

// The walk that collects the candidates and filters them at once: appends to `out`, in fact-base order, the
// facts of `runs` (in fact-base order) that every pass of `passes` keeps, each standing as many times as its
// run says. Every pass runs on a fact before the next fact, which keeps what running each pass over the whole
// list in turn keeps. Fails with the fact too short that running the passes in turn would meet first.
[[nodiscard]] status collect_through_filters(const rule_context& context,
                                             const std::vector<filter_pass>& passes,
                                             const std::vector<candidate_run>& runs, candidate_list& out);

}  // namespace engine_internal
