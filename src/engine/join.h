// The join and projection of one rule. The engine's own header: nothing outside the engine includes it.
#pragma once

#include "driver/records/status.h"
#include "engine/candidates.h"
#include "engine/rule_context.h"

namespace engine_internal {

// The join and the projection in one: builds the partial results from the candidates, one shared variable per
// relation atom, and appends one derived fact per partial result of the last relation atom that binds a head
// argument, values in binding order. That atom's partial results are projected as they are made instead of
// kept, with the equality bindings that the comparisons after it would append. Consumes `candidates`.
[[nodiscard]] status join_and_project(const rule_context& context, candidate_set& candidates);

}  // namespace engine_internal
