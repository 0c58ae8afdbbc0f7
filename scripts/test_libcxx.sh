#!/usr/bin/env bash
# Builds ruleval and its tests with Clang and LLVM's libc++ in place of libstdc++ (preset libcxx, in
# build-libcxx/), so that nothing leans on one standard library, and runs every test of that build.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh

# Installs what the build needs where it is missing (as root, with Debian's packages); GoogleTest is built
# from Debian's source of it, since libgtest.a is built for libstdc++.
need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
command -v clang++ > /dev/null || need_packages+=(clang)
dpkg -s libc++-dev libc++abi-dev > /dev/null 2>&1 || need_packages+=(libc++-dev libc++abi-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need_packages+=(googletest)
command -v groff > /dev/null || need_packages+=(groff-base)
[ -d /usr/share/i18n/locales ] || need_packages+=(locales)
install_packages "${need_packages[@]}"
[ "${1:-}" = --install-only ] && exit 0
make_test_locales

echo "== libcxx build (Clang, libc++)"
build_and_test libcxx build-libcxx
