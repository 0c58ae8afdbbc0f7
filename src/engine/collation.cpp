// The engine's collator made from the platform's collations: the environment's locale, or a named one where
// the system has it (engine.h says how it compares).
#include "engine/engine.h"

collator collator::from_environment() { return collator(platform::environment_collation()); }

std::optional<collator> collator::named(const char* name) {
  std::unique_ptr<const platform::collation> collation = platform::named_collation(name);
  if (!collation) return std::nullopt;
  return collator(std::move(collation));
}
