#include "snapshot/snapshot.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "bytes/bytes.h"
#include "bytes/keyed_hash.h"

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
// A fact snapshot write of this many bytes or more always asks the file system for its free space; a smaller
// one only where it takes more than a quarter of what was left at the last ask.
constexpr std::uint64_t kAlwaysAskSize = 1 << 20;
// The most values of a fact that the snapshot writes as its line (see put_line).
constexpr std::size_t kLineValues = 16;

status write_problem(const char* name, platform::error_code error) {
  return status::file_problem(file_step::write_scratch, name, error);
}

// Deletes `name` and creates it exclusively: a stale file or a symbolic link in its place is removed, and
// the new file is never one that someone else put there. Another run that creates it between the two steps
// makes the creation fail. A stale entry that is one of `keep` (the same file by another name, or in a
// directory that compares names without regard to case) is left as it is.
status create_fresh(const char* name, const kept_files& keep, platform::file& file) {
  std::optional<platform::file_identity> stale;
  if (const platform::error_code error = platform::identity_of_entry(name, stale)) {
    return status::file_problem(file_step::inspect_scratch, name, error);
  }
  for (const platform::file_identity& kept : keep) {
    if (stale && platform::same_file(*stale, kept)) {
      return status::file_problem(file_step::scratch_is_input_or_output, name);
    }
  }
  if (const platform::error_code error = platform::remove_file(name)) {
    return status::file_problem(file_step::delete_scratch, name, error);
  }
  if (const platform::error_code error = platform::create_new(name, file)) {
    return status::file_problem(file_step::create_scratch, name, error);
  }
  // Its identity is what the deletion at the end compares the name with: one that cannot be read is a
  // failure now rather than a file left behind then.
  platform::file_identity identity;
  if (const platform::error_code error = file.identity(identity)) {
    return status::file_problem(file_step::inspect_scratch, name, error);
  }
  return status::ok();
}

status read_back(const char* name, platform::file& file, std::string& bytes) {
  if (const platform::error_code error = file.read_from_start(bytes)) {
    return status::file_problem(file_step::read_back_scratch, name, error);
  }
  return status::ok();
}

status close_problem(const char* name, platform::error_code error) {
  return status::file_problem(file_step::close_scratch, name, error);
}

// Deletes `name` when it still names the open `file`, then closes it; a closed `file` is left alone.
status delete_and_close(const char* name, platform::file& file) {
  if (!file.is_open()) return status::ok();
  status result = status::ok();
  if (const platform::error_code error = platform::remove_if_names(name, file)) {
    result = status::file_problem(file_step::delete_scratch, name, error);
  }
  if (const platform::error_code error = file.close(); error != 0 && result.is_ok()) {
    result = close_problem(name, error);
  }
  return result;
}

status damaged(const char* name) {
  return status::file_problem(file_step::scratch_changed, name);
}

// Set by fake_free_space_for_tests.
std::function<std::optional<std::uint64_t>()> fake_free_space;

// The bytes of a string of `length` bytes: its length code and the bytes.
std::uint64_t string_size(std::size_t length) {
  std::uint64_t size = 1;
  for (std::size_t rest = length; rest >= 0x80; rest >>= 7) ++size;
  return size + length;
}

// The bytes of the entries of facts `from` to `to` - 1 as the fact snapshot encodes them, from the lengths
// of their texts alone: a walk that copies nothing, made only for a write that outgrows the buffer.
std::uint64_t entries_size(const fact_base& facts, std::size_t from, std::size_t to) {
  std::uint64_t total = 0;
  facts.for_each_stretch(from, to, [&](const fact_base::value_run run, std::size_t first, std::size_t count) {
    // The name and the value count, the same for every fact of the stretch.
    total += count * (string_size(facts.interned().text(run.nev).size()) + 4);
    for (std::size_t fact = first; fact < first + count; ++fact) {
      // Values split from one line shorter than 128 bytes: each value's length takes one byte, the first
      // one's before the line and the others' in place of the "," before them.
      if (const std::optional<std::string_view> line = run.joined_line(fact); line && line->size() < 0x80) {
        total += 1 + line->size();
        continue;
      }
      const std::span<const text_ref> values = run.values(fact);
      for (std::size_t k = 0; k < run.arity; ++k) total += string_size(run.text_of(values, k).size());
    }
  });
  return total;
}

