#!/usr/bin/env bash
# Builds ruleval and runs every test: the unit and whole-program tests of an optimised build (build/ruleval),
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz target (Clang's
# libFuzzer) for a bounded time, then the Windows program under Wine and the build with LLVM's libc++.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Installs what the build and the tests need where it is missing (as root, with Debian's packages).
need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
command -v g++ > /dev/null || need_packages+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
[ -d /usr/share/i18n/locales ] || need_packages+=(locales)
command -v groff > /dev/null || need_packages+=(groff-base)
# The fuzz target needs Clang and libFuzzer's runtime, which ships apart from the compiler.
if ! command -v clang++ > /dev/null; then
  need_packages+=(clang libclang-rt-dev)
elif ! ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a > /dev/null 2>&1; then
  need_packages+=(libclang-rt-dev)
fi
if [ ${#need_packages[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}"
fi

# The collation tests need locales whose order differs from byte order; they fail where these are missing.
# They are listed in /etc/locale.gen too, so that a package installed later that regenerates the locales keeps them.
for wanted in en_US hu_HU; do
  grep -qx "$wanted.UTF-8 UTF-8" /etc/locale.gen 2> /dev/null || echo "$wanted.UTF-8 UTF-8" >> /etc/locale.gen
  if ! locale -a 2> /dev/null | grep -qi "^${wanted}\.utf-\?8$"; then
    localedef -i "$wanted" -c -f UTF-8 "$wanted.UTF-8"
  fi
done

werror=OFF
[ "${CI:-}" = true ] && werror=ON

dir_for() { if [ "$1" = release ]; then echo build; else echo "build-$1"; fi; }

# A sanitizer report ends the process with exit code 86, which none of the program's own codes (0 to 7) can
# be mistaken for: a whole-program test that expects, say, exit 1 fails on a leak instead of passing.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

for preset in release asan; do
  echo "== $preset build"
  cmake --preset "$preset" -DRULEVAL_WERROR=$werror > /dev/null
  cmake --build "$(dir_for "$preset")" -j "$jobs" > /dev/null
  ctest --test-dir "$(dir_for "$preset")" --output-on-failure -j "$jobs"
done

# The whole program on arbitrary bytes, from the seed corpus, in a locale whose collation is not byte order.
# A crash, leak, sanitizer report, timeout or broken promise of the target fails the run and leaves the
# input that caused it in build-fuzz/artifacts/: fix it and add it to fuzz/regressions/.
echo "== fuzz build"
cmake --preset fuzz -DRULEVAL_WERROR=$werror > /dev/null
cmake --build build-fuzz -j "$jobs" --target ruleval_fuzz > /dev/null
rm -rf build-fuzz/corpus build-fuzz/artifacts build-fuzz/tmp
mkdir -p build-fuzz/corpus build-fuzz/artifacts build-fuzz/tmp
echo "== fuzz run (60 s)"
# The target's working directory goes below build-fuzz/tmp, where a crash leaves it.
if ! TMPDIR=$PWD/build-fuzz/tmp LC_ALL=hu_HU.UTF-8 build-fuzz/fuzz/ruleval_fuzz \
  -max_total_time=60 -timeout=10 -rss_limit_mb=4096 -dict=fuzz/ruleval.dict \
  -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus fuzz/corpus fuzz/regressions \
  2> build-fuzz/fuzz.log; then
  tail -n 80 build-fuzz/fuzz.log
  echo "FAILED: the fuzz target broke; the input is in build-fuzz/artifacts/:" build-fuzz/artifacts/*
  exit 1
fi
grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/fuzz.log

# The same source as a Windows program (cross-built, tested under Wine), and with LLVM's libc++.
scripts/test_windows.sh
scripts/test_libcxx.sh
# The same program as WebAssembly, and its page, in a headless browser.
scripts/test_browser.sh
