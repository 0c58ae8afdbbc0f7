// The evaluation order handed to the browser page for its picture of the rules.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <span>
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
// The arrays of an origins trace as views of the program's memory, copied out, handed to Module.onOrigins.
// `parts` holds, per array, where it starts and how many entries it has: kind (bytes), then the 32-bit ones.
EM_JS(void, ruleval_show_origins, (const std::uint32_t* parts, double first_result_line), {
  const part = (i) => HEAPU32.subarray((parts >>> 2) + 2 * i, (parts >>> 2) + 2 * i + 2);
  const bytes = (i) => HEAPU8.slice(part(i)[0], part(i)[0] + part(i)[1]);
  const words = (i) => HEAPU32.slice(part(i)[0] >>> 2, (part(i)[0] >>> 2) + part(i)[1]);
  Module.onOrigins({
    kind: bytes(0), line: words(1), node: words(2), node_fact: words(3), node_parent: words(4),
    first_result_line, shown: words(5), rule_line: words(6), rule_items_from: words(7),
    item_candidates: words(8), item_facts: words(9), item_partial_results: words(10), item_taken_by: words(11),
  });
});
EM_JS(int, ruleval_wants_origins, (), { return typeof Module.onOrigins === "function" ? 1 : 0; });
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

bool shows_origins() { return ruleval_wants_origins() != 0; }

void show_origins(const origins_arrays& origins) {
  const auto at = [](const void* data) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  };
  std::vector<std::uint32_t> parts = {at(origins.kind.data()),
                                      static_cast<std::uint32_t>(origins.kind.size())};
  for (const std::span<const std::uint32_t> words :
       {origins.line, origins.node, origins.node_fact, origins.node_parent, origins.shown, origins.rule_line,
        origins.rule_items_from, origins.item_candidates, origins.item_facts, origins.item_partial_results,
        origins.item_taken_by}) {
    parts.push_back(at(words.data()));
    parts.push_back(static_cast<std::uint32_t>(words.size()));
  }
  ruleval_show_origins(parts.data(), static_cast<double>(origins.first_result_line));
}

void show_rules_evaluated(std::size_t evaluated, std::size_t total) {
  ruleval_show_rules_evaluated(static_cast<double>(evaluated), static_cast<double>(total));
}

}  // namespace platform
