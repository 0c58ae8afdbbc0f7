// Where nothing shows the evaluation order or explains results (the console program on every system): they
// are not asked for.
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

bool shows_evaluation_order() { return false; }
void show_evaluation_order(const std::vector<std::pair<std::size_t, std::size_t>>&,
                           const std::vector<std::size_t>&, const std::vector<std::size_t>&) {}
void show_rules_evaluated(std::size_t, std::size_t) {}

bool shows_origins() { return false; }
void show_origins(const origins_arrays&) {}

}  // namespace platform
