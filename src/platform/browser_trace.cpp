// What the browser page is handed beside the console text: the reading of the rules and the schedule, for its
// explanations, hints and picture; each rule's progress; and, for an explained run, where each fact came
// from.
#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

// clang-format off
// The arrays of the reading and of the schedule as views of the program's memory, copied out, handed to
// Module.onReading and Module.onSchedule. `parts` holds, per array, where it starts and how many entries it
// has, in the order of reading_arrays and schedule_arrays.
EM_JS(void, ruleval_show_reading, (const std::uint32_t* parts, double separator_line, double stopped_line), {
  const part = (i) => HEAPU32.subarray((parts >>> 2) + 2 * i, (parts >>> 2) + 2 * i + 2);
  const bytes = (i) => HEAPU8.slice(part(i)[0], part(i)[0] + part(i)[1]);
  const words = (i) => HEAPU32.slice(part(i)[0] >>> 2, (part(i)[0] >>> 2) + part(i)[1]);
  Module.onReading({
    text_bytes: bytes(0), text_from: words(1), symbol_texts_from: words(2), heads: words(3), items_from: words(4),
    items: words(5), before_arrow: bytes(6), separator_line, stopped_line,
  });
});
EM_JS(int, ruleval_wants_reading, (), { return typeof Module.onReading === "function" ? 1 : 0; });
EM_JS(void, ruleval_show_schedule, (const std::uint32_t* parts), {
  const part = (i) => HEAPU32.subarray((parts >>> 2) + 2 * i, (parts >>> 2) + 2 * i + 2);
  const words = (i) => HEAPU32.slice(part(i)[0] >>> 2, (part(i)[0] >>> 2) + part(i)[1]);
  Module.onSchedule({
    waits_from: words(0), waits_on: words(1), heads_from: words(2), heading: words(3), evaluated: words(4),
    waiting: words(5), cycles_from: words(6), cycle_members: words(7),
  });
});
EM_JS(int, ruleval_wants_schedule, (), { return typeof Module.onSchedule === "function" ? 1 : 0; });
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

namespace {

// Where each array lies in the program's memory and how many entries it has, without asking for memory: the
// reading is shown after a run that may have run out of it.
template <std::size_t N>
class parts_list {
 public:
  template <typename T>
  void add(std::span<const T> data) {
    parts_[size_++] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data.data()));
    parts_[size_++] = static_cast<std::uint32_t>(data.size());
  }
  const std::uint32_t* data() const { return parts_.data(); }

 private:
  std::array<std::uint32_t, 2 * N> parts_{};
  std::size_t size_ = 0;
};

}  // namespace

bool shows_reading() { return ruleval_wants_reading() != 0; }

void show_reading(const reading_arrays& reading) {
  parts_list<7> parts;
  parts.add(reading.text_bytes);
  for (const std::span<const std::uint32_t> words :
       {reading.text_from, reading.symbol_texts_from, reading.heads, reading.items_from, reading.items}) {
    parts.add(words);
  }
  parts.add(reading.before_arrow);
  ruleval_show_reading(parts.data(), static_cast<double>(reading.separator_line),
                       static_cast<double>(reading.stopped_line));
}

bool shows_schedule() { return ruleval_wants_schedule() != 0; }

void show_schedule(const schedule_arrays& schedule) {
  parts_list<8> parts;
  for (const std::span<const std::uint32_t> words :
       {schedule.waits_from, schedule.waits_on, schedule.heads_from, schedule.heading, schedule.evaluated,
        schedule.waiting, schedule.cycles_from, schedule.cycle_members}) {
    parts.add(words);
  }
  ruleval_show_schedule(parts.data());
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
