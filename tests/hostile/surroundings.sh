#!/usr/bin/env bash
# The program's surroundings: a console that stops reading, a file-size limit, closed standard descriptors, a
# small stack, memory running out, a second run in the same working directory, scratch files replaced or
# rewritten while a run waits, and an input that is the output in a way that file identities cannot show.
# Whatever happens around it, a run ends with one of its own exit codes, and a run that ends with 0 wrote
# what running alone writes.
#
# Usage: surroundings.sh BINARY CASE      surroundings.sh --list
# A case that needs a facility this machine lacks exits with 77, which CTest reports as skipped.
set -u

cases=(
  console_closes_early
  output_pipe_closes_early
  file_size_limit
  standard_descriptors_closed
  small_stack
  out_of_memory_keeps_echo
  output_fails_on_exits_2_and_3
  two_runs_in_one_directory
  scratch_files_replaced_while_running
  fact_snapshot_of_another_run_at_the_end
  rule_snapshot_rewritten_while_running
  input_is_output_on_overlay_mount
)
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"  # takes the arguments: --list, or BINARY CASE

# many_rules N: N rules over two facts.
many_rules() {
  for ((i = 0; i < $1; i++)); do echo "r$i(X)<-q(X)"; done
  printf '\nq(A)\na\nb\n'
}

# chain RULES FACTS: a chain of RULES rules, each copying the FACTS facts of the one before.
chain() {
  for ((i = 1; i <= $1; i++)); do echo "p$i(X)<-p$((i - 1))(X)"; done
  printf '\np0(A)\n'
  seq "$2" | sed 's/^/v/'
}

# solo INPUT: the output and console of a run alone, in a directory of its own, as solo.out and solo.console.
solo() {
  mkdir -p "$keep/solo" && cp "$1" "$keep/solo/input.txt"
  (cd "$keep/solo" && LC_ALL=C.UTF-8 "$binary" input.txt output.txt >console.txt </dev/null)
  cp "$keep/solo/output.txt" "$keep/solo.out"
  cp "$keep/solo/console.txt" "$keep/solo.console"
  rm -rf "$keep/solo"
}

# run_under_limit OPTION VALUE ARG...: runs ruleval with ARG... under `ulimit OPTION VALUE`; sets exit_code.
run_under_limit() {
  local option=$1 value=$2
  shift 2
  exit_code=$(
    ulimit "$option" "$value"
    LC_ALL=C.UTF-8 "$binary" "$@" </dev/null >"$keep/stdout" 2>"$keep/stderr"
    echo $?
  )
}

# still_running PID: the process PID has not ended (a process that ended but was not waited for is a zombie).
still_running() {
  local state
  state=$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null) && [[ $state != Z ]]
}

# same_as_solo OUTPUT: OUTPUT holds exactly what a run alone wrote.
same_as_solo() {
  cmp -s "$1" "$keep/solo.out" || fail "$1 differs from the output of a run alone ($(wc -c <"$1") bytes, alone $(wc -c <"$keep/solo.out"))"
}

