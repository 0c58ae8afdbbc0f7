#!/usr/bin/env bash
# Builds ruleval and runs every test: the unit and whole-program tests of an optimised build (build/ruleval),
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Installs what the build and the tests need where it is missing (as root, with Debian's packages).
need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
command -v g++ > /dev/null || need_packages+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
[ -d /usr/share/i18n/locales ] || need_packages+=(locales)
if [ ${#need_packages[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}"
fi

# The collation tests need locales whose order differs from byte order; they fail where these are missing.
for wanted in en_US hu_HU; do
  if ! locale -a 2> /dev/null | grep -qi "^${wanted}\.utf-\?8$"; then
    localedef -i "$wanted" -c -f UTF-8 "$wanted.UTF-8"
  fi
done

werror=OFF
[ "${CI:-}" = true ] && werror=ON

dir_for() { if [ "$1" = release ]; then echo build; else echo "build-$1"; fi; }

for preset in release asan; do
  echo "== $preset build"
  cmake --preset "$preset" -DRULEVAL_WERROR=$werror > /dev/null
  cmake --build "$(dir_for "$preset")" -j "$jobs" > /dev/null
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$(dir_for "$preset")" --output-on-failure -j "$jobs"
done
