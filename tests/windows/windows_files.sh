#!/usr/bin/env bash
# What the Windows program (ruleval.exe, run under Wine) must do as Windows does it: file names in UTF-16,
# the output path compared with the input and the scratch files as NTFS compares names, files written as
# bytes, collation by the user's locale, and the console's bytes when it is redirected.
#
# Usage: windows_files.sh --runner PROGRAM BINARY CASE      windows_files.sh --list
set -u

cases=(
  utf16_file_names
  output_names_input_by_other_spelling
  output_names_scratch_file_by_other_spelling
  line_ends_written_as_bytes
  collation_by_user_locale
  console_into_pipe
  console_shows_letters
)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../hostile/common.sh
source "$here/../hostile/common.sh"  # takes the arguments: --list, or [--runner PROGRAM] BINARY CASE
examples=$here/../../examples

# Every entry of the working directory with its content checksum.
directory_state() {
  find . -mindepth 1 -printf '%p %y\n' | sort | while read -r path type; do
    if [[ $type == f ]]; then echo "$path $(cksum <"$path")"; else echo "$path $type"; fi
  done
}

# expect_fault_before_any_file REASON ARG...: exit 6 with REASON in the message, only the message on the
# console, and the working directory exactly as before.
expect_fault_before_any_file() {
  local reason=$1 before after
  shift
  before=$(directory_state)
  run_program "$@"
  check_clean_end
  expect_exit_code 6
  [[ $(last_console_line) == *"$reason"* ]] ||
    fail "[$*] the message does not say \"$reason\": $(last_console_line)"
  [[ $(wc -l <"$keep/stdout") == 1 ]] || fail "[$*] more than the message on the console"
  after=$(directory_state)
  [[ $after == "$before" ]] ||
    fail "[$*] changed the working directory:$(diff <(echo "$before") <(echo "$after"))"
}

# expect_example NAME OUTPUT: the run gave the example's console bytes, exit code and output file.
expect_example() {
  local name=$1 output=$2
  check_clean_end
  expect_exit_code "$(tr -d '[:space:]' <"$examples/$name.expected_exit_code")"
  cmp -s "$keep/stdout" "$examples/$name.expected_stdout.txt" || fail "console bytes differ from $name's"
  cmp -s "$output" "$examples/$name.expected_output.txt" || fail "$output differs from $name's expected output"
}

