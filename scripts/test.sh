#!/usr/bin/env bash
# Builds ruleval and runs every test, in stages that run side by side once all that they need is installed:
#   native    the unit and whole-program tests of the optimised build (build/ruleval), then all of them again
#             under AddressSanitizer and UndefinedBehaviorSanitizer (scripts/test_native.sh)
#   fuzz      the whole program under libFuzzer for 60 s, half in a byte-order locale, half in a collating one (scripts/test_fuzz.sh)
#   windows   ruleval.exe, cross-built with mingw-w64, and its tests under Wine (scripts/test_windows.sh)
#   libcxx    the program and its tests built with Clang and LLVM's libc++ (scripts/test_libcxx.sh)
#   32bit     the program built and run for a 32-bit target (scripts/test_32bit.sh)
#   browser   the WebAssembly build and its page in headless Chromium (scripts/test_browser.sh)
# Each stage writes its output to build-logs/STAGE.log; the log of a stage that failed is shown at the end.
# No stage checks how long anything takes (that is bench/'s business), and every time bound in a stage only ends
# a hang: it is at least ten times what it bounds takes on a quiet machine where that is slowest (under the
# sanitizers, Wine or qemu, on two cores), so that stages side by side on a loaded machine never fail on time.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh
stages=(native fuzz windows libcxx 32bit browser)

# Every package first, one stage after the other, so that no stage installs while another builds; then the
# test locales, which a package install could otherwise regenerate away.
for stage in "${stages[@]}"; do
  scripts/test_$stage.sh --install-only
done
make_test_locales

mkdir -p build-logs
declare -A pids
started=$(date +%s)
for stage in "${stages[@]}"; do
  # Each stage's own time goes to build-logs/STAGE.seconds.
  (
    stage_started=$(date +%s)
    status=0
    scripts/test_$stage.sh > "build-logs/$stage.log" 2>&1 || status=$?
    echo $(($(date +%s) - stage_started)) > "build-logs/$stage.seconds"
    exit $status
  ) &
  pids[$stage]=$!
done

failed=()
for stage in "${stages[@]}"; do
  if wait "${pids[$stage]}"; then
    echo "stage $stage: passed in $(cat "build-logs/$stage.seconds") s"
  else
    echo "stage $stage: FAILED after $(cat "build-logs/$stage.seconds") s"
    failed+=("$stage")
  fi
done
echo "all stages: $(($(date +%s) - started)) s"

# What each stage's test runner concluded (whether a stage passed is its exit code's business, not this).
for stage in "${stages[@]}"; do
  { grep -h -E 'tests passed|^# (pass|fail) [0-9]+|#[0-9]+[[:space:]]+DONE|32-bit build:' "build-logs/$stage.log" ||
    echo "(no summary line)"; } | sed "s/^/$stage: /"
done
for stage in "${failed[@]}"; do
  echo "==== build-logs/$stage.log (last 150 lines)"
  tail -n 150 "build-logs/$stage.log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "$((${#stages[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
  exit 1
fi
echo "${#stages[@]} passed, 0 failed"
