// The two scratch files of the working directory: "relaciok.tmp" holds the rule list from before evaluation
// until the result section, "adatok.tmp" the fact base around each rule's join. Little-endian 32-bit integers,
// strings as a 7-bit variable-length byte count and their UTF-8 bytes; no header, count or separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/records.h"
#include "driver/status.h"

inline constexpr const char* kRuleSnapshotName = "relaciok.tmp";
inline constexpr const char* kFactSnapshotName = "adatok.tmp";

// Deletes "relaciok.tmp", creates it anew (never writing through a file or link left in its place) and
// writes every rule in list order. `count` receives the number of rules written.
[[nodiscard]] status write_rule_snapshot(const rule_list& rules, std::int32_t& count);

// Appends `count` rules read from "relaciok.tmp" to `rules` as new records. Fails when the file is missing,
// ends early or holds a symbol index outside 0 .. `symbol_count` - 1 (it was changed behind the run's back).
[[nodiscard]] status read_rule_snapshot(std::int32_t count, std::int32_t symbol_count, rule_list& rules);

// "adatok.tmp" as this run keeps it. After every write the file holds exactly the bytes of the whole fact
// base; since facts never change once added, a write appends only the facts added since the previous one.
// The first write deletes any earlier file and creates its own; the file stays open until close().
class fact_snapshot {
 public:
  fact_snapshot() = default;
  fact_snapshot(const fact_snapshot&) = delete;
  fact_snapshot& operator=(const fact_snapshot&) = delete;
  ~fact_snapshot();

  // Brings the file up to `facts`, which holds every fact of the previous write, in order, and maybe more.
  // `count` receives the number of facts the file holds.
  [[nodiscard]] status write(const fact_base& facts, std::int32_t& count);
  [[nodiscard]] status close();

 private:
  int fd_ = -1;
  std::size_t facts_written_ = 0;
  std::string buffer_;
};

// Empties `facts` and refills it with `count` facts read from "adatok.tmp".
[[nodiscard]] status read_fact_snapshot(std::int32_t count, fact_base& facts);

// Deletes both scratch files, the rule snapshot first; a file that is already gone is no failure.
[[nodiscard]] status delete_snapshots();

// The byte encodings, for the formats' tests.
void put_fixed32(std::string& out, std::int32_t value);
void put_varint32(std::string& out, std::uint32_t value);
void put_string(std::string& out, std::string_view text);
bool get_fixed32(std::string_view& in, std::int32_t& value);
bool get_varint32(std::string_view& in, std::uint32_t& value);
bool get_string(std::string_view& in, std::string_view& text);
