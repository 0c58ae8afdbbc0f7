// What the program asks of the operating system: the process's surroundings, the console, files by path, the
// room left on a file system and the environment's collation. One implementation per system, picked by the
// build; no other file of the program includes a system header. Paths and texts are UTF-8 throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The system's reason for a failure (errno, or GetLastError on Windows); 0 means no failure.
using error_code = int;

// The system's words for `error`, as UTF-8 without a line end.
std::string describe_error(error_code error);

// Makes the process safe to run in whatever surroundings it was started: a write that fails is an error
// value, never a signal that ends the process, and the standard descriptors are open (on a null device where
// they were closed), so that no file opened later can take the console's place. Call first, once.
void prepare_process();

// The command-line arguments after the program's name, as UTF-8 (on Windows taken from the UTF-16 command
// line, so that any file name arrives intact).
std::vector<std::string> arguments(int argc, char** argv);

// Writes UTF-8 `text` to the console (standard output) at once. Best effort: a console that stops reading
// changes nothing else.
void write_console(std::string_view text);

// Where a file's data lives: equal for two open files or paths exactly when they are the same file, by
// whatever name (device and inode; on Windows volume serial number and file index). The size, the time of
// the last change and whether the file lies on an overlay mount are no part of that equality: same_file()
// looks at them.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the system's epoch
  bool on_overlay = false;
  bool operator==(const file_identity& other) const { return volume == other.volume && index == other.index; }
};

// True when `a` and `b` are the same file, or where identities cannot tell, may be: an overlay mount shows a
// file of its lower layer under the mount's device with the lower file's inode number, so where either lies
// on one, the same inode number with the same size and time of the last change counts as the same file.
// Elsewhere (snapshots, clones) such files are distinct.
inline bool same_file(const file_identity& a, const file_identity& b) {
  if (a == b) return true;
  return (a.on_overlay || b.on_overlay) && a.index == b.index && a.size == b.size && a.modified == b.modified;
}

// An open file. Closes silently when destroyed or assigned over; normal paths call close() and look at its
// result.
class file {
 public:
  file() = default;
  file(file&& other) noexcept;
  file& operator=(file&& other) noexcept;
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file();

  bool is_open() const { return handle_ != kClosed; }
  // Writes all of `data` after what was written before.
  [[nodiscard]] error_code write_all(std::string_view data);
  // Appends to `bytes` everything from the current position to the end.
  [[nodiscard]] error_code read_rest(std::string& bytes);
  // Replaces `bytes` by the whole file from its first byte, read through this handle whatever has become of
  // the name it was opened by. Later writes still go to the end.
  [[nodiscard]] error_code read_from_start(std::string& bytes);
  [[nodiscard]] error_code identity(file_identity& identity) const;
  // The bytes free for this file on the file system that holds it (for a privileged process, the blocks
  // kept back for one included), or nothing where the system cannot tell: the browser's in-memory files, a
  // file system that gives no figure, a failed ask. One system call; the file is not changed.
  std::optional<std::uint64_t> free_space() const;
  // Empties a regular file, which is then written from its start; a device or a pipe is left as it is.
  [[nodiscard]] error_code truncate();
  [[nodiscard]] error_code close();

  // For the implementation: the system's handle (a descriptor, or a HANDLE).
  static constexpr std::intptr_t kClosed = -1;
  explicit file(std::intptr_t handle) : handle_(handle) {}

 private:
  std::intptr_t handle_ = kClosed;
};

// True when `path` names an existing regular file (a directory or a device does not count).
bool is_regular_file(const std::string& path);
// Opens `path` for reading, shared with readers only where the system can say so.
[[nodiscard]] error_code open_for_reading(const std::string& path, file& opened);
// Opens `path` for writing without emptying it (see file::truncate), creating it when nothing stands there;
// `created` tells whether this call made the file.
[[nodiscard]] error_code open_for_writing(const std::string& path, file& opened, bool& created);
// Creates `path` as a new file for reading and writing, readable and writable by its owner alone; fails when
// anything, a link included, stands there.
[[nodiscard]] error_code create_new(const std::string& path, file& created);
// Deletes the directory entry `path`; one that does not exist is no failure.
[[nodiscard]] error_code remove_file(const std::string& path);
// Deletes the directory entry `path` when it names the open file `ours`, which stays open until the entry is
// gone, so that no other file can have its identity meanwhile (on Windows, where a file held open cannot be
// deleted by name, it is closed first: file indexes there are not given again). An entry that is gone or
// names another file is left alone; an identity that cannot be read is a failure.
[[nodiscard]] error_code remove_if_names(const std::string& path, file& ours);
// The identity of the file that `path` names, following symbolic links when `follow_links` is set.
std::optional<file_identity> identity_of(const std::string& path, bool follow_links = true);
// The identity of the directory entry `path` itself (a link not followed) into `identity`; none, and no
// failure, when nothing stands there.
[[nodiscard]] error_code identity_of_entry(const std::string& path, std::optional<file_identity>& identity);
// A test seam: while `error` is not 0, every read of an identity through file::identity, identity_of_entry
// and remove_if_names fails with it.
void fail_identity_reads_for_tests(error_code error);
// True when `path`, with symbolic links at its end followed (dangling ones too), names the entry `name` of
// the working directory, names compared as the file system compares them (without regard to case on
// Windows, short 8.3 names included).
bool names_working_directory_entry(const std::string& path, std::string_view name);

