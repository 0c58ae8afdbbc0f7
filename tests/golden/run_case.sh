#!/usr/bin/env bash
# Runs ruleval on one golden case in a fresh working directory and compares, byte for byte, what the run
# leaves behind: console output, exit code, output file, scratch files and any other listed files.
#
# Usage: run_case.sh [--runner PROGRAM] BINARY CASE_DIR
#   --runner PROGRAM  starts the binary as `PROGRAM BINARY ARG...` (Wine, for a Windows build)
#
# A case directory may hold:
#   input.txt                  copied into the working directory; must be unchanged after the run
#   setup/                     copied (cp -a, symlinks kept) into the working directory before input.txt
#   args                       one argument per line (an empty line is an empty argument); an empty file means
#                              no argument; absent: "input.txt" and "output.txt"
#   locale                     value of LC_ALL for the run; absent: C.UTF-8
#   output_name                path of the output file; absent: output.txt
#   expected_stdout.txt        standard output, exactly
#   expected_stdout.prefix     standard output must begin with these bytes (used where the rest is free)
#   expected_exit_code         the exit code, a number
#   expected_output.txt        the output file, exactly
#   expected_output.unchanged  the output path must be as setup/ left it (content, or absence)
#                              (with neither of the two: the output file must not exist)
#   expected_relaciok.tmp, expected_adatok.tmp           the scratch file must exist with exactly these bytes
#   expected_relaciok.tmp.absent, expected_adatok.tmp.absent   the scratch file must not exist
#   expected_files/            every file below it must exist at the same relative path with exactly these bytes
#   expected_absent            one relative path per line that must not exist after the run
set -u

