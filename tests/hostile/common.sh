# shellcheck shell=bash
# Sourced by hostile_inputs.sh, file_faults.sh and surroundings.sh, with their arguments, after they have set
# `cases`: lists the cases for --list; otherwise takes BINARY and CASE and gives a private working directory,
# one bounded run of ruleval, and the checks that every run must pass whatever it was given.

if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${cases[@]}"
  exit 0
fi
# shellcheck source=../launcher_option.sh
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_option.sh"  # takes --runner PROGRAM into `launcher`
if [[ $# -ne 2 ]]; then
  echo "usage: $0 [--runner PROGRAM] BINARY CASE | $0 --list" >&2
  exit 2
fi
binary=$1
case_name=$2
[[ $binary == /* ]] || binary=$PWD/$binary
here=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_hostile.XXXXXX") || exit 2
# What the run printed is kept beside the working directory, never inside it.
keep=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_hostile_keep.XXXXXX") || exit 2
: >"$keep/null"  # an empty standard input for runs started by gdb
cd "$work" || exit 2

# A run that does not end within this many seconds counts as a hang. It is a guard for CI, not a speed
# goal: a run here takes well under a second in an optimised build and a few seconds at most under the
# sanitizers or Wine on a quiet machine (the 50 MB lines are the longest); the limit is over ten times that.
run_limit=180
exit_code=
runner=()  # a command that the run is started under (say, unshare), with its arguments

# run_program ARG...: runs ruleval in the working directory with these arguments, no input on standard
# input, C.UTF-8 for the locale, under `runner` if set; sets exit_code.
run_program() {
  LC_ALL=C.UTF-8 timeout --kill-after=5 "$run_limit" "${runner[@]}" "${launcher[@]}" "$binary" "$@" \
    </dev/null >"$keep/stdout" 2>"$keep/stderr"
  exit_code=$?
  if ((exit_code == 124 || exit_code == 137)); then
    fail "the run did not end within $run_limit s"
    finish
  fi
}

# run_held SYSCALL NAME SKIP COMMAND ARG...: runs ruleval with ARG... like run_program, but under gdb, which
# holds the run at a call of SYSCALL (one that takes a path: openat, unlink) for the path NAME, after SKIP
# such stops (gdb stops at each call and at its return), while the shell command COMMAND runs; sets
# exit_code. A run that never got there fails.
# Needs gdb (with its Python, for $_streq) and x86-64, whose registers give the path.
run_held() {
  local syscall=$1 name=$2 skip_count=$3 command=$4 register='$rsi'
  shift 4
  command -v gdb >/dev/null || skip "gdb is missing"
  [[ $(uname -m) == x86_64 ]] || skip "the hold reads the path from x86-64's registers"
  [[ $syscall == unlink ]] && register='$rdi'
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 LC_ALL=C.UTF-8 timeout --kill-after=5 "$run_limit" \
    gdb -nx -batch -ex 'set $stops = 0' -ex "catch syscall $syscall" \
    -ex "condition 1 \$_streq((char*)$register, \"$name\") && (\$stops = \$stops + 1) > $skip_count" -ex "run $(printf '%q ' "$@") <$keep/null >$keep/stdout 2>$keep/stderr" \
    -ex "shell $command" -ex delete -ex continue -ex 'quit $_exitcode' --args "$binary" </dev/null >"$keep/gdb" 2>&1
  exit_code=$?
  grep -q '^Catchpoint 1 (call to syscall' "$keep/gdb" || fail "the run was not held: $(tail -n 3 "$keep/gdb")"
}

# The last line of standard output, without its CR LF.
last_console_line() { tail -n 1 "$keep/stdout" | tr -d '\r\n'; }

# check_clean_end [LONGEST_MESSAGE]: nothing on standard error (a sanitizer report goes there), one of the
# program's exit codes, and for a failure a message as the last console line, ended by CR LF and, when
# LONGEST_MESSAGE is given, no longer than that many bytes.
check_clean_end() {
  local longest=${1:-}
  if [[ -s $keep/stderr ]]; then
    fail "standard error is not empty:"
    head -n 30 "$keep/stderr"
  fi
  if ((exit_code < 0 || exit_code > 7)); then
    fail "exit code $exit_code is none of the program's (0 to 7)"
    return
  fi
  ((exit_code == 0)) && return
  if [[ $(tail -c 2 "$keep/stdout" | od -An -c | tr -d ' ') != '\r\n' ]]; then
    fail "exit code $exit_code, but standard output does not end with a message line ended by CR LF"
    return
  fi
  local message
  message=$(last_console_line)
  if [[ ! $message =~ ^(Hiba|Hibás\ bemenet|Fájlhiba) ]]; then
    fail "exit code $exit_code, but the last console line is no message: $(head -c 200 <<<"$message")"
  fi
  if [[ -n $longest ]] && (($(tail -n 1 "$keep/stdout" | wc -c) > longest)); then
    fail "the message is longer than $longest bytes: $(head -c 200 <<<"$message")..."
  fi
}

# expect_exit_code N
expect_exit_code() {
  if [[ $exit_code != "$1" ]]; then
    fail "exit code $exit_code, expected $1; console: $(head -c 300 "$keep/stdout" | cat -v)"
  fi
}

# The checksum of a file, or "absent".
checksum() { if [[ -e $1 ]]; then cksum <"$1"; else echo absent; fi; }

# skip REASON: a case that needs what this machine lacks; CTest reports exit 77 as skipped.
skip() {
  echo "SKIP [$case_name]: $*"
  cd / && rm -rf "$work" "$keep"
  exit 77
}

finish() {
  cd / || true
  if ((failures > 0)); then
    echo "working directory kept: $work"
    echo "console output kept: $keep"
    exit 1
  fi
  rm -rf "$work" "$keep"
  exit 0
}