// A string collation, taken as the sign of its three-way comparison.
class collation {
 public:
  virtual ~collation() = default;
  // -1, 0 or +1 as `left` sorts before, equal to or after `right`.
  virtual int compare(std::string_view left, std::string_view right) const = 0;
  // True when the collation is plain byte order, so that texts collate equal exactly when they are equal.
  virtual bool is_byte_order() const = 0;
};

// The collation of the environment's locale (POSIX: LC_ALL, LC_COLLATE, LANG, or "C" when they name no
// locale; Windows: the user's default locale).
std::unique_ptr<const collation> environment_collation();
// The named locale's collation, or nothing when the system has no such locale.
std::unique_ptr<const collation> named_collation(const std::string& name);

// The rules as the reader read them, for a system that shows them (the browser page), as flat arrays (see
// rule_reading in reader/reader.h): the symbols' texts as bytes, where each text begins, with one more;
// per symbol where its texts begin (its name, then its arguments; a comparison has none), with one more;
// per rule its head index and where its items begin, with one more; per item its symbol index and 1 where
// "<-" follows it; the line that ended the rule section and the line where reading stopped on a failure
// (0 for none). Rule r is input line r + 1.
struct reading_arrays {
  std::span<const char> text_bytes;
  std::span<const std::uint32_t> text_from, symbol_texts_from, heads, items_from, items;
  std::span<const std::uint8_t> before_arrow;
  std::uint64_t separator_line = 0;
  std::uint64_t stopped_line = 0;
};
bool shows_reading();
// Called once, at the end of a run whose input was read, whatever became of the run.
void show_reading(const reading_arrays& reading);

// The evaluation as the scheduler saw it, for a system that shows it (the browser page), by positions in
// the rule list and by symbol index (see evaluation_trace in engine/engine.h): per rule where the symbols it
// waits for begin, with one more, and those symbols; per symbol where the rules whose head it is begin,
// with one more, and those rules; the rules in the order they were evaluated; the rules left waiting; per
// cycle of waits among them where its members begin, with one more, and the members.
struct schedule_arrays {
  std::span<const std::uint32_t> waits_from, waits_on, heads_from, heading, evaluated, waiting, cycles_from,
      cycle_members;
};
bool shows_schedule();
void show_schedule(const schedule_arrays& schedule);
// After each rule is evaluated, for a system that shows how far a long run has come (the browser page).
void show_rules_evaluated(std::size_t evaluated, std::size_t total);

// Where each fact of a run came from, for a system that explains results (the browser page, when its run
// asks for it), as flat arrays: per fact its kind (0 input, 1 derived), its line (the input line of an input
// fact, the input line of the rule that derived a derived fact) and its node (0xFFFFFFFF for an input fact),
// the partial result it was projected from; per node the fact that made it and the node it extended
// (0xFFFFFFFF for a seed), so that a fact's sources are its node's chain read from the seed on; per line of
// the result section, which begins at output line `first_result_line`, the fact it shows (0xFFFFFFFF for
// none); per evaluated rule its input line and where its body items begin, with one more; per body item the
// candidate list's entries that a relation atom took and the distinct facts among them (0xFFFFFFFF for a
// comparison), the partial results after it, and for an atom that took nothing because an earlier atom of
// the same name took its relation's entries, that atom's body position (else 0xFFFFFFFF).
struct origins_arrays {
  std::span<const std::uint8_t> kind;
  std::span<const std::uint32_t> line, node, node_fact, node_parent;
  std::uint64_t first_result_line = 0;
  std::span<const std::uint32_t> shown;
  std::span<const std::uint32_t> rule_line, rule_items_from, item_candidates, item_facts,
      item_partial_results, item_taken_by;
};
bool shows_origins();
// Called once, at the end of a run that shows_origins asked to explain.
void show_origins(const origins_arrays& origins);

}  // namespace platform
