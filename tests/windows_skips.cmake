# Tests that cannot mean anything for the Windows program (ruleval.exe, cross-built and run under Wine), each
# with its reason. A Windows build registers them disabled, so that CTest names them among the tests not run.
set(ruleval_windows_skips
  # A scratch file stays open in its run, shared for reading only: Windows lets no one else write or delete
  # it, so the rewritten or replaced file that these tests make cannot come about there.
  RuleSnapshot.FileChangedInPlaceIsAFileProblem
  RuleSnapshot.ReadBackThroughTheHandleWhateverHappensToTheName
  # Symbolic links at the scratch names: mingw's std::filesystem cannot make them, and Wine shows a Unix link
  # as the file it leads to (no reparse point), even deleting the target when told to delete the link.
  Snapshots.StaleFilesAndLinksAreReplacedNotWrittenThrough
  golden.stale_fact_scratch_links_to_input
  golden.stale_scratch_files_and_symlink
  # Expects byte order, which the C locale gives on Linux. Windows has no such locale: the user's locale
  # collates (under Wine en-US for LC_ALL=C.UTF-8), and there "=5" sorts otherwise.
  golden.comparison_operators_compare_text
  # /dev/full and private mount namespaces (unshare, read-only and tiny mounts) are Linux's.
  hostile.file_faults.output_to_full_disk
  hostile.file_faults.scratch_directory_read_only
  hostile.file_faults.scratch_disk_full
  hostile.file_faults.fact_snapshot_larger_than_disk
  # A run held at a system call under gdb, and file modes under a umask, are Linux's. (On Windows the input
  # stays open, shared with readers only, until the output has been checked: an output path swapped for the
  # input fails to open with a sharing violation.)
  hostile.file_faults.output_swapped_for_input_while_opening
  hostile.file_faults.scratch_files_for_owner_alone
  hostile.surroundings.fact_snapshot_of_another_run_at_the_end
  hostile.surroundings.rule_snapshot_rewritten_while_running
  # The process's POSIX surroundings: signals of a closed pipe or a file-size limit (ulimit), closed
  # descriptors, the stack limit, an address-space limit, /dev/full, FIFOs and symbolic links in place of the
  # scratch files, an overlay mount, and runs overlapped by the shell's job control. Windows has none of
  # these; under Wine the run is a Unix process that Wine's loader starts, so they would test Wine.
  hostile.surroundings.console_closes_early
  hostile.surroundings.output_pipe_closes_early
  hostile.surroundings.file_size_limit
  hostile.surroundings.standard_descriptors_closed
  hostile.surroundings.small_stack
  hostile.surroundings.out_of_memory_keeps_echo
  hostile.surroundings.output_fails_on_exits_2_and_3
  hostile.surroundings.two_runs_in_one_directory
  hostile.surroundings.scratch_files_replaced_while_running
  hostile.surroundings.input_is_output_on_overlay_mount
  # The installed layout under a prefix and the Debian package are Linux's; the zip is the Windows package
  # (package.zip).
  install.prefix
  install.debian_package
)

# Disables the skipped tests that this directory defines.
function(ruleval_disable_windows_skips)
  foreach(name IN LISTS ruleval_windows_skips)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()
