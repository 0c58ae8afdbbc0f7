#!/usr/bin/env bash
# Hostile input files: each case makes its input at test time (the big ones are never stored), runs
# ruleval on it once and checks a clean end: the expected exit code, a message for a failure, nothing on
# standard error, the input unchanged and, where it matters, the output's size and end.
#
# Usage: hostile_inputs.sh BINARY CASE      hostile_inputs.sh --list
set -u

cases=(
  random_bytes
  nul_bytes_only
  line_of_50_mb_in_rule
  line_of_50_mb_as_value
  line_of_50_mb_as_header
  million_empty_lines_after_one_rule
  ten_million_cr_line_ends_after_one_rule
  open_parentheses_100k_in_atom
  open_parentheses_100k_unclosed
  commas_100k_in_rule_atom
  commas_100k_in_fact_line
  byte_order_marks_alone
  cycle_of_5000_rules
  chain_of_5000_rules
)
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"  # takes the arguments: --list, or BINARY CASE

mb50=50000000

# repeat COUNT TEXT: TEXT (one byte) COUNT times.
repeat() { head -c "$1" /dev/zero | tr '\0' "$2"; }

# Reproducible pseudo-random bytes: random_bytes SEED COUNT.
random_bytes() {
  perl -e 'srand($ARGV[0]); print pack("C*", map { int(rand(256)) } 1 .. $ARGV[1])' "$1" "$2"
}

# run_on_input [EXPECTED_EXIT_CODE] [LONGEST_MESSAGE]: runs on input.txt, checks a clean end and that the
# input is unchanged. Without an expected code, any code that an input file can cause (0, 2 to 5).
run_on_input() {
  local before
  before=$(checksum input.txt)
  run_program input.txt output.txt
  check_clean_end "${2:-}"
  if [[ -n ${1:-} ]]; then
    expect_exit_code "$1"
  elif ((exit_code == 1 || exit_code >= 6)); then
    # The arguments are fine, the directory is writable, and no input here may exhaust memory.
    fail "exit code $exit_code, which no input file may cause here: $(last_console_line)"
  fi
  [[ $(checksum input.txt) == "$before" ]] || fail "input.txt was changed"
  if ((exit_code == 0)); then
    [[ -e relaciok.tmp || -e adatok.tmp ]] && fail "exit 0, but a scratch file is left"
  fi
  if ((exit_code >= 2 && exit_code <= 5)) && [[ ! -f output.txt ]]; then
    fail "exit $exit_code without an output file"
  fi
}

# expect_output_size BYTES
expect_output_size() {
  local size
  size=$(stat -c %s output.txt 2>/dev/null || echo none)
  [[ $size == "$1" ]] || fail "output.txt has $size bytes, expected $1"
}

# expect_output_end TEXT: the output file ends with exactly these bytes (printf format).
expect_output_end() {
  local expected
  expected=$(printf "$1" | od -An -tx1)
  local actual
  actual=$(printf "$1" | wc -c | xargs -I{} tail -c {} output.txt | od -An -tx1)
  [[ $actual == "$expected" ]] || fail "output.txt does not end as expected:$(printf '\n%s\n' "$actual")"
}

