#!/usr/bin/env bash
# Installs the build into a temporary prefix (`cmake --install BUILD --prefix TMP`), checks what lands where, and
# runs the installed program on an example.
# Usage: install_test.sh CMAKE BUILD_DIR EXAMPLES_DIR
set -u
cmake=$1
build=$2
examples=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_install.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: cmake --install $build --prefix $prefix"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[[ -f $prefix/bin/ruleval && -x $prefix/bin/ruleval ]] || fail "bin/ruleval missing or not executable"
cmp -s "$here/../../man/ruleval.1" "$prefix/share/man/man1/ruleval.1" ||
  fail "share/man/man1/ruleval.1 missing or different"
for input in "$examples"/*.txt; do
  [[ $input == *.expected_* ]] && continue
  cmp -s "$input" "$prefix/share/doc/ruleval/examples/${input##*/}" ||
    fail "share/doc/ruleval/examples/${input##*/} missing or different"
done
if ((failures > 0)); then
  echo "installed files:"
  (cd "$prefix" && find . -type f | sort)
  exit 1
fi

bash "$here/run_example.sh" "$prefix/bin/ruleval" "$examples" family ||
  { echo "FAIL: the installed program"; exit 1; }
