/*
 * Buffers output text and writes it to a file or, for tests, to memory that fails after a set
 * number of bytes. append_converted replaces each non-ASCII code point with "?", flush moves the
 * buffer out, and close returns the first failure.
 */
#include "driver/output_file.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

output_file output_file::in_memory(std::size_t fail_after) {
  output_file file;
  file.in_memory_ = true;
  // The memory sink keeps at most fail_after bytes; the flush that would pass them stores what
  // fits and fails as a full disk does.
  file.memory_limit_ = fail_after;
  file.path_ = "(memory)";
  file.buffer_.reserve(kBufferSize);
  return file;
}

status output_file::create(const std::string& path) {
  assert(!file_.is_open() && !in_memory_);
  path_ = path;
  if (const platform::error_code error = platform::create_or_truncate(path, file_)) {
    return status::file_problem(file_step::create_output, path, error);
  }
  buffer_.reserve(kBufferSize);
  return status::ok();
}

bool output_file::holds_only_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 127) return false;
  }
  return true;
}

void output_file::append_converted(std::string_view text) {
  // Most text is ASCII: find the end of the ASCII run eight bytes at a time and copy it at once; a code
  // point above 127 becomes one "?".
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    std::size_t run_end = i;
    while (run_end + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + run_end, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      run_end += 8;
    }
    while (run_end < size && static_cast<unsigned char>(data[run_end]) < 0x80) ++run_end;
    buffer_.append(data + i, run_end - i);
    i = run_end;
    // A byte with the high bit set starts a code point whose continuation bytes (10xxxxxx) are
    // then skipped, so "aé" in UTF-8 becomes "a?".
    if (i < size) {
      buffer_ += '?';
      ++i;
      while (i < size && (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80) ++i;
    }
    if (buffer_.size() >= kBufferSize) flush();
  }
}

void output_file::fail(platform::error_code error) {
  // Only the first failure is kept, so the message names the write that went wrong first.
  if (error_.is_ok()) error_ = status::file_problem(file_step::write_output, path_, error);
}

void output_file::flush() {
  if (error_.is_ok()) {
    if (in_memory_) {
      if (memory_.size() + buffer_.size() > memory_limit_) {
        memory_.append(buffer_, 0, memory_limit_ - memory_.size());
        fail(ENOSPC);
      } else {
        memory_ += buffer_;
      }
    } else if (file_.is_open()) {
      if (const platform::error_code error = file_.write_all(buffer_)) fail(error);
    }
  }
  // The buffer is emptied even after a failure, so later text is dropped instead of piling up.
  buffer_.clear();
}

status output_file::close() {
  flush();
  // A close error is reported only when no write has failed before it.
  if (const platform::error_code error = file_.close(); error != 0 && error_.is_ok()) {
    error_ = status::file_problem(file_step::close_output, path_, error);
  }
  return error_;
}
