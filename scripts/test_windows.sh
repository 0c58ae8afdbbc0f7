#!/usr/bin/env bash
# Builds ruleval.exe for 64-bit Windows (preset windows: Debian's mingw-w64, linked statically, in
# build-windows/) and runs its tests under Wine: the unit tests, the golden cases, the examples, the hostile
# inputs and file faults, the Windows cases and the zip package. Wine gets a prefix of its own below
# build-windows/ (made on its first start) and prints nothing of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=common.sh
source scripts/common.sh

# Installs what the build and the tests need where it is missing (as root, with Debian's packages). Wine's
# 64-bit build is enough: no i386 architecture is needed.
need_packages=()
command -v cmake > /dev/null || need_packages+=(cmake)
command -v x86_64-w64-mingw32-g++-posix > /dev/null || need_packages+=(g++-mingw-w64-x86-64-posix)
command -v wine > /dev/null || need_packages+=(wine64 wine)
[ -f /usr/src/googletest/CMakeLists.txt ] || need_packages+=(googletest)
command -v groff > /dev/null || need_packages+=(groff-base)
command -v unzip > /dev/null || need_packages+=(unzip)
[ -d /usr/share/i18n/locales ] || need_packages+=(locales)
install_packages "${need_packages[@]}"
[ "${1:-}" = --install-only ] && exit 0
make_test_locales

echo "== windows build (ruleval.exe, tests under Wine)"
build_and_test windows build-windows