case $case_name in
  utf16_file_names)
    # Names outside every ANSI code page reach the files they name, as input and as output.
    cp "$examples/family.txt" árvíztűrő.txt
    run_program árvíztűrő.txt "tükörfúrógép ŐŰ.txt"
    expect_example family "tükörfúrógép ŐŰ.txt"
    cmp -s árvíztűrő.txt "$examples/family.txt" || fail "the input was changed"
    ;;
  output_names_input_by_other_spelling)
    # The input is held open for reading only; whatever the spelling, it survives and nothing is created.
    printf 'p(X)<-q(X)\r\n\r\nq(A)\r\na\r\n' >in.txt
    ln in.txt hard.txt
    for output in in.txt '.\in.txt' IN.TXT In.Txt 'sub\..\in.txt' "in.txt." "Z:$work/in.txt" hard.txt; do
      mkdir -p sub
      expect_fault_before_any_file "a kimeneti fájl azonos a bemeneti fájllal" in.txt "$output"
    done
    ;;
  output_names_scratch_file_by_other_spelling)
    # NTFS names are the same without regard to case (and without trailing dots): these name a scratch file.
    printf 'p(X)<-q(X)\r\n\r\nq(A)\r\na\r\n' >in.txt
    scratch_output="a kimeneti fájl a munkakönyvtár egyik munkafájlja"
    for output in ADATOK.TMP Relaciok.Tmp '.\adatok.tmp' 'RELACIOK.TMP.' "Z:$work/ADATOK.tmp"; do
      expect_fault_before_any_file "$scratch_output" in.txt "$output"
    done
    printf 'stale' >adatok.tmp
    expect_fault_before_any_file "$scratch_output" in.txt ADATOK.TMP
    expect_fault_before_any_file "a bemeneti fájl a munkakönyvtár egyik munkafájlja" ADATOK.TMP out.txt
    ;;
  line_ends_written_as_bytes)
    # CR LF, lone CR and lone LF go out as they came: no text-mode translation makes CR LF into CR CR LF.
    printf 'p(X)<-q(X)\r\n\r\nq(A)\r\na\nb\rc\r\n' >in.txt
    run_program in.txt out.txt
    check_clean_end
    expect_exit_code 0
    printf 'p(X)<-q(X)\r\n\r\nq(A)\r\na\r\nb\r\nc\r\np(X)\r\na\r\nb\r\nc\r\n' >expected.txt
    cmp -s out.txt expected.txt || fail "output bytes: $(od -c out.txt | head -n 5)"
    if grep -q $'\r\r' out.txt "$keep/stdout"; then fail "a doubled CR"; fi
    ;;
  collation_by_user_locale)
    # Wine takes the user's locale from LC_ALL: Hungarian sorts "cz" before "cs" (a letter of its own),
    # English after it.
    printf 'r(X)<-p(X),X<cs\n\np(A)\ncz\nca\nd\ncsa\n' >in.txt
    for locale in hu_HU.UTF-8 en_US.UTF-8; do
      LC_ALL=$locale timeout --kill-after=5 "$run_limit" "${launcher[@]}" "$binary" in.txt "$locale.txt" \
        </dev/null >"$keep/stdout" 2>"$keep/stderr"
      exit_code=$?
      check_clean_end
      expect_exit_code 0
    done
    [[ $(tail -n 3 hu_HU.UTF-8.txt) == $'r(X)\r\ncz\r\nca\r' ]] || fail "Hungarian: $(tail -n 3 hu_HU.UTF-8.txt)"
    [[ $(tail -n 2 en_US.UTF-8.txt) == $'r(X)\r\nca\r' ]] || fail "English: $(tail -n 2 en_US.UTF-8.txt)"
    ;;
  console_into_pipe)
    # A pipe gets the same UTF-8 bytes as a file (and as the Linux program's console).
    cp "$examples/family.txt" family.txt
    LC_ALL=C.UTF-8 timeout --kill-after=5 "$run_limit" "${launcher[@]}" "$binary" family.txt out.txt \
      </dev/null 2>"$keep/stderr" | cat >"$keep/stdout"
    exit_code=${PIPESTATUS[0]}
    expect_example family out.txt
    ;;
  console_shows_letters)
    # A real console (Wine makes one of a terminal: `script` gives it a pseudo-terminal) shows the Hungarian
    # letters right under any code page: UTF-8 bytes written as they are would show as "Rel├íci├│k".
    command -v script >/dev/null || { echo "script (package bsdutils) is missing"; exit 1; }
    cp "$examples/family.txt" family.txt
    for locale in hu_HU.UTF-8 en_US.UTF-8; do
      LC_ALL=$locale timeout --kill-after=5 "$run_limit" script -qec \
        "$(printf '%q ' "${launcher[@]}" "$binary" family.txt out.txt) </dev/null; \
         $(printf '%q ' "${launcher[@]}" "$binary" missing.txt out.txt) </dev/null" /dev/null \
        </dev/null >"$keep/terminal" 2>&1
      grep -q 'Relációk:' "$keep/terminal" ||
        fail "$locale: the listing's heading: $(head -c 200 "$keep/terminal" | cat -v)"
      grep -q 'Az input fájl nem létezik!' "$keep/terminal" ||
        fail "$locale: the message: $(cat -v "$keep/terminal")"
    done
    cmp -s out.txt "$examples/family.expected_output.txt" || fail "out.txt differs from family's expected output"
    ;;
  *)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
finish
