// The join of a rule's body and its projection onto the head. The engine's own header: nothing outside the
// engine includes it.
#pragma once

#include "driver/records/status.h"
#include "engine/candidates.h"
#include "engine/rule_context.h"

namespace engine_internal {

class join_trace;

// The join and the projection in one: builds the partial results from the candidates, one shared variable per
// relation atom, and appends one derived fact per partial result of the last relation atom that binds a head
// argument, values in binding order. That atom's partial results are projected as they are made (the
// projection onto the head, project_onto_head in join_emit.h) instead of kept, with the equality bindings
// that the comparisons after it would append. Consumes `candidates`.
[[nodiscard]] status join_body(const rule_context& context, candidate_set& candidates);
// The same join, which also tells `trace` where each derived fact came from and what each body item took and
// made.
[[nodiscard]] status join_body(const rule_context& context, candidate_set& candidates, join_trace& trace);

}  // namespace engine_internal
