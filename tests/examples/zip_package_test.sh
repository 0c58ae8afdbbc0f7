#!/usr/bin/env bash
# Builds the Windows package with cpack into a temporary directory, checks its name and contents (exactly the
# program, the Windows README and guide, and the example inputs: no developer README, nothing that tells of
# LC_ALL), unpacks it and runs the unpacked ruleval.exe on the unpacked example (under the runner: Wine).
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
docs=$here/../../packaging/windows
# Every file of the zip, and nothing more: one folder with the program, its two documents and the examples.
expected=$( {
  printf '%s\n' ruleval.exe README.txt guide.html
  for input in "$examples"/*.txt; do
    [[ $input == *.expected_* ]] || echo "examples/${input##*/}"
  done
} | sort)
found=$(cd "$work/root" && find . -type f | sed "s|^\./$name/||" | sort)
[[ $found == "$expected" ]] || fail "the zip's files differ from the list (< expected, > found):
$(diff <(echo "$expected") <(echo "$found") | grep '^[<>]')"
for doc in README.txt guide.html; do
  cmp -s "$root/$doc" "$docs/$doc" || fail "$doc missing or different from packaging/windows/$doc"
done
for input in "$examples"/*.txt; do
  [[ $input == *.expected_* ]] && continue
  cmp -s "$input" "$root/examples/${input##*/}" || fail "examples/${input##*/} missing or different"
done
# Notepad of any Windows shows README.txt right: ASCII, and every line ends with CR LF.
if [[ -f $root/README.txt ]] && LC_ALL=C grep -qv $'^[ -~]*\r$' "$root/README.txt"; then
  fail "README.txt has a line that is not ASCII ending with CR LF"
fi
# The guide opens without a network: links only within the page, no external style sheet, script or image.
if [[ -f $root/guide.html ]] &&
   grep -Eq '(src|href)="[^#]|url\(|@import|<link|<script' "$root/guide.html"; then
  fail "guide.html refers to a resource outside itself"
fi
# LC_ALL is a POSIX setting: on Windows the Region setting decides, and no file of the zip may say otherwise.
mentions=$(cd "$work/root" && grep -rl 'LC_ALL' . | tr '\n' ' ')
[[ -z $mentions ]] || fail "LC_ALL is mentioned in: $mentions"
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
