// The evaluation order handed to the browser page for its picture of the rules.
#include <emscripten.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/platform.h"

// clang-format off
EM_JS(void, ruleval_show_order, (const std::size_t* waits_for, int waits_for_count, const std::size_t* evaluated,
                                 int evaluated_count, const std::size_t* waiting, int waiting_count), {
  if (typeof Module.onEvaluationOrder !== "function") return;
  const positions = (at, count) => Array.from(HEAPU32.subarray(at >>> 2, (at >>> 2) + count));
  const pairs = positions(waits_for, 2 * waits_for_count);
  const edges = [];
  for (let i = 0; i < pairs.length; i += 2) edges.push([pairs[i], pairs[i + 1]]);
  Module.onEvaluationOrder(positions(evaluated, evaluated_count), positions(waiting, waiting_count), edges);
});
EM_JS(void, ruleval_show_rules_evaluated, (double evaluated, double total), {
  if (typeof Module.onRulesEvaluated === "function") Module.onRulesEvaluated(evaluated, total);
});
// clang-format on

namespace platform {

bool shows_evaluation_order() { return true; }

void show_evaluation_order(const std::vector<std::pair<std::size_t, std::size_t>>& waits_for,
                           const std::vector<std::size_t>& evaluated, const std::vector<std::size_t>& waiting) {
  // The pairs as one flat list of positions: rule, the rule it waits for, and so on.
  std::vector<std::size_t> flat;
  flat.reserve(2 * waits_for.size());
  for (const auto& [rule, waits_on] : waits_for) {
    flat.push_back(rule);
    flat.push_back(waits_on);
  }
  ruleval_show_order(flat.data(), static_cast<int>(waits_for.size()), evaluated.data(),
                     static_cast<int>(evaluated.size()), waiting.data(), static_cast<int>(waiting.size()));
}

void show_rules_evaluated(std::size_t evaluated, std::size_t total) {
  ruleval_show_rules_evaluated(static_cast<double>(evaluated), static_cast<double>(total));
}

}  // namespace platform
