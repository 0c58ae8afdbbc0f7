#!/usr/bin/env bash
# The program (tests aside) builds for a 32-bit target with the project's warnings as errors, so that nothing
# takes size_t for 64 bits, and every golden case and shipped example runs against that build. Builds in
# build-32bit/.
#
# Many kernels run no 32-bit programs (cloud and container kernels often lack IA-32 emulation). There the
# stage runs the 32-bit program under user-mode emulation (qemu-i386, Debian's qemu-user) and says so;
# RULEVAL_32BIT_EMULATION=always takes that path where the kernel could run the program itself.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh

case "${RULEVAL_32BIT_EMULATION:-auto}" in
  auto | always) ;;
  *)
    echo "RULEVAL_32BIT_EMULATION must be auto or always, not '$RULEVAL_32BIT_EMULATION'" >&2
    exit 2
    ;;
esac

# Whether the kernel runs a 32-bit program: a tiny one is built and started.
kernel_runs_32bit() {
  local probe
  probe=$(mktemp -d)
  printf 'int main() { return 0; }\n' > "$probe/probe.c"
  gcc -m32 -o "$probe/probe" "$probe/probe.c" && "$probe/probe" 2> /dev/null
  local status=$?
  rm -rf "$probe"
  return $status
}

need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
compgen -G '/usr/lib/gcc/x86_64-linux-gnu/*/32' > /dev/null || need_packages+=(g++-multilib)
install_packages "${need_packages[@]}"
emulate=false
if [ "${RULEVAL_32BIT_EMULATION:-auto}" = always ] || ! kernel_runs_32bit; then
  emulate=true
  command -v qemu-i386 > /dev/null || install_packages qemu-user
fi
[ "${1:-}" = --install-only ] && exit 0

echo "== 32-bit build"
cmake -S . -B build-32bit -DCMAKE_BUILD_TYPE=Release -DRULEVAL_TESTS=OFF -DRULEVAL_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 > /dev/null
cmake --build build-32bit -j "$(nproc)" --target ruleval > /dev/null
file_type=$(od -An -tx1 -j4 -N1 build-32bit/ruleval | tr -d ' ')
if [ "$file_type" != 01 ]; then
  echo "FAILED: build-32bit/ruleval is not a 32-bit program (ELF class $file_type)"
  exit 1
fi

runner=()
if $emulate; then
  if [ "${RULEVAL_32BIT_EMULATION:-auto}" = always ]; then
    echo "== running the 32-bit program under qemu-i386 (user-mode emulation), as RULEVAL_32BIT_EMULATION=always asks"
  else
    echo "== this kernel runs no 32-bit programs: running the 32-bit program under qemu-i386 (user-mode emulation)"
  fi
  runner=(--runner "$(command -v qemu-i386)")
else
  echo "== running the 32-bit program directly (the kernel runs 32-bit programs)"
fi

# Every golden case and every shipped example, as the native build's tests run them.
passed=0
failed=0
for case_dir in tests/golden/*/; do
  [ -f "$case_dir/expected_stdout.txt" ] || [ -f "$case_dir/expected_stdout.prefix" ] || continue
  if bash tests/golden/run_case.sh "${runner[@]}" build-32bit/ruleval "$case_dir" > build-32bit/case.log 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: golden case $(basename "$case_dir")"
    cat build-32bit/case.log
  fi
done
for input in examples/*.txt; do
  case "$input" in *.expected_*) continue ;; esac
  name=$(basename "$input" .txt)
  if bash tests/examples/run_example.sh "${runner[@]}" build-32bit/ruleval examples "$name" > build-32bit/case.log 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: example $name"
    cat build-32bit/case.log
  fi
done
how=directly
$emulate && how="under qemu-i386"
echo "32-bit build: $passed golden cases and examples passed, $failed failed, run $how"
[ "$failed" -eq 0 ]
