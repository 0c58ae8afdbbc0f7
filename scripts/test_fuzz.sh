#!/usr/bin/env bash
# The whole program on arbitrary bytes for 60 s (Clang's libFuzzer, in build-fuzz/), from the seed corpus: half
# the time in a locale whose collation is byte order (C.UTF-8, where the filters compare bytes themselves), half in
# one whose collation is not (hu_HU.UTF-8), the second run going on from the first one's corpus. A crash, leak,
# sanitizer report, timeout or broken promise of the target fails the run and leaves the input that caused it in
# build-fuzz/artifacts/: fix it and add it to fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh

# The fuzz target needs Clang and libFuzzer's runtime, which ships apart from the compiler.
need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
if ! command -v clang++ > /dev/null; then
  need_packages+=(clang libclang-rt-dev)
elif ! ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a > /dev/null 2>&1; then
  need_packages+=(libclang-rt-dev)
fi
[ -d /usr/share/i18n/locales ] || need_packages+=(locales)
install_packages "${need_packages[@]}"
[ "${1:-}" = --install-only ] && exit 0
make_test_locales

werror=OFF
[ "${CI:-}" = true ] && werror=ON
echo "== fuzz build"
cmake --preset fuzz -DRULEVAL_WERROR=$werror > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target ruleval_fuzz > /dev/null
rm -rf build-fuzz/corpus build-fuzz/artifacts build-fuzz/tmp
mkdir -p build-fuzz/corpus build-fuzz/artifacts build-fuzz/tmp
seconds=${RULEVAL_FUZZ_SECONDS:-60}
for locale in C.UTF-8 hu_HU.UTF-8; do
  echo "== fuzz run ($((seconds / 2)) s, $locale)"
  # The target's working directory goes below build-fuzz/tmp, where a crash leaves it. One input takes at most a
  # few hundred milliseconds under the sanitizers; -timeout (seconds, over ten times that) only catches a hang.
  if ! TMPDIR=$PWD/build-fuzz/tmp LC_ALL=$locale build-fuzz/fuzz/ruleval_fuzz \
    -max_total_time="$((seconds / 2))" -timeout=10 -rss_limit_mb=4096 -dict=fuzz/ruleval.dict \
    -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus fuzz/corpus fuzz/regressions \
    2> build-fuzz/fuzz.log; then
    tail -n 80 build-fuzz/fuzz.log
    echo "FAILED: the fuzz target broke under $locale; the input is in build-fuzz/artifacts/:" build-fuzz/artifacts/*
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/fuzz.log | sed "s/^/$locale: /"
done