// At least entries_size(facts, `from`, `to`), found without a look at every fact where facts are split lines:
// their lines as one extent of the input (fact_base::value_run::lines_extent), and each value's length at
// its longest, five bytes, one of them in place of the "," before the value. Exact for other facts.
std::uint64_t entries_size_at_most(const fact_base& facts, std::size_t from, std::size_t to) {
  std::uint64_t total = 0;
  facts.for_each_stretch(from, to, [&](const fact_base::value_run run, std::size_t first, std::size_t count) {
    if (!run.values_form_lines() || run.arity == 0) {
      total += entries_size(facts, first, first + count);
      return;
    }
    total += count * (string_size(facts.interned().text(run.nev).size()) + 4 + 4 * run.arity + 1) +
             run.lines_extent(first, first + count - 1);
  });
  return total;
}
}  // namespace

void fake_free_space_for_tests(std::function<std::optional<std::uint64_t>()> ask) {
  fake_free_space = std::move(ask);
}

void put_fixed32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                         static_cast<char>(bits >> 24)};
  out.append(bytes, 4);
}

void put_string(std::string& out, std::string_view text) {
  put_varint32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

bool get_fixed32(std::string_view& in, std::int32_t& value) {
  if (in.size() < 4) return false;
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  value = static_cast<std::int32_t>(bits);
  in.remove_prefix(4);
  return true;
}

bool get_string(std::string_view& in, std::string_view& text) {
  std::uint32_t length = 0;
  if (!get_varint32(in, length) || in.size() < length) return false;
  text = in.substr(0, length);
  in.remove_prefix(length);
  return true;
}

status rule_snapshot::write(const rule_list& rules, std::int32_t& count) {
  if (rules.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return status::file_problem(file_step::scratch_too_long, kRuleSnapshotName);
  }
  std::string bytes;
  for (const Relacio_tipus& rule : rules) {
    put_fixed32(bytes, rule.mit);
    put_fixed32(bytes, static_cast<std::int32_t>(rule.mibol.size()));
    for (const std::int32_t index : rule.mibol) put_fixed32(bytes, index);
  }
  if (status s = create_fresh(kRuleSnapshotName, keep_, file_); !s.is_ok()) return s;
  if (const platform::error_code error = file_.write_all(bytes)) return write_problem(kRuleSnapshotName, error);
  written_size_ = bytes.size();
  written_hash_ = keyed_hash(bytes);
  count = static_cast<std::int32_t>(rules.size());
  return status::ok();
}

status rule_snapshot::read(std::int32_t count, std::int32_t symbol_count, rule_list& rules) {
  std::string bytes;
  if (status s = read_back(kRuleSnapshotName, file_, bytes); !s.is_ok()) return s;
  // Rewritten in place at the same length, the file may still hold rules that read well: other rules, which
  // would give another result section.
  if (bytes.size() != written_size_ || keyed_hash(bytes) != written_hash_) return damaged(kRuleSnapshotName);
  std::string_view in = bytes;
  const auto valid_index = [&](std::int32_t index) { return index >= 0 && index < symbol_count; };
  for (std::int32_t i = 0; i < count; ++i) {
    Relacio_tipus rule;
    std::int32_t body_count = 0;
    if (!get_fixed32(in, rule.mit) || !valid_index(rule.mit) || !get_fixed32(in, body_count) || body_count < 0 ||
        in.size() / 4 < static_cast<std::size_t>(body_count)) {
      return damaged(kRuleSnapshotName);
    }
    rule.mibol.resize(static_cast<std::size_t>(body_count));
    for (std::int32_t& index : rule.mibol) {
      if (!get_fixed32(in, index) || !valid_index(index)) return damaged(kRuleSnapshotName);
    }
    rules.push_back(std::move(rule));
  }
  // The file holds exactly what was written: anything after the last rule was added behind the run's back.
  if (!in.empty()) return damaged(kRuleSnapshotName);
  return status::ok();
}

status rule_snapshot::close() {
  if (const platform::error_code error = file_.close()) return close_problem(kRuleSnapshotName, error);
  return status::ok();
}

status rule_snapshot::remove() { return delete_and_close(kRuleSnapshotName, file_); }

status fact_snapshot::write(const fact_base& facts, std::int32_t& count) {
  if (facts.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return status::file_problem(file_step::scratch_too_long, kFactSnapshotName);
  }
  if (!file_.is_open()) {
    if (status s = create_fresh(kFactSnapshotName, keep_, file_); !s.is_ok()) return s;
    facts_written_ = 0;
  }
  // Entries are encoded straight into the buffer, which grows to hold the longest entry and is written out
  // whenever it holds more than kFlushSize bytes. Each text is looked up once.
  // The buffer is not filled first: a run of many small rules writes few bytes per snapshot.
  if (buffer_size_ < 2 * kFlushSize) {
    buffer_ = unfilled_bytes(2 * kFlushSize);
    buffer_size_ = 2 * kFlushSize;
  }
  char* at = buffer_.get();
  char* limit = at + buffer_size_;
  // Room for `bytes` more at `at`: the check in line, the growth (rare) apart.
  const auto grow = [&](std::size_t bytes) {
    const auto used = static_cast<std::size_t>(at - buffer_.get());
    const std::size_t size = 2 * (used + bytes);
    std::unique_ptr<char[]> larger = unfilled_bytes(size);
    std::memcpy(larger.get(), buffer_.get(), used);
    buffer_ = std::move(larger);
    buffer_size_ = size;
    at = buffer_.get() + used;
    limit = buffer_.get() + buffer_size_;
  };
  const auto room = [&](std::size_t bytes) {
    if (static_cast<std::size_t>(limit - at) < bytes) grow(bytes);
  };
  const auto put_text = [&at](std::string_view text) {
    at = put_varint32(at, static_cast<std::uint32_t>(text.size()));
    copy_bytes(at, text.data(), text.size());
    at += text.size();
  };
  // The size of this write is known before its first byte, so that a write that cannot fit is refused whole:
  // where the entries fit in the buffer, from the buffer; where they outgrow it, from the buffer and the
  // lengths of the entries still to come, at the first flush (checked_size, where they were counted one by
  // one; else 0).
  bool room_checked = false;
  std::uint64_t checked_size = 0, flushed = 0;
  // The entry of a fact whose values are split from one line, where each value's length takes one byte: the
  // values stand one "," apart there, so the entry is the head, the first length and the line's text from the
  // first value to the end of the last, each "," replaced by the length of the value after it. False, having
  // written nothing, where a length takes more.
  const auto put_line = [](const std::string& head, const fact_base::value_run& run,
                           std::span<const text_ref> fact_values, char*& to, const auto& make_room) {
    const std::size_t arity = fact_values.size();
    // Per value, where it begins in the line and its length; written before they are read.
    std::size_t starts[kLineValues], lengths[kLineValues];
    const char* first = nullptr;
    std::size_t longest = 0;
    for (std::size_t k = 0; k < arity; ++k) {
      const std::string_view text = run.text_of(fact_values, k);
      if (k == 0) first = text.data();
      starts[k] = static_cast<std::size_t>(text.data() - first);
      lengths[k] = text.size();
      longest = std::max(longest, text.size());
    }
    if (longest >= 0x80) return false;
    const std::string_view line(first, starts[arity - 1] + lengths[arity - 1]);
    make_room(head.size() + 1 + line.size());
    copy_bytes(to, head.data(), head.size());
    to += head.size();
    to[0] = static_cast<char>(lengths[0]);
    copy_bytes(to + 1, line.data(), line.size());
    for (std::size_t k = 1; k < arity; ++k) to[starts[k]] = static_cast<char>(lengths[k]);
    to += 1 + line.size();
    return true;
  };
  // An entry's head (the name and the value count) is the same for every fact of a stretch: made once per
  // stretch.
  std::string head;
  status written = status::ok();
  facts.for_each_stretch(facts_written_, facts.size(), [&](const fact_base::value_run run, std::size_t first,
                                                           std::size_t stretch_size) {
    if (!written.is_ok()) return;
    const std::size_t arity = run.arity;
    head.clear();
    put_string(head, facts.interned().text(run.nev));
    put_fixed32(head, static_cast<std::int32_t>(arity));
    for (std::size_t fact = first; fact < first + stretch_size; ++fact) {
      if (const auto used = static_cast<std::size_t>(at - buffer_.get()); used >= kFlushSize) {
        if (!room_checked) {
          room_checked = true;
          // Counting the rest is a walk over it: made only where the system tells its free space, and where
          // a bound found with less work does not show that the write fits.
          if (const std::optional<std::uint64_t> free = free_space_for(used)) {
            const std::uint64_t at_most = used + entries_size_at_most(facts, fact, facts.size());
            if (at_most > *free) checked_size = used + entries_size(facts, fact, facts.size());
            if (status s = take_room(at_most > *free ? checked_size : at_most, *free); !s.is_ok()) {
              written = std::move(s);
              return;
            }
          }
        }
        if (const platform::error_code error = file_.write_all({buffer_.get(), used})) {
          written = write_problem(kFactSnapshotName, error);
          return;
        }
        flushed += used;
        at = buffer_.get();
      }
      const std::span<const text_ref> fact_values = run.values(fact);
      if (run.values_form_lines() && arity > 0 && arity <= kLineValues &&
          put_line(head, run, fact_values, at, room)) {
        continue;
      }
      // The head and every value's length bytes; each value's text then as it comes.
      room(head.size() + kLongestVarint32 * arity);
      copy_bytes(at, head.data(), head.size());
      at += head.size();
      for (std::size_t k = 0; k < arity; ++k) {
        const std::string_view text = run.text_of(fact_values, k);
        room(kLongestVarint32 + text.size());
        put_text(text);
      }
    }
  });
  if (!written.is_ok()) return written;
  const auto used = static_cast<std::size_t>(at - buffer_.get());
  if (!room_checked) {
    if (const std::optional<std::uint64_t> free = free_space_for(used)) {
      if (status s = take_room(used, *free); !s.is_ok()) return s;
    }
  }
  assert(checked_size == 0 || flushed + used == checked_size);
  if (const platform::error_code error = file_.write_all({buffer_.get(), used})) {
    return write_problem(kFactSnapshotName, error);
  }
  facts_written_ = facts.size();
  count = static_cast<std::int32_t>(facts.size());
  return status::ok();
}

std::optional<std::uint64_t> fact_snapshot::free_space_for(std::uint64_t bytes) {
  if (bytes == 0) return std::nullopt;
  if (!asked_ || bytes >= kAlwaysAskSize || (free_left_ && bytes > *free_left_ / 4)) {
    free_left_ = fake_free_space ? fake_free_space() : file_.free_space();
    asked_ = true;
  }
  return free_left_;
}

status fact_snapshot::take_room(std::uint64_t bytes, std::uint64_t free) {
  if (bytes > free) return status::scratch_no_room(kFactSnapshotName, bytes, free);
  // What this write takes is gone from what was free; others may take more, which the write then meets.
  *free_left_ = free - bytes;
  return status::ok();
}

status fact_snapshot::close() {
  if (const platform::error_code error = file_.close()) return close_problem(kFactSnapshotName, error);
  return status::ok();
}

status fact_snapshot::remove() { return delete_and_close(kFactSnapshotName, file_); }

status delete_snapshots(rule_snapshot& rules, fact_snapshot& facts) {
  status first = rules.remove();
  status second = facts.remove();
  return first.is_ok() ? second : first;
}

status close_snapshots(rule_snapshot& rules, fact_snapshot& facts) {
  status first = rules.close();
  status second = facts.close();
  return first.is_ok() ? second : first;
}
