// Where derived facts come from: a plain join of one rule that follows each partial result's facts. The
// engine's own header: nothing outside the engine includes it.
#pragma once

#include <cstddef>

#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/rule_context.h"

namespace engine_internal {

// Joins the rule of `context` once more over `candidates` (as the filters left them, before the join used
// them), step by step as the join is defined, and adds to `origins` the origin of each fact that the rule
// derived: the facts from position `derived_from` of the fact base on. Adds the rule's counts per body item
// as well. Where the facts made here differ from those derived, the rule's facts get no sources and
// `origins.complete` becomes false.
void trace_origins(const rule_context& context, const candidate_set& candidates, std::size_t derived_from,
                   origins_trace& origins);

}  // namespace engine_internal
