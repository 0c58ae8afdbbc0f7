#!/usr/bin/env bash
# File faults: paths that must not be written, a full disk, a fact snapshot larger than its disk, a working
# directory where the scratch files cannot be made. Each case ends with exit code 6 and a message that names
# the path and the reason, and leaves the input file as it was; a fault found before the run starts leaves
# every file as it was.
#
# Usage: file_faults.sh BINARY CASE      file_faults.sh --list
# A case that needs a facility this machine lacks (a private mount namespace, /dev/full) exits with 77,
# which CTest reports as skipped.
set -u

cases=(
  output_in_missing_directory
  output_is_directory
  output_names_input
  output_swapped_for_input_while_opening
  output_or_input_names_scratch_file
  scratch_files_for_owner_alone
  output_to_full_disk
  scratch_directory_read_only
  scratch_disk_full
  fact_snapshot_larger_than_disk
  scratch_name_taken_by_directory
)
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"  # takes the arguments: --list, or BINARY CASE

# A small input that runs to the end when nothing gets in the way.
write_input() { printf 'p(X)<-q(X)\n\nq(A)\na\nb\n' >input.txt; }

# Every entry of the working directory with its type, link target and content checksum.
directory_state() {
  find . -mindepth 1 -printf '%p %y %l\n' | sort | while read -r path type rest; do
    if [[ $type == f ]]; then echo "$path f $(cksum <"$path")"; else echo "$path $type $rest"; fi
  done
}

# expect_fault PATH REASON: exit 6, nothing on standard error, and a last console line that quotes PATH and
# gives REASON; input.txt (if the case has one) as it was written.
expect_fault() {
  local path=$1 reason=$2 message
  check_clean_end
  expect_exit_code 6
  message=$(last_console_line)
  [[ $message == *"\"$path\""* ]] || fail "the message does not name \"$path\": $message"
  [[ $message == *"$reason"* ]] || fail "the message does not give the reason \"$reason\": $message"
}

# fault_before_any_file PATH REASON ARG...: runs with ARG..., expects the fault, no rule listing (the run
# stopped before reading) and the working directory exactly as before.
fault_before_any_file() {
  local path=$1 reason=$2 before
  shift 2
  before=$(directory_state)
  run_program "$@"
  expect_fault "$path" "$reason"
  if [[ $(wc -l <"$keep/stdout") != 1 ]]; then
    fail "more than the message on the console: $(head -c 200 "$keep/stdout")"
  fi
  local after
  after=$(directory_state)
  if [[ $after != "$before" ]]; then
    fail "[$*] changed the working directory:$(diff <(echo "$before") <(echo "$after"))"
  fi
}

# The system's reasons: POSIX's words, or for the Windows program (ruleval.exe, run under Wine) Wine's words
# for the same faults.
no_such_directory="No such file or directory"
is_a_directory="Is a directory"
if [[ $binary == *.exe ]]; then
  no_such_directory="Path not found"
  is_a_directory="Access denied"
fi
same_file="a kimeneti fájl azonos a bemeneti fájllal"
scratch_input="a bemeneti fájl a munkakönyvtár egyik munkafájlja"
scratch_output="a kimeneti fájl a munkakönyvtár egyik munkafájlja"