# shellcheck source=../launcher_option.sh
source "$(dirname "$0")/../launcher_option.sh"  # takes --runner PROGRAM into `launcher`
if [[ $# -ne 2 ]]; then
  echo "usage: $0 [--runner PROGRAM] BINARY CASE_DIR" >&2
  exit 2
fi

binary=$1
case_dir=$2
[[ $binary == /* ]] || binary=$PWD/$binary
case_dir=$(cd "$case_dir" && pwd) || { echo "no case directory: $2" >&2; exit 2; }
case_name=$(basename "$case_dir")

if [[ ! -x $binary ]]; then
  echo "binary not found or not executable: $binary" >&2
  exit 2
fi
if [[ ! -f $case_dir/expected_stdout.txt && ! -f $case_dir/expected_stdout.prefix ]]; then
  echo "$case_name: neither expected_stdout.txt nor expected_stdout.prefix" >&2
  exit 2
fi
if [[ ! -f $case_dir/expected_exit_code ]]; then
  echo "$case_name: expected_exit_code missing" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_golden.XXXXXX") || exit 2
# Files kept for the comparison live beside the working directory, never inside it.
keep=$(mktemp -d "${TMPDIR:-/tmp}/ruleval_golden_keep.XXXXXX") || exit 2

failures=0
fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# Shows how two files differ: the first differing byte, a line view with CR (^M) and line ends ($) visible,
# and a hex dump of both when they are short.
show_diff() {
  local expected=$1 actual=$2
  cmp "$expected" "$actual"
  echo "--- expected / +++ actual (cat -vA: ^M is CR, \$ ends a line, M- marks a byte above 127)"
  diff -u <(cat -vA "$expected") <(cat -vA "$actual") | tail -n +3 | head -n 80
  local expected_size actual_size
  expected_size=$(wc -c <"$expected")
  actual_size=$(wc -c <"$actual")
  if ((expected_size <= 512 && actual_size <= 512)); then
    echo "expected bytes ($expected_size):"
    xxd "$expected"
    echo "actual bytes ($actual_size):"
    xxd "$actual"
  else
    echo "expected $expected_size bytes, actual $actual_size bytes"
  fi
}

exists() { [[ -e $1 || -L $1 ]]; }

# Compares a file of the working directory with an expected file, byte for byte.
check_file() {
  local what=$1 expected=$2 actual=$3
  if [[ -d $actual ]]; then
    fail "$what: expected a file, found a directory"
  elif [[ ! -f $actual ]]; then
    fail "$what: expected file is missing"
  elif ! cmp -s "$expected" "$actual"; then
    fail "$what: content differs"
    show_diff "$expected" "$actual"
  fi
}

check_absent() {
  local what=$1 path=$2
  if exists "$path"; then
    fail "$what: must not exist, but does"
    if [[ -L $path ]]; then
      echo "it is a symbolic link to $(readlink "$path")"
    elif [[ -f $path ]]; then
      echo "its bytes:"
      xxd "$path" | head -n 20
    fi
  fi
}

# --- prepare the working directory
if [[ -d $case_dir/setup ]]; then
  cp -a "$case_dir/setup/." "$work/" || { echo "cannot copy setup/" >&2; exit 2; }
fi
if [[ -f $case_dir/input.txt ]]; then
  cp "$case_dir/input.txt" "$work/input.txt" || exit 2
fi

if [[ -f $case_dir/args ]]; then
  mapfile -t args <"$case_dir/args"
else
  args=(input.txt output.txt)
fi
locale=C.UTF-8
if [[ -f $case_dir/locale ]]; then
  locale=$(<"$case_dir/locale")
fi
output_name=output.txt
if [[ -f $case_dir/output_name ]]; then
  output_name=$(<"$case_dir/output_name")
fi

# What the output path holds before the run, for expected_output.unchanged.
output_before=absent
if [[ -d $work/$output_name ]]; then
  output_before=directory
  mkdir -p "$keep/output_before" && cp -a "$work/$output_name/." "$keep/output_before/"
elif [[ -e $work/$output_name ]]; then
  output_before=file
  cp "$work/$output_name" "$keep/output_before"
elif [[ -L $work/$output_name ]]; then
  output_before=dangling_link
fi

# --- run
(cd "$work" &&
  LC_ALL=$locale exec "${launcher[@]}" "$binary" "${args[@]}" </dev/null >"$keep/stdout" 2>"$keep/stderr")
exit_code=$?

# --- compare
if [[ -f $case_dir/expected_stdout.txt ]]; then
  if ! cmp -s "$case_dir/expected_stdout.txt" "$keep/stdout"; then
    fail "standard output differs"
    show_diff "$case_dir/expected_stdout.txt" "$keep/stdout"
  fi
else
  prefix_size=$(wc -c <"$case_dir/expected_stdout.prefix")
  head -c "$prefix_size" "$keep/stdout" >"$keep/stdout_head"
  if ! cmp -s "$case_dir/expected_stdout.prefix" "$keep/stdout_head"; then
    fail "standard output does not begin with expected_stdout.prefix"
    show_diff "$case_dir/expected_stdout.prefix" "$keep/stdout_head"
  fi
fi

expected_exit_code=$(tr -d '[:space:]' <"$case_dir/expected_exit_code")
if [[ $exit_code != "$expected_exit_code" ]]; then
  fail "exit code $exit_code, expected $expected_exit_code"
fi

output_path=$work/$output_name
if [[ -f $case_dir/expected_output.txt ]]; then
  check_file "output file $output_name" "$case_dir/expected_output.txt" "$output_path"
elif [[ -f $case_dir/expected_output.unchanged ]]; then
  case $output_before in
    absent) check_absent "output file $output_name" "$output_path" ;;
    dangling_link)
      if [[ -e $output_path || ! -L $output_path ]]; then fail "output path $output_name: dangling link changed"; fi ;;
    directory)
      if [[ ! -d $output_path ]]; then
        fail "output path $output_name: was a directory, is no longer one"
      elif ! diff -r "$keep/output_before" "$output_path" >/dev/null; then
        fail "output path $output_name: directory content changed"
        diff -r "$keep/output_before" "$output_path"
      fi ;;
    file) check_file "output file $output_name (must keep its earlier content)" "$keep/output_before" "$output_path" ;;
  esac
else
  check_absent "output file $output_name" "$output_path"
fi

for scratch in relaciok.tmp adatok.tmp; do
  if [[ -f $case_dir/expected_$scratch ]]; then
    check_file "scratch file $scratch" "$case_dir/expected_$scratch" "$work/$scratch"
  elif [[ -f $case_dir/expected_$scratch.absent ]]; then
    check_absent "scratch file $scratch" "$work/$scratch"
  fi
done

if [[ -d $case_dir/expected_files ]]; then
  while IFS= read -r -d '' expected; do
    relative=${expected#"$case_dir/expected_files/"}
    check_file "file $relative" "$expected" "$work/$relative"
  done < <(find "$case_dir/expected_files" -type f -print0 | sort -z)
fi

if [[ -f $case_dir/expected_absent ]]; then
  while IFS= read -r relative || [[ -n $relative ]]; do
    [[ -n $relative ]] && check_absent "$relative" "$work/$relative"
  done <"$case_dir/expected_absent"
fi

if [[ -f $case_dir/input.txt ]]; then
  if [[ ! -f $work/input.txt ]]; then
    fail "input.txt is gone"
  elif ! cmp -s "$case_dir/input.txt" "$work/input.txt"; then
    fail "input.txt was changed"
    show_diff "$case_dir/input.txt" "$work/input.txt"
  fi
fi

# The program writes nothing to standard error; a sanitizer or the C++ runtime would.
if [[ -s $keep/stderr ]]; then
  fail "standard error is not empty"
fi

if ((failures > 0)); then
  if [[ -s $keep/stderr ]]; then
    echo "standard error of the run:"
    head -n 40 "$keep/stderr"
  fi
  echo "command: cd $work && LC_ALL=$locale ${launcher[*]:+${launcher[*]} }$binary$(printf ' %q' "${args[@]}")"
  echo "working directory kept: $work"
  echo "console output and stderr kept: $keep"
  exit 1
fi
rm -rf "$work" "$keep"
exit 0