case $case_name in
  random_bytes)
    # Any bytes at all, alone and after a well-formed rule section.
    for seed in 1 2 3; do
      random_bytes "$seed" 262144 >input.txt
      run_on_input
      { printf 'p(X)<-q(X)\nr(X,Y)<-p(X),q(Y)\n\nq(A)\n'; random_bytes "$seed" 262144; } >input.txt
      run_on_input
    done
    ;;
  nul_bytes_only)
    # One line of a million NUL bytes: no "<", so it is the separator line.
    head -c 1000000 /dev/zero >input.txt
    run_on_input 2
    expect_output_size 2
    ;;
  line_of_50_mb_in_rule)
    # A rule whose body atom has a second argument of 50 MB.
    { printf 'p(X)<-q(X,'; repeat $mb50 Y; printf ')\n\nq(A,B)\na,b\n'; } >input.txt
    run_on_input 0
    expect_output_size $(($(stat -c %s input.txt) + 4 + 9))  # 4 lines get CR LF; "p(X)" "a"
    expect_output_end 'q(A,B)\r\na,b\r\np(X)\r\na\r\n'
    ;;
  line_of_50_mb_as_value)
    # A fact value of 50 MB, derived once more into p.
    { printf 'p(X)<-q(X)\n\nq(A)\n'; repeat $mb50 v; printf '\n'; } >input.txt
    run_on_input 0
    expect_output_size $(($(stat -c %s input.txt) + 4 + 6 + mb50 + 2))
    expect_output_end 'vvvv\r\n'
    ;;
  line_of_50_mb_as_header)
    # A header line of 50 MB without "(": malformed, and the message quotes it shortened.
    { printf 'p(X)<-q(X)\n\n'; repeat $mb50 h; printf '\n'; } >input.txt
    run_on_input 4 400
    expect_output_size $(($(stat -c %s input.txt) + 3))
    ;;
  million_empty_lines_after_one_rule)
    { printf 'p(X)<-q(X)\n'; repeat 1000000 '\n'; } >input.txt
    run_on_input 2
    expect_output_size $((12 + 2 * 1000000))
    ;;
  ten_million_cr_line_ends_after_one_rule)
    # Lines ended by CR alone: finding one line must not scan the rest of the file for an LF.
    { printf 'p(X)<-q(X)\r'; repeat 10000000 '\r'; printf 'q(A)\ra\r'; } >input.txt
    run_on_input 0
    expect_output_size $((12 + 2 * 10000000 + 6 + 3 + 9))
    expect_output_end 'q(A)\r\na\r\np(X)\r\na\r\n'
    ;;
  open_parentheses_100k_in_atom)
    # Parentheses do not nest: the head's one argument is 100,000 "(" and X, which no body binds.
    { printf 'p('; repeat 100000 '('; printf 'X)<-q(X)\n\nq(A)\na\n'; } >input.txt
    run_on_input 0
    expect_output_end ')\r\n'
    expect_output_size $(($(stat -c %s input.txt) + 4 + 100000 + 6))
    ;;
  open_parentheses_100k_unclosed)
    { printf 'p(X)<-q('; repeat 100000 '('; printf '\n\nq(A)\na\n'; } >input.txt
    run_on_input 4 400
    ;;
  commas_100k_in_rule_atom)
    # 100,001 arguments, all but the first empty: an empty argument cannot be tested for a variable.
    { printf 'p(X)<-q(X'; repeat 100000 ,; printf ')\n\nq(A)\na\n'; } >input.txt
    run_on_input 4 400
    ;;
  commas_100k_in_fact_line)
    # 100,000 values in one fact, and one value made of 100,000 commas (a "," at the start does not split).
    { printf 'p(X)<-q(X)\n\nq(A)\n'; repeat 100000 a | sed 's/a/a,/g'
      printf '\n'; repeat 100000 ,; printf '\n'; } >input.txt
    run_on_input 0
    # 5 lines get CR LF; the result is "p(X)", "a" and the commas.
    expect_output_size $(($(stat -c %s input.txt) + 5 + 6 + 3 + 100000 + 2))
    expect_output_end ',,,\r\n'
    ;;
  byte_order_marks_alone)
    # A file that is nothing but a byte-order mark is an empty text: no rule, no fact.
    for mark in '\xef\xbb\xbf' '\xff\xfe' '\xfe\xff' '\xff\xfe\x00\x00' '\x00\x00\xfe\xff'; do
      printf "$mark" >input.txt
      run_on_input 2
      expect_output_size 2
    done
    ;;
  cycle_of_5000_rules)
    # r0 waits for r1, ..., r4999 for r0: no rule is ever ready.
    { for ((i = 0; i < 5000; ++i)); do printf 'r%d(X)<-r%d(X)\n' $i $(((i + 1) % 5000)); done
      printf '\nr0(A)\na\n'; } >input.txt
    run_on_input 5
    grep -q '5000' <(last_console_line) || fail "the message does not list rule 5000"
    ;;
  chain_of_5000_rules)
    # The same chain left open: evaluated from its far end, each rule handing one fact to the next.
    { for ((i = 0; i < 5000; ++i)); do printf 'r%d(X)<-r%d(X)\n' $i $((i + 1)); done
      printf '\nr5000(A)\na\n'; } >input.txt
    run_on_input 0
    [[ $(grep -c $'^a\r$' output.txt) == 5001 ]] || fail "the value did not travel the whole chain"
    ;;
  *)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
finish
