// The two scratch files of the working directory: "relaciok.tmp" holds the rule list from before evaluation
// until the result section, "adatok.tmp" the fact base around each rule's join. Little-endian 32-bit integers,
// strings as a 7-bit variable-length byte count and their UTF-8 bytes; no header, count or separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "driver/facts/fact_base.h"
#include "driver/records/records.h"
#include "driver/records/status.h"
#include "platform/platform.h"

inline constexpr const char* kRuleSnapshotName = "relaciok.tmp";
inline constexpr const char* kFactSnapshotName = "adatok.tmp";

// The files that a stale scratch file must not be (the run's input and output): one of them at a scratch
// name is a file problem, left as it is.
using kept_files = std::vector<platform::file_identity>;

// "relaciok.tmp" as this run keeps it: written once, before evaluation, and read back afterwards through the
// handle that created it, so that the run reads exactly what it wrote whatever happens to the name meanwhile.
// The file is created readable and writable by its owner alone and stays open until it is deleted.
class rule_snapshot {
 public:
  rule_snapshot() = default;
  explicit rule_snapshot(kept_files keep) : keep_(std::move(keep)) {}

  // Deletes "relaciok.tmp", creates it anew (never writing through a file or link left in its place) and
  // writes every rule in list order. `count` receives the number of rules written.
  [[nodiscard]] status write(const rule_list& rules, std::int32_t& count);
  // Appends `count` rules read back to `rules` as new records. Fails, appending nothing, when the file does
  // not hold exactly the bytes that write() wrote (it was changed behind the run's back): compared by their
  // length and their keyed hash (bytes/keyed_hash.h), whose key no other process knows.
  [[nodiscard]] status read(std::int32_t count, std::int32_t symbol_count, rule_list& rules);
  // Closes the file, which stays where it is.
  [[nodiscard]] status close();
  // Deletes the file, when the name still holds this run's file, and closes it.
  [[nodiscard]] status remove();

 private:
  kept_files keep_;
  platform::file file_;
  std::size_t written_size_ = 0;
  std::uint64_t written_hash_ = 0;
};

// "adatok.tmp" as this run keeps it. After every write the file holds exactly the bytes of the whole fact
// base; since facts never change once added, a write appends only the facts added since the previous one.
// The first write deletes any earlier file and creates its own, readable and writable by its owner alone; the
// file stays open until close() or remove().
class fact_snapshot {
 public:
  fact_snapshot() = default;
  explicit fact_snapshot(kept_files keep) : keep_(std::move(keep)) {}

  // Brings the file up to `facts`, which holds every fact of the previous write, in order, and maybe more.
  // `count` receives the number of facts the file holds. Where the file system's free space cannot hold
  // the bytes that this write adds, it fails before writing any of them (status::scratch_no_room).
  [[nodiscard]] status write(const fact_base& facts, std::int32_t& count);
  // Closes the file, which stays where it is.
  [[nodiscard]] status close();
  // Deletes the file, when the name still holds this run's file, and closes it; a file closed before is
  // left where it is.
  [[nodiscard]] status remove();

 private:
  // What the file's file system has free for a write of at least `bytes` bytes (none for an empty write,
  // and where the system cannot tell). Asks the system only for a write that may matter, 1 MiB or more or
  // a quarter of what was left, so that a run of many rules that each add a few bytes asks about once;
  // otherwise answers from the last ask, less what was written since.
  std::optional<std::uint64_t> free_space_for(std::uint64_t bytes);
  // Fails when a write of `bytes` bytes does not fit in `free` (from free_space_for); else takes them
  // from what is left.
  [[nodiscard]] status take_room(std::uint64_t bytes, std::uint64_t free);

  kept_files keep_;
  platform::file file_;
  std::size_t facts_written_ = 0;
  // What the file system had free at the last ask, less what has been written since; nothing before the
  // first ask and where the system cannot tell.
  std::optional<std::uint64_t> free_left_;
  bool asked_ = false;
  std::unique_ptr<char[]> buffer_;  // buffer_size_ bytes, filled only as entries are encoded
  std::size_t buffer_size_ = 0;
};

// Deletes both scratch files and closes them, the rule snapshot first. Each stays open until its entry is
// gone, so that the entry is compared with exactly this run's file: an entry that no longer holds it
// (another run in the same directory replaced it) is left to its owner; one already gone is no failure.
[[nodiscard]] status delete_snapshots(rule_snapshot& rules, fact_snapshot& facts);
// Closes both scratch files and leaves them where they are.
[[nodiscard]] status close_snapshots(rule_snapshot& rules, fact_snapshot& facts);

// A test seam: while `ask` is set, the fact snapshot calls it for the file system's free space (nothing:
// the system cannot tell) instead of asking the system; an empty function asks the system again.
void fake_free_space_for_tests(std::function<std::optional<std::uint64_t>()> ask);

// The byte encodings of the scratch files, with the length code of bytes/bytes.h (put_varint32,
// get_varint32), for the formats' tests.
void put_fixed32(std::string& out, std::int32_t value);
void put_string(std::string& out, std::string_view text);
bool get_fixed32(std::string_view& in, std::int32_t& value);
bool get_string(std::string_view& in, std::string_view& text);
