#!/usr/bin/env bash
# The unit and whole-program tests of the optimised build (build/ruleval), then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh

need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
command -v g++ > /dev/null || need_packages+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
[ -d /usr/share/i18n/locales ] || need_packages+=(locales)
command -v groff > /dev/null || need_packages+=(groff-base)
install_packages "${need_packages[@]}"
[ "${1:-}" = --install-only ] && exit 0
make_test_locales

# A sanitizer report ends the process with exit code 86, which none of the program's own codes (0 to 7) can
# be mistaken for: a whole-program test that expects, say, exit 1 fails on a leak instead of passing.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

echo "== release build"
build_and_test release build
echo "== asan build"
build_and_test asan build-asan
