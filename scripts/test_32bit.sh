#!/usr/bin/env bash
# The program (tests aside) builds for a 32-bit target with the project's warnings as errors, so that nothing
# takes size_t for 64 bits, and runs there. Builds in build-32bit/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh

need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
compgen -G '/usr/lib/gcc/x86_64-linux-gnu/*/32' > /dev/null || need_packages+=(g++-multilib)
install_packages "${need_packages[@]}"
[ "${1:-}" = --install-only ] && exit 0

echo "== 32-bit build"
cmake -S . -B build-32bit -DCMAKE_BUILD_TYPE=Release -DRULEVAL_TESTS=OFF -DRULEVAL_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 > /dev/null
cmake --build build-32bit -j "$(nproc)" --target ruleval > /dev/null
# It runs, too: a chain join end to end.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'r(X,Z)<-p(X,Y),q(Y,Z)\n\np(A,B)\n1,2\n\nq(A,B)\n2,3\n' > "$work/input.txt"
(cd "$work" && LC_ALL=C.UTF-8 "$OLDPWD/build-32bit/ruleval" input.txt output.txt > /dev/null)
if ! tail -n 2 "$work/output.txt" | cmp -s - <(printf 'r(X,Z)\r\n1,3\r\n'); then
  echo "FAILED: the 32-bit build's output:"
  cat -A "$work/output.txt"
  exit 1
fi
echo "32-bit build: built and ran"
