/*
 * Buffers output bytes and writes them to a file, or for tests into a string with a size limit.
 * Every append path fills the buffer and calls make_room when it runs out, which allocates the
 * buffer on first use and flushes it after that; flush sends the bytes on and empties the buffer
 * whatever happens. The first failure is kept in error_, later flushes drop their bytes, and close
 * reports that error or one from closing the file.
 */
#include "driver/files/output_file.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

output_file output_file::in_memory(std::size_t fail_after) {
  output_file file;
  file.in_memory_ = true;
  file.memory_limit_ = fail_after;
  file.path_ = "(memory)";
  // The buffer is allocated at once so that room_for_ascii, which offers space only up to
  // capacity_, has a full buffer to offer.
  file.make_room();
  return file;
}

status output_file::create(const std::string& path, const platform::file_identity& input,
                           std::initializer_list<const char*> scratch_names) {
  assert(!file_.is_open() && !in_memory_);
  path_ = path;
  bool created = false;
  if (const platform::error_code error = platform::open_for_writing(path, file_, created)) {
    return status::file_problem(file_step::create_output, path, error);
  }
  // The identity checks run on the open file before truncate, so an output path that names the
  // input or a scratch entry leaves that file's content as it was; a file this call created is
  // removed again.
  if (status s = check_identity(input, scratch_names); !s.is_ok()) {
    (void)file_.close();  // nothing was written
    if (created) (void)platform::remove_file(path);
    return s;
  }
  if (const platform::error_code error = file_.truncate()) {
    return status::file_problem(file_step::create_output, path, error);
  }
  make_room();
  return status::ok();
}

status output_file::check_identity(const platform::file_identity& input,
                                   std::initializer_list<const char*> scratch_names) {
  if (const platform::error_code error = file_.identity(identity_)) {
    return status::file_problem(file_step::inspect_output, path_, error);
  }
  if (platform::same_file(identity_, input)) return status::file_problem(file_step::output_is_input, path_);
  for (const char* name : scratch_names) {
    // An entry that does not exist leaves entry empty and is not compared.
    std::optional<platform::file_identity> entry;
    if (const platform::error_code error = platform::identity_of_entry(name, entry)) {
      return status::file_problem(file_step::inspect_scratch, name, error);
    }
    if (entry && platform::same_file(*entry, identity_)) {
      return status::file_problem(file_step::output_is_scratch, path_);
    }
  }
  return status::ok();
}

bool output_file::holds_only_ascii(std::string_view text) {
  return word_scan::ascii_prefix(text.data(), text.size()) == text.size();
}

void output_file::append_converted(std::string_view text) {
  // Most text is ASCII: find the end of the ASCII run and copy it at once; a code point above 127 becomes
  // one "?".
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run_end = i + word_scan::ascii_prefix(data + i, size - i);
    append_bytes(data + i, run_end - i);
    i = run_end;
    if (i < size) {
      append_bytes("?", 1);
      ++i;
      while (i < size && (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80) ++i;
    }
  }
}

void output_file::append_bytes(const char* data, std::size_t size) {
  while (size > 0) {
    // make_room flushes and resets used_ to 0 even after an error, so the loop always ends; the
    // bytes are then dropped.
    if (used_ == capacity_) make_room();
    const std::size_t part = std::min(size, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

void output_file::make_room() {
  if (!buffer_) {
    buffer_ = unfilled_bytes(kBufferSize);
    capacity_ = kBufferSize;
  } else {
    flush();
  }
}

void output_file::fail(platform::error_code error) {
  if (error_.is_ok()) error_ = status::file_problem(file_step::write_output, path_, error);
}

void output_file::flush() {
  const std::string_view pending(buffer_.get(), used_);
  if (error_.is_ok() && used_ > 0) {
    if (in_memory_) {
      // Past the limit the writer keeps exactly as many bytes as fit and fails as a full disk
      // does: with limit 10, 8 bytes kept and 5 pending, 2 more are kept and the error is ENOSPC.
      if (memory_.size() + pending.size() > memory_limit_) {
        memory_.append(pending.substr(0, memory_limit_ - memory_.size()));
        fail(ENOSPC);
      } else {
        memory_ += pending;
      }
    } else if (file_.is_open()) {
      if (const platform::error_code error = file_.write_all(pending)) fail(error);
    }
  }
  // The buffer empties even when its bytes were dropped after an error or because no file is open.
  used_ = 0;
}

status output_file::close() {
  flush();
  // A close error is recorded only when nothing failed before, so the first problem is the one
  // reported.
  if (const platform::error_code error = file_.close(); error != 0 && error_.is_ok()) {
    error_ = status::file_problem(file_step::close_output, path_, error);
  }
  return error_;
}
