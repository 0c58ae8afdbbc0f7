#!/usr/bin/env bash
# Builds the Windows package with cpack into a temporary directory, checks its name and contents, unpacks it
# and runs the unpacked ruleval.exe on the unpacked example (under the runner: Wine).
# Usage: zip_package_test.sh CPACK BUILD_DIR EXAMPLES_DIR VERSION [--runner PROGRAM]
set -u
cpack=$1
build=$2
examples=$3
version=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)

command -v unzip >/dev/null || { echo "FAIL: unzip is not installed"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_zip.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

if ! (cd "$work" && "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: cpack -G ZIP"
  exit 1
fi
name=ruleval-$version-win64
zip=$work/out/$name.zip
if [[ ! -f $zip ]]; then
  cat "$work/log"
  echo "FAIL: no $name.zip; made: $(ls "$work/out")"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
unzip -q "$zip" -d "$work/root" || { echo "FAIL: unzip"; exit 1; }
root=$work/root/$name
[[ -f $root/ruleval.exe ]] || fail "ruleval.exe missing"
cmp -s "$root/README.md" "$here/../../README.md" || fail "README.md missing or different"
grep -q '<title>RULEVAL</title>' "$root/ruleval.html" 2>/dev/null || fail "ruleval.html is not the manual page"
for input in "$examples"/*.txt; do
  [[ $input == *.expected_* ]] && continue
  cmp -s "$input" "$root/examples/${input##*/}" || fail "examples/${input##*/} missing or different"
done
# Linked statically: the program needs only what every Windows has.
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
  dlls=$(x86_64-w64-mingw32-objdump -p "$root/ruleval.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
  extra=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|shell32\.dll' <<<"$dlls")
  [[ -z $extra ]] || fail "ruleval.exe needs DLLs beyond the system's: $extra"
fi
if ((failures > 0)); then
  echo "package contents:"
  (cd "$work/root" && find . | sort)
  exit 1
fi

# The unpacked example, beside the files it is compared with.
mkdir "$work/check"
cp "$root/examples/family.txt" "$examples"/family.expected_* "$work/check/"
bash "$here/run_example.sh" "$@" "$root/ruleval.exe" "$work/check" family || { echo "FAIL: the packaged program"; exit 1; }
