// The scheduler's trace for those who show it (see evaluation_trace): what each rule waits for, kept per
// symbol, and the cycles of waits among the rules left waiting.
#pragma once

#include <cstddef>

#include "driver/records/records.h"
#include "engine/engine.h"

namespace engine_internal {

// Fills the waits (waits_from, waits_on) and the heads (heads_from, heading) of `trace` for `rules`, whose
// symbol indices are below `symbol_count`.
void trace_waits(const rule_list& rules, std::size_t symbol_count, evaluation_trace& trace);

// Fills the cycles (cycles_from, cycle_members) of `trace` from its waits, heads and waiting rules. Time and
// memory linear in the size of the trace.
void trace_cycles(evaluation_trace& trace);

}  // namespace engine_internal