case $case_name in
  output_in_missing_directory)
    write_input
    fault_before_any_file missing/output.txt "$no_such_directory" input.txt missing/output.txt
    ;;
  output_is_directory)
    write_input
    mkdir outdir && echo keep >outdir/keep.txt
    fault_before_any_file outdir "$is_a_directory" input.txt outdir
    ;;
  output_names_input)
    # The same file by any path text: the input must survive, so nothing may be opened for writing.
    write_input
    mkdir sub && ln -s input.txt symbolic.txt && ln input.txt hard.txt
    for output in input.txt ./input.txt sub/../input.txt "$work/input.txt" symbolic.txt hard.txt; do
      fault_before_any_file "$output" "$same_file" input.txt "$output"
    done
    ;;
  output_swapped_for_input_while_opening)
    # The output path becomes a link to the input after the checks by path, while the run is held at the
    # open: the open file is what is checked, and it is the input (exit 6, the input as it was).
    write_input
    before=$(checksum input.txt)
    run_held openat output.txt 0 'ln -s input.txt output.txt' input.txt output.txt
    expect_fault output.txt "$same_file"
    [[ $(checksum input.txt) == "$before" ]] || fail "input.txt was changed"
    ;;
  output_or_input_names_scratch_file)
    # The scratch files would replace the user's file, or the output would replace a scratch file.
    write_input
    mkdir sub
    cp input.txt adatok.tmp
    fault_before_any_file relaciok.tmp "$scratch_output" input.txt relaciok.tmp
    fault_before_any_file adatok.tmp "$scratch_output" input.txt adatok.tmp
    fault_before_any_file ./adatok.tmp "$scratch_output" input.txt ./adatok.tmp
    fault_before_any_file sub/../relaciok.tmp "$scratch_output" input.txt sub/../relaciok.tmp
    fault_before_any_file "$work/relaciok.tmp" "$scratch_output" input.txt "$work/relaciok.tmp"
    # A link to where the rule snapshot will be made. Wine shows no Unix link as a Windows one: for the Windows
    # program the name is an ordinary missing file there.
    if [[ $binary != *.exe ]]; then
      ln -s relaciok.tmp dangling.txt
      fault_before_any_file dangling.txt "$scratch_output" input.txt dangling.txt
    fi
    fault_before_any_file adatok.tmp "$scratch_input" adatok.tmp output.txt
    ln adatok.tmp hard.txt  # the fact snapshot under another name
    fault_before_any_file hard.txt "$scratch_input" hard.txt output.txt
    rm hard.txt && mv adatok.tmp relaciok.tmp
    fault_before_any_file relaciok.tmp "$scratch_input" relaciok.tmp output.txt
    fault_before_any_file ./relaciok.tmp "$scratch_input" ./relaciok.tmp output.txt
    ;;
  scratch_files_for_owner_alone)
    # Whatever the umask, the scratch files (kept by exit 2) can be read and written by their owner alone: no
    # group member can change the rules or facts that the run reads back.
    for mask in 002 000 077; do
      rm -f relaciok.tmp adatok.tmp
      printf 'p(X)<-q(X)\n' >input.txt
      (umask "$mask" && run_program input.txt output.txt && echo "$exit_code" >"$keep/code")
      exit_code=$(cat "$keep/code")
      expect_exit_code 2
      for name in relaciok.tmp adatok.tmp; do
        [[ $(stat -c %a "$name" 2>&1) == 600 ]] || fail "umask $mask: $name has mode $(stat -c %a "$name" 2>&1)"
      done
    done
    ;;
  output_to_full_disk)
    # Every write or the close fails: at the end of a short run, and in the middle of one that fills the
    # writer's buffer while the input is still being read.
    [[ -c /dev/full ]] || skip "/dev/full is missing"
    write_input
    before=$(checksum input.txt)
    run_program input.txt /dev/full
    expect_fault /dev/full "No space left on device"
    { printf 'p(X)<-q(X)\n\nq(A)\n'; seq 300000 | sed 's/^/value/'; } >input.txt
    before=$(checksum input.txt)
    run_program input.txt /dev/full
    expect_fault /dev/full "No space left on device"
    [[ $(checksum input.txt) == "$before" ]] || fail "input.txt was changed"
    ;;
  scratch_directory_read_only)
    # A working directory that cannot be written, even by root: a read-only bind mount of itself in a
    # private mount namespace. The output goes elsewhere; the rule snapshot cannot be created.
    unshare -m true 2>/dev/null || skip "unshare -m is unavailable (needs root or user namespaces)"
    write_input
    before=$(checksum input.txt)
    mkdir "$keep/out"
    runner=(unshare -m sh -c
      'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && cd "$0" && exec "$@"' "$work")
    run_program input.txt "$keep/out/output.txt"
    expect_fault relaciok.tmp "Read-only file system"
    [[ $(checksum input.txt) == "$before" ]] || fail "input.txt was changed"
    [[ -e relaciok.tmp || -e adatok.tmp ]] && fail "a scratch file exists in the read-only directory"
    ;;
  scratch_disk_full)
    # A working directory on a 64 KiB file system that some 110 KB of rules do not fit: the rule snapshot's
    # write fails as the disk fills. Input and output live outside it.
    unshare -m true 2>/dev/null || skip "unshare -m is unavailable (needs root or user namespaces)"
    { for ((i = 0; i < 9000; i++)); do echo "p(X)<-q(X)"; done; printf '\nq(A)\na\n'; } >input.txt
    before=$(checksum input.txt)
    mkdir small
    runner=(unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs "$0" && cd "$0" && exec "$@"' "$work/small")
    run_program ../input.txt ../output.txt
    expect_fault relaciok.tmp "No space left on device"
    [[ $(checksum input.txt) == "$before" ]] || fail "input.txt was changed"
    ;;
  fact_snapshot_larger_than_disk)
    # A working directory on a small file system. The fact snapshot repeats the relation name in every
    # entry: 450,000 facts of a name of 100,000 bytes ask for 45 GB of a disk of 1 MiB; some 300 KB of short
    # facts, less than the writer's buffer, ask for more than a disk of 64 KiB. The run ends at the
    # snapshot's first write, before its first byte, saying how much room it needs; the output holds the
    # echo, as on every failed write of a scratch file.
    unshare -m true 2>/dev/null || skip "unshare -m is unavailable (needs root or user namespaces)"
    mkdir small
    name=$(head -c 100000 /dev/zero | tr '\0' n)
    for facts in long_name short_values; do
      if [[ $facts == long_name ]]; then
        { echo "p(X)<-$name(X)"; echo; echo "$name(A)"; seq 450000; } >input.txt
        needed=$(((3 + 100000 + 4) * 450000 + $(seq 450000 | wc -c)))  # each value: its length byte and text
        disk=1048576
      else
        { printf 'p(X)<-q(X)\n\nq(A)\n'; seq 30000 | sed 's/^/value/'; } >input.txt
        needed=$(((1 + 1 + 4) * 30000 + $(seq 30000 | sed 's/^/value/' | wc -c)))
        disk=65536
      fi
      before=$(checksum input.txt)
      rm -f output.txt
      runner=(unshare -m sh -c 'mount -t tmpfs -o "size=$1" tmpfs "$0" && cd "$0" || exit 9; sizes=$2; shift 2
        "$@"; code=$?; stat -c "%n %s" relaciok.tmp adatok.tmp >"$sizes"; exit $code' "$work/small" "$disk"
        "$keep/scratch_sizes")
      run_program ../input.txt ../output.txt
      expect_fault adatok.tmp "a munkafájl nem fér el a lemezen"
      message=$(last_console_line)
      [[ $message =~ \":\ még\ $needed\ bájt\ helyre\ volna\ szüksége,\ de\ csak\ ([0-9]+)\ bájt\ szabad$ ]] ||
        fail "[$facts] the message does not give the $needed bytes needed and the bytes free: $message"
      ((${BASH_REMATCH[1]:-disk + 1} <= disk)) || fail "[$facts] more free than the disk holds: $message"
      [[ $(sed -n 2p "$keep/scratch_sizes" 2>&1) == "adatok.tmp 0" ]] ||
        fail "[$facts] the fact snapshot is not empty: $(cat "$keep/scratch_sizes" 2>&1)"
      [[ $(sed -n 1p "$keep/scratch_sizes" 2>&1) == "relaciok.tmp 12" ]] ||
        fail "[$facts] the rule snapshot does not hold its rule: $(cat "$keep/scratch_sizes" 2>&1)"
      # The echo: every line of the input, ended by CR LF.
      cmp -s output.txt <(sed 's/$/\r/' input.txt) || fail "[$facts] output.txt is not the echo of the input"
      [[ $(checksum input.txt) == "$before" ]] || fail "[$facts] input.txt was changed"
    done
    ;;
  scratch_name_taken_by_directory)
    # A directory where a scratch file belongs cannot be deleted to make room; it is left as it was.
    write_input
    before=$(checksum input.txt)
    for name in relaciok.tmp adatok.tmp; do
      rm -rf relaciok.tmp adatok.tmp output.txt
      mkdir "$name" && echo keep >"$name/keep.txt"
      run_program input.txt output.txt
      expect_fault "$name" "$is_a_directory"
      [[ -f $name/keep.txt ]] || fail "the directory $name lost its content"
      [[ $(checksum input.txt) == "$before" ]] || fail "input.txt was changed"
    done
    ;;
  *)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
finish