case $case_name in
  console_closes_early)
    # The console is the listing's; the output file is the user's work: neither the exit code nor the
    # output may change when the reader of standard output leaves.
    many_rules 20000 >input.txt
    solo input.txt
    LC_ALL=C.UTF-8 "$binary" input.txt output.txt </dev/null 2>"$keep/stderr" | head -n 2 >/dev/null
    exit_code=${PIPESTATUS[0]}
    expect_exit_code 0
    [[ -s $keep/stderr ]] && fail "standard error is not empty: $(head -c 200 "$keep/stderr")"
    same_as_solo output.txt
    ;;
  output_pipe_closes_early)
    # An output file on a pipe whose reader leaves is a failed write of the output.
    many_rules 20000 >input.txt
    LC_ALL=C.UTF-8 "$binary" input.txt /dev/stdout </dev/null 2>"$keep/stderr" | head -c 20 >/dev/null
    exit_code=${PIPESTATUS[0]}
    expect_exit_code 6
    # There the message went into the pipe as well; a pipe of its own for the output shows it.
    mkfifo "$keep/pipe"
    (head -c 20 <"$keep/pipe" >/dev/null) &
    LC_ALL=C.UTF-8 timeout "$run_limit" "$binary" input.txt "$keep/pipe" </dev/null >"$keep/stdout" 2>"$keep/stderr"
    exit_code=$?
    wait
    check_clean_end
    expect_exit_code 6
    [[ $(last_console_line) == *"Broken pipe"* ]] || fail "the message does not say why: $(last_console_line)"
    ;;
  file_size_limit)
    # A write beyond the limit fails with an error, not a signal: exit 6 and a message. (The console, a file
    # here, is under the same limit: the listing is short.)
    chain 1 30000 >input.txt
    run_under_limit -f 100 input.txt output.txt
    check_clean_end
    expect_exit_code 6
    [[ $(last_console_line) == *"File too large"* ]] || fail "the message does not say why: $(last_console_line)"
    ;;
  standard_descriptors_closed)
    # No file of the run may take the console's place: the listing must not end up in the output file.
    many_rules 3 >input.txt
    solo input.txt
    for closed in '<&- >&-' '<&- >&- 2>&-' '>&-'; do
      rm -f output.txt
      eval "LC_ALL=C.UTF-8 \"\$binary\" input.txt output.txt $closed"
      exit_code=$?
      expect_exit_code 0
      same_as_solo output.txt
    done
    ;;
  small_stack)
    # No large buffer lives on the stack.
    chain 3 20000 >input.txt
    solo input.txt
    run_under_limit -s 64 input.txt output.txt
    check_clean_end
    expect_exit_code 0
    same_as_solo output.txt
    ;;
  out_of_memory_keeps_echo)
    # Two joins whose every fact matches every other, a million facts and then a billion, far beyond any
    # memory, under a limit on the address space: exit 7, and the echo of the input, which was written before
    # evaluation began, is in the output file as after exits 4 to 6. (Facts that copy others share their
    # values, so rules that only copy would fill the disk with snapshots long before the memory.)
    # AddressSanitizer reserves terabytes of address space at start, which the limit forbids.
    grep -q __asan_init "$binary" && skip "an address-space limit cannot apply under AddressSanitizer"
    {
      printf 'r(X,Y,Z)<-p(X,Y),q(Y,Z)\ns(X,Y,Z,W)<-r(X,Y,Z),q(Y,W)\n\np(A,B)\n'
      seq 1000 | sed 's/$/,k/'
      printf '\nq(B,C)\n'
      seq 1000 | sed 's/^/k,/'
    } >input.txt
    run_under_limit -v 100000 input.txt output.txt
    check_clean_end
    expect_exit_code 7
    sed 's/$/\r/' input.txt >"$keep/echo"
    cmp -s output.txt "$keep/echo" || fail "the output file is not the echo of the input ($(wc -c <output.txt) bytes)"
    ;;
  output_fails_on_exits_2_and_3)
    # The echo that exits 2 and 3 promise was not written: exit 6.
    [[ -c /dev/full ]] || skip "/dev/full is missing"
    for input in 'p(X)<-q(X)\n' '\nq(A)\na\n'; do
      printf "$input" >input.txt
      run_program input.txt /dev/full
      check_clean_end
      expect_exit_code 6
      [[ $(last_console_line) == *"No space left on device"* ]] || fail "no reason given: $(last_console_line)"
    done
    ;;
  two_runs_in_one_directory)
    # Two runs that share the scratch files' names: each reads back what it wrote. A run that ends with 0 has
    # the output of a run alone; one that cannot go on says so with exit 6, naming the scratch file.
    # The quick run's rule snapshot holds as many rules and symbols as the slow run's, all of another head:
    # read by the slow run, it would give a result section of one group.
    chain 40 50000 >slow.txt
    { for ((i = 0; i < 40; i++)); do echo "r(X)<-s$i(X)"; done; printf '\ns0(A)\n'; seq 20000; } >quick.txt
    solo quick.txt
    cp "$keep/solo.out" "$keep/quick.out"
    solo slow.txt
    for round in 1 2 3; do
      rm -f slow_out.txt
      LC_ALL=C.UTF-8 "$binary" slow.txt slow_out.txt </dev/null >"$keep/slow_console" 2>&1 &
      slow=$!
      # Quick runs one after another for as long as the slow run lasts.
      for ((i = 0; i < 500; i++)); do
        kill -0 "$slow" 2>/dev/null || break
        LC_ALL=C.UTF-8 "$binary" quick.txt quick_out.txt </dev/null >"$keep/stdout" 2>"$keep/stderr"
        exit_code=$?
        check_clean_end
        if ((exit_code == 0)); then
          cmp -s quick_out.txt "$keep/quick.out" || fail "round $round: a quick run ended with 0 and a wrong output"
        elif ((exit_code == 6)); then
          [[ $(last_console_line) == *.tmp\"* ]] || fail "exit 6 does not name a scratch file: $(last_console_line)"
        else
          fail "round $round: a quick run ended with $exit_code"
        fi
      done
      wait "$slow"
      exit_code=$?
      if ((exit_code == 0)); then
        same_as_solo slow_out.txt
      elif ((exit_code != 6)); then
        fail "round $round: the slow run ended with $exit_code: $(tail -n 1 "$keep/slow_console")"
      fi
    done
    ;;
  scratch_files_replaced_while_running)
    # While a run evaluates, its scratch files are replaced by a FIFO and by a link to an endless device:
    # the run neither waits for a writer nor reads without end, and its output is that of a run alone. A
    # run that ended before its files were replaced tested nothing: it is repeated with more facts.
    replaced_while_running=false
    for facts in 50000 200000 800000; do
      rm -f relaciok.tmp adatok.tmp output.txt
      chain 40 "$facts" >input.txt
      solo input.txt
      LC_ALL=C.UTF-8 timeout 240 "$binary" input.txt output.txt </dev/null >"$keep/stdout" 2>"$keep/stderr" &
      run=$!
      until [[ -e adatok.tmp ]] || ! still_running "$run"; do :; done
      rm -f relaciok.tmp adatok.tmp && mkfifo relaciok.tmp && ln -s /dev/zero adatok.tmp
      still_running "$run" && replaced_while_running=true
      wait "$run"
      exit_code=$?
      $replaced_while_running && break
    done
    $replaced_while_running || fail "every run ended before its scratch files could be replaced"
    ((exit_code == 124)) && fail "the run hung on the replaced scratch files"
    check_clean_end
    expect_exit_code 0
    same_as_solo output.txt
    [[ -p relaciok.tmp && -L adatok.tmp ]] || fail "the files put in place of the scratch files were not left alone"
    ;;
  fact_snapshot_of_another_run_at_the_end)
    # While the run deletes its rule snapshot at the end, another run's "adatok.tmp" takes the name, on a
    # file system that may give it a freed inode number again (ext4 does). The run's own file is open until
    # its entry is deleted, so no other file can have its identity: the other run's file is left alone.
    chain 2 100 >input.txt
    solo input.txt
    run_held unlink relaciok.tmp 2 'rm adatok.tmp && echo other >adatok.tmp' input.txt output.txt
    check_clean_end
    expect_exit_code 0
    same_as_solo output.txt
    [[ $(cat adatok.tmp 2>&1) == other ]] || fail "the other run's adatok.tmp is gone"
    [[ -e relaciok.tmp ]] && fail "the run's relaciok.tmp was left"
    ;;
  rule_snapshot_rewritten_while_running)
    # While the run evaluates, another process rewrites "relaciok.tmp" in place at the same length, its two
    # rules swapped: bytes that read well, but rules in another order, which would give another result
    # section. What is read back is not what was written: exit 6 naming the file, the output the echo.
    printf 'p(X)<-q(X)\nr(X)<-q(X)\n\nq(A)\na\nb\n' >input.txt
    swap='{ tail -c 12 relaciok.tmp; head -c 12 relaciok.tmp; } >swapped &&
      dd if=swapped of=relaciok.tmp conv=notrunc status=none'
    run_held unlink adatok.tmp 0 "$swap" input.txt output.txt
    check_clean_end
    expect_exit_code 6
    [[ $(last_console_line) == *'a munkafájl sérült: a futás közben megváltozott: "relaciok.tmp"'* ]] ||
      fail "the message: $(last_console_line)"
    cmp -s relaciok.tmp swapped && ! cmp -s swapped <({ tail -c 12 swapped; head -c 12 swapped; }) ||
      fail "the rule snapshot was not rewritten as the case means"
    cmp -s output.txt <(sed 's/$/\r/' input.txt) || fail "output.txt is not the echo of the input"
    ;;
  input_is_output_on_overlay_mount)
    # Through an overlay mount the input and the output are one file under two devices, with the same inode
    # number, size and time of the last change: the same file (exit 6), the input as it was, whichever of the
    # two paths is the output. Two files of distinct mounts that agree in all of these (clones, snapshots)
    # and lie on no overlay are distinct: the run goes on.
    unshare -m true 2>/dev/null || skip "unshare -m is unavailable (needs root or user namespaces)"
    grep -q overlay /proc/filesystems || skip "no overlay file system"
    mkdir lower upper overlay_work merged
    chain 2 30000 >lower/input.txt
    before=$(checksum lower/input.txt)
    overlay='mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=overlay_work merged'
    runner=(unshare -m sh -c "$overlay"' && exec "$@"' sh)
    for paths in "merged/input.txt lower/input.txt" "lower/input.txt merged/input.txt"; do
      # shellcheck disable=SC2086 # two paths
      run_program $paths
      check_clean_end
      expect_exit_code 6
      [[ $(last_console_line) == *"a kimeneti fájl azonos a bemeneti fájllal"* ]] ||
        fail "[$paths] the message: $(last_console_line)"
      [[ $(checksum lower/input.txt) == "$before" ]] || fail "[$paths] the input was changed"
      runner=(unshare -m sh -c "$overlay"' && cat merged/input.txt >"$0"' "$keep/merged")
      run_program
      [[ $(checksum "$keep/merged") == "$before" ]] || fail "[$paths] the input seen through the overlay changed"
      runner=(unshare -m sh -c "$overlay"' && exec "$@"' sh)
    done
    mkdir one two
    solo lower/input.txt
    runner=(unshare -m sh -c 'mount -t tmpfs tmpfs one && mount -t tmpfs tmpfs two &&
      cp lower/input.txt one/input.txt && cp lower/input.txt two/input.txt &&
      touch -d @1000000000 one/input.txt two/input.txt &&
      [ "$(stat -c %i one/input.txt)" = "$(stat -c %i two/input.txt)" ] || exit 9; "$@"; code=$?;
      cp two/input.txt "$0"; exit $code' "$keep/clone_output")
    run_program one/input.txt two/input.txt
    ((exit_code == 9)) && skip "two fresh tmpfs mounts numbered their first files differently"
    check_clean_end
    expect_exit_code 0
    same_as_solo "$keep/clone_output"
    ;;
  *)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
finish
