#include "bytes/keyed_hash.h"

#include <random>

void draw_hash_key() {
  if (keyed_hash_internal::key_fixed) return;
  // The standard library's random device is the system's random source on every system the program is
  // built for (getrandom, the Windows RNG, the browser's crypto.getRandomValues).
  std::random_device source;
  keyed_hash_internal::key = (std::uint64_t{source()} << 32) | source();
}

void fix_hash_key_for_tests(std::uint64_t key) {
  keyed_hash_internal::key = key;
  keyed_hash_internal::key_fixed = true;
}
