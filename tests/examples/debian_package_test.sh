#!/usr/bin/env bash
# Builds the Debian package with cpack into a temporary directory, checks its control fields and contents, unpacks
# it into a temporary root (dpkg -x) and runs the unpacked program on an example.
# Usage: debian_package_test.sh CPACK BUILD_DIR EXAMPLES_DIR
set -u
cpack=$1
build=$2
examples=$3
here=$(cd "$(dirname "$0")" && pwd)

for tool in dpkg-deb gzip; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_deb.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# -B keeps the package and cpack's staging area out of the build's own package directory.
if ! (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
shopt -s nullglob
packages=("$work"/out/*.deb)
if [[ ${#packages[@]} -ne 1 ]]; then
  cat "$work/log"
  echo "FAIL: expected one .deb, found ${#packages[@]}"
  exit 1
fi
deb=${packages[0]}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[[ $(dpkg-deb -f "$deb" Package) == ruleval ]] || fail "Package field: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture field"
depends=$(dpkg-deb -f "$deb" Depends)
# The C++ library the build linked: libstdc++ for g++, libc++ for Clang with -stdlib=libc++ (preset libcxx).
[[ $depends == *libstdc++6* || $depends == *libc++1* ]] || fail "Depends field names no C++ library: $depends"

dpkg-deb -c "$deb" | awk '{print $NF}' | sort >"$work/contents"
for path in ./usr/bin/ruleval ./usr/share/man/man1/ruleval.1.gz ./usr/share/doc/ruleval/examples/family.txt; do
  grep -qxF "$path" "$work/contents" || fail "$path not in the package"
done
if ((failures > 0)); then
  echo "package contents:"
  cat "$work/contents"
  exit 1
fi

dpkg -x "$deb" "$work/root"
gzip -dc "$work/root/usr/share/man/man1/ruleval.1.gz" | cmp -s - "$here/../../man/ruleval.1" ||
  { echo "FAIL: the packaged manual page differs from man/ruleval.1"; exit 1; }
bash "$here/run_example.sh" "$work/root/usr/bin/ruleval" "$examples" family ||
  { echo "FAIL: the packaged program"; exit 1; }
