// The two scratch files of the working directory: "relaciok.tmp" holds the rule list from before evaluation
// until the result section, "adatok.tmp" the fact base around each rule's join. Little-endian 32-bit integers,
// strings as a 7-bit variable-length byte count and their UTF-8 bytes; no header, count or separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/records.h"
#include "driver/status.h"
#include "platform/platform.h"

inline constexpr const char* kRuleSnapshotName = "relaciok.tmp";
inline constexpr const char* kFactSnapshotName = "adatok.tmp";

// "relaciok.tmp" as this run keeps it: written once, before evaluation, and read back afterwards through the
// handle that created it, so that the run reads exactly what it wrote whatever happens to the name meanwhile.
class rule_snapshot {
 public:
  // Deletes "relaciok.tmp", creates it anew (never writing through a file or link left in its place) and
  // writes every rule in list order. `count` receives the number of rules written.
  [[nodiscard]] status write(const rule_list& rules, std::int32_t& count);
  // Appends `count` rules read back to `rules` as new records. Fails when the file ends early, holds more
  // or holds a symbol index outside 0 .. `symbol_count` - 1 (it was changed behind the run's back).
  [[nodiscard]] status read(std::int32_t count, std::int32_t symbol_count, rule_list& rules);
  // Closes the file and deletes it, when the name still holds this run's file.
  [[nodiscard]] status remove();

 private:
  platform::file file_;
  std::optional<platform::file_identity> identity_;
};

// "adatok.tmp" as this run keeps it. After every write the file holds exactly the bytes of the whole fact
// base; since facts never change once added, a write appends only the facts added since the previous one.
// The first write deletes any earlier file and creates its own; the file stays open until close().
class fact_snapshot {
 public:
  // Brings the file up to `facts`, which holds every fact of the previous write, in order, and maybe more.
  // `count` receives the number of facts the file holds.
  [[nodiscard]] status write(const fact_base& facts, std::int32_t& count);
  // Empties `facts` and refills it with the `count` facts read back through the handle that wrote them.
  [[nodiscard]] status read(std::int32_t count, fact_base& facts);
  [[nodiscard]] status close();
  // Closes the file (if still open) and deletes it, when the name still holds this run's file.
  [[nodiscard]] status remove();

 private:
  platform::file file_;
  std::optional<platform::file_identity> identity_;
  std::size_t facts_written_ = 0;
  std::unique_ptr<char[]> buffer_;  // buffer_size_ bytes, filled only as entries are encoded
  std::size_t buffer_size_ = 0;
};

// Closes both scratch files and deletes them, the rule snapshot first. An entry that no longer holds this
// run's file (another run in the same directory replaced it) is left to its owner; one already gone is no
// failure.
[[nodiscard]] status delete_snapshots(rule_snapshot& rules, fact_snapshot& facts);

// The byte encodings, for the formats' tests.
void put_fixed32(std::string& out, std::int32_t value);
void put_varint32(std::string& out, std::uint32_t value);
void put_string(std::string& out, std::string_view text);
bool get_fixed32(std::string_view& in, std::int32_t& value);
bool get_varint32(std::string_view& in, std::uint32_t& value);
bool get_string(std::string_view& in, std::string_view& text);
