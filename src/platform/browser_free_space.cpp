// The room left on the browser's in-memory file system: bounded only by the page's memory, which a run
// that runs out of it reports as such. The system's figures there are made up, so nothing is told.
#include "platform/platform.h"

namespace platform {

std::optional<std::uint64_t> file::free_space() const { return std::nullopt; }

}  // namespace platform
