#include "engine/schedule_trace.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace engine_internal {

void trace_waits(const rule_list& rules, std::size_t symbol_count, evaluation_trace& trace) {
  // The rules of each head index, counted first, then placed.
  trace.heads_from.assign(symbol_count + 1, 0);
  for (const Relacio_tipus& rule : rules) ++trace.heads_from[static_cast<std::size_t>(rule.mit) + 1];
  for (std::size_t s = 0; s < symbol_count; ++s) trace.heads_from[s + 1] += trace.heads_from[s];
  trace.heading.resize(rules.size());
  std::vector<std::uint32_t> placed(trace.heads_from.begin(), trace.heads_from.end() - 1);
  for (std::size_t r = 0; r < rules.size(); ++r) {
    trace.heading[placed[static_cast<std::size_t>(rules[r].mit)]++] = static_cast<std::uint32_t>(r);
  }

  // Each rule waits for the body symbols that are some rule's head; a symbol named twice counts once.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> last_rule(symbol_count, kNone);  // the last rule that listed the symbol
  trace.waits_from.assign(1, 0);
  trace.waits_on.clear();
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (const std::int32_t index : rules[r].mibol) {
      const auto symbol = static_cast<std::size_t>(index);
      const bool is_head = trace.heads_from[symbol + 1] > trace.heads_from[symbol];
      if (!is_head || last_rule[symbol] == r) continue;
      last_rule[symbol] = static_cast<std::uint32_t>(r);
      trace.waits_on.push_back(static_cast<std::uint32_t>(symbol));
    }
    trace.waits_from.push_back(static_cast<std::uint32_t>(trace.waits_on.size()));
  }
}

void trace_cycles(evaluation_trace& trace) {
  trace.cycles_from.assign(1, 0);
  trace.cycle_members.clear();
  if (trace.waiting.empty()) return;

  // The waits that remain: a waiting rule waits through a symbol for the waiting rules whose head it is (the
  // rules of that head that were evaluated no longer count). Nodes are the rules, then the symbols.
  const std::size_t rule_count = trace.waits_from.size() - 1;
  const std::size_t symbol_count = trace.heads_from.size() - 1;
  std::vector<bool> waiting(rule_count, false);
  for (const std::uint32_t r : trace.waiting) waiting[r] = true;
  std::vector<bool> pending(symbol_count, false);
  for (std::size_t s = 0; s < symbol_count; ++s) {
    for (std::uint32_t at = trace.heads_from[s]; at < trace.heads_from[s + 1] && !pending[s]; ++at) {
      pending[s] = waiting[trace.heading[at]];
    }
  }
  const auto edges_of = [&](std::size_t node) -> std::pair<std::uint32_t, std::uint32_t> {
    if (node < rule_count) return {trace.waits_from[node], trace.waits_from[node + 1]};
    return {trace.heads_from[node - rule_count], trace.heads_from[node - rule_count + 1]};
  };
  // The target of edge `at` of `node`, or kNone where the edge no longer counts.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const auto target_of = [&](std::size_t node, std::uint32_t at) -> std::uint32_t {
    if (node < rule_count) {
      const std::uint32_t symbol = trace.waits_on[at];
      return pending[symbol] ? static_cast<std::uint32_t>(rule_count + symbol) : kNone;
    }
    const std::uint32_t rule = trace.heading[at];
    return waiting[rule] ? rule : kNone;
  };

  // Strongly connected components (Tarjan's algorithm, with a stack of its own: chains of waits may be
  // long). Rule and symbol alternate on every path, so a component of more than one node holds a cycle.
  const std::size_t node_count = rule_count + symbol_count;
  std::vector<std::uint32_t> index(node_count, kNone);
  std::vector<std::uint32_t> low(node_count, 0);
  std::vector<bool> on_stack(node_count, false);
  std::vector<std::uint32_t> stack;
  struct frame {
    std::uint32_t node, at, end;
  };
  std::vector<frame> work;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cycles;  // where each cycle's members begin and end
  std::vector<std::uint32_t> members;
  std::uint32_t counter = 0;
  const auto visit = [&](std::uint32_t node) {
    index[node] = low[node] = counter++;
    stack.push_back(node);
    on_stack[node] = true;
    const auto [from, to] = edges_of(node);
    work.push_back({node, from, to});
  };
  for (const std::uint32_t start : trace.waiting) {
    if (index[start] != kNone) continue;
    visit(start);
    while (!work.empty()) {
      frame& top = work.back();
      if (top.at < top.end) {
        const std::uint32_t target = target_of(top.node, top.at++);
        if (target == kNone) continue;
        if (index[target] == kNone) {
          visit(target);  // `top` may dangle from here on
        } else if (on_stack[target]) {
          low[top.node] = std::min(low[top.node], index[target]);
        }
        continue;
      }
      const std::uint32_t node = top.node;
      work.pop_back();
      if (!work.empty()) low[work.back().node] = std::min(low[work.back().node], low[node]);
      if (low[node] != index[node]) continue;
      const std::size_t begin = members.size();
      std::size_t size = 0;
      std::uint32_t member = kNone;
      do {
        member = stack.back();
        stack.pop_back();
        on_stack[member] = false;
        ++size;
        if (member < rule_count) members.push_back(member);
      } while (member != node);
      if (size < 2) {
        members.resize(begin);
        continue;
      }
      std::sort(members.begin() + static_cast<std::ptrdiff_t>(begin), members.end());
      cycles.emplace_back(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(members.size()));
    }
  }
  // The cycles in the order of their first members.
  std::sort(cycles.begin(), cycles.end(),
            [&](const auto& a, const auto& b) { return members[a.first] < members[b.first]; });
  for (const auto& [begin, end] : cycles) {
    trace.cycle_members.insert(trace.cycle_members.end(),
                               members.begin() + static_cast<std::ptrdiff_t>(begin),
                               members.begin() + static_cast<std::ptrdiff_t>(end));
    trace.cycles_from.push_back(static_cast<std::uint32_t>(trace.cycle_members.size()));
  }
}

}  // namespace engine_internal
