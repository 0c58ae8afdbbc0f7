#!/usr/bin/env bash
# Runs ruleval on one shipped example the way a user does, in a fresh working directory under LC_ALL=C.UTF-8,
# and compares the console bytes, the exit code and the output file with the files committed beside it.
#
# Usage: run_example.sh [--runner PROGRAM] BINARY EXAMPLES_DIR NAME
#   --runner PROGRAM  starts the binary as `PROGRAM BINARY ARG...` (Wine, for a Windows build)
#
# For examples/NAME.txt the run is `ruleval NAME.txt NAME.out.txt`, compared with
#   NAME.expected_stdout.txt   the console output, exactly
#   NAME.expected_exit_code    the exit code
#   NAME.expected_output.txt   the output file, exactly
#   NAME.expected_files        (optional) every name left in the working directory, one per line, sorted;
#                              absent: only NAME.txt and NAME.out.txt, so a completed run left no scratch file
set -u

# shellcheck source=../launcher_option.sh
source "$(dirname "$0")/../launcher_option.sh"  # takes --runner PROGRAM into `launcher`
if [[ $# -ne 3 ]]; then
  echo "usage: $0 [--runner PROGRAM] BINARY EXAMPLES_DIR NAME" >&2
  exit 2
fi
binary=$1
examples=$2
name=$3
[[ $binary == /* ]] || binary=$PWD/$binary
for needed in "$name.txt" "$name.expected_stdout.txt" "$name.expected_exit_code" "$name.expected_output.txt"; do
  [[ -f $examples/$needed ]] || { echo "missing $examples/$needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_example.XXXXXX") || exit 2
keep=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_example_keep.XXXXXX") || exit 2
cp "$examples/$name.txt" "$work/"

(cd "$work" &&
  LC_ALL=C.UTF-8 exec "${launcher[@]}" "$binary" "$name.txt" "$name.out.txt" </dev/null >"$keep/stdout" 2>"$keep/stderr")
exit_code=$?

failures=0
fail() {
  echo "FAIL [$name]: $*"
  failures=$((failures + 1))
}
# cat -A shows CR as ^M and the line end as $, so a missing CR is visible.
compare() {
  local what=$1 expected=$2 actual=$3
  if [[ ! -f $actual ]]; then
    fail "$what: missing"
  elif ! cmp -s "$expected" "$actual"; then
    fail "$what differs (--- expected, +++ actual)"
    diff -u <(cat -A "$expected") <(cat -A "$actual") | tail -n +3 | head -n 60
  fi
}

compare "console output" "$examples/$name.expected_stdout.txt" "$keep/stdout"
expected_exit_code=$(tr -d '[:space:]' <"$examples/$name.expected_exit_code")
[[ $exit_code == "$expected_exit_code" ]] || fail "exit code $exit_code, expected $expected_exit_code"
compare "output file $name.out.txt" "$examples/$name.expected_output.txt" "$work/$name.out.txt"
cmp -s "$examples/$name.txt" "$work/$name.txt" || fail "the input file was changed"

if [[ -f $examples/$name.expected_files ]]; then
  cp "$examples/$name.expected_files" "$keep/expected_files"
else
  printf '%s\n' "$name.out.txt" "$name.txt" | LC_ALL=C sort >"$keep/expected_files"
fi
(cd "$work" && LC_ALL=C ls -A) >"$keep/files"
if ! cmp -s "$keep/expected_files" "$keep/files"; then
  fail "files left in the working directory differ (--- expected, +++ actual)"
  diff -u "$keep/expected_files" "$keep/files" | tail -n +3
fi

if ((failures > 0)); then
  [[ -s $keep/stderr ]] && { echo "standard error of the run:"; head -n 20 "$keep/stderr"; }
  echo "working directory kept: $work"
  exit 1
fi
rm -rf "$work" "$keep"
exit 0
