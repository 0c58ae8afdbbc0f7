#include "snapshot/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kFlushSize = 1 << 20;

status write_problem(const char* name, int error_number) {
  return status::file_problem(name, error_number, "a munkafájl nem írható");
}

// Deletes `name` and creates it exclusively: a stale file or a symbolic link in its place is removed, and
// the new file is never one that someone else put there.
status create_fresh(const char* name, int& fd) {
  if (::unlink(name) != 0 && errno != ENOENT) {
    return status::file_problem(name, errno, "a munkafájl nem törölhető");
  }
  fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return status::file_problem(name, errno, "a munkafájl nem hozható létre");
  return status::ok();
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

status read_whole(const char* name, std::string& bytes) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return status::file_problem(name, errno, "a munkafájl nem olvasható vissza");
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error_number = errno;
      ::close(fd);
      return status::file_problem(name, error_number, "a munkafájl nem olvasható vissza");
    }
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return status::ok();
}

status damaged(const char* name) {
  return status::file_problem(name, 0, "a munkafájl sérült: a futás közben megváltozott");
}

}  // namespace

void put_fixed32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                         static_cast<char>(bits >> 24)};
  out.append(bytes, 4);
}

void put_varint32(std::string& out, std::uint32_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(value | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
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

bool get_varint32(std::string_view& in, std::uint32_t& value) {
  value = 0;
  for (unsigned shift = 0; shift <= 28 && !in.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool get_string(std::string_view& in, std::string_view& text) {
  std::uint32_t length = 0;
  if (!get_varint32(in, length) || in.size() < length) return false;
  text = in.substr(0, length);
  in.remove_prefix(length);
  return true;
}

status write_rule_snapshot(const rule_list& rules, std::int32_t& count) {
  std::string bytes;
  for (const Relacio_tipus& rule : rules) {
    put_fixed32(bytes, rule.mit);
    put_fixed32(bytes, static_cast<std::int32_t>(rule.mibol.size()));
    for (const std::int32_t index : rule.mibol) put_fixed32(bytes, index);
  }
  int fd = -1;
  if (status s = create_fresh(kRuleSnapshotName, fd); !s.is_ok()) return s;
  int error_number = write_all(fd, bytes);
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) return write_problem(kRuleSnapshotName, error_number);
  count = static_cast<std::int32_t>(rules.size());
  return status::ok();
}

status read_rule_snapshot(std::int32_t count, std::int32_t symbol_count, rule_list& rules) {
  std::string bytes;
  if (status s = read_whole(kRuleSnapshotName, bytes); !s.is_ok()) return s;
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
  return status::ok();
}

fact_snapshot::~fact_snapshot() {
  if (fd_ >= 0) ::close(fd_);
}

status fact_snapshot::write(const fact_base& facts, std::int32_t& count) {
  if (fd_ < 0) {
    if (status s = create_fresh(kFactSnapshotName, fd_); !s.is_ok()) return s;
    facts_written_ = 0;
  }
  // Entries are encoded straight into the buffer, which grows to hold the longest entry and is written out
  // whenever it holds more than kFlushSize bytes.
  std::size_t used = 0;
  for (std::size_t fact = facts_written_; fact < facts.size(); ++fact) {
    const std::string_view nev = facts.names().text(facts.nev(fact));
    const auto values = facts.valtozok(fact);
    std::size_t most = 5 + nev.size() + 4;
    for (const text_ref value : values) most += 5 + facts.text(value).size();
    if (used >= kFlushSize) {
      if (const int error_number = write_all(fd_, std::string_view(buffer_).substr(0, used))) {
        return write_problem(kFactSnapshotName, error_number);
      }
      used = 0;
    }
    if (used + most > buffer_.size()) buffer_.resize(std::max(2 * (used + most), std::size_t{1} << 12));
    char* at = buffer_.data() + used;
    const auto put_text = [&at](std::string_view text) {
      auto length = static_cast<std::uint32_t>(text.size());
      while (length >= 0x80) {
        *at++ = static_cast<char>(length | 0x80);
        length >>= 7;
      }
      *at++ = static_cast<char>(length);
      if (!text.empty()) std::memcpy(at, text.data(), text.size());  // an empty text's data() may be null
      at += text.size();
    };
    put_text(nev);
    const auto value_count = static_cast<std::uint32_t>(values.size());
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<char>(value_count >> shift);
    for (const text_ref value : values) put_text(facts.text(value));
    used = static_cast<std::size_t>(at - buffer_.data());
  }
  if (const int error_number = write_all(fd_, std::string_view(buffer_).substr(0, used))) {
    return write_problem(kFactSnapshotName, error_number);
  }
  facts_written_ = facts.size();
  if (facts.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return status::file_problem(kFactSnapshotName, EOVERFLOW, "a munkafájl nem írható");
  }
  count = static_cast<std::int32_t>(facts.size());
  return status::ok();
}

status fact_snapshot::close() {
  if (fd_ < 0) return status::ok();
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) return write_problem(kFactSnapshotName, errno);
  return status::ok();
}

status read_fact_snapshot(std::int32_t count, fact_base& facts) {
  facts.clear();
  std::string bytes;
  if (status s = read_whole(kFactSnapshotName, bytes); !s.is_ok()) return s;
  std::string_view in = bytes;
  std::vector<text_ref> values;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string_view nev, value;
    std::int32_t value_count = 0;
    if (!get_string(in, nev) || !get_fixed32(in, value_count) || value_count < 0) return damaged(kFactSnapshotName);
    values.clear();
    for (std::int32_t k = 0; k < value_count; ++k) {
      if (!get_string(in, value)) return damaged(kFactSnapshotName);
      values.push_back(facts.values().keep(value));
    }
    facts.add(facts.names().intern(nev), values);
  }
  return status::ok();
}

status delete_snapshots() {
  for (const char* name : {kRuleSnapshotName, kFactSnapshotName}) {
    if (::unlink(name) != 0 && errno != ENOENT) {
      return status::file_problem(name, errno, "a munkafájl nem törölhető");
    }
  }
  return status::ok();
}
