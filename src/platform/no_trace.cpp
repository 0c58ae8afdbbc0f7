// Where nothing shows the reading, the schedule or the evaluation's progress, or explains results (the
// console program on every system): they are not asked for.
#include <cstddef>

#include "platform/platform.h"

namespace platform {

bool shows_reading() { return false; }
void show_reading(const reading_arrays&) {}
bool shows_schedule() { return false; }
void show_schedule(const schedule_arrays&) {}
void show_rules_evaluated(std::size_t, std::size_t) {}

bool shows_origins() { return false; }
void show_origins(const origins_arrays&) {}

}  // namespace platform
