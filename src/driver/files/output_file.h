// The output writer: the output file as ASCII text, each code point above 127 written as "?", every line
// ended by CR LF, buffered, every write and the close checked.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "bytes/bytes.h"
#include "driver/records/status.h"
#include "platform/platform.h"

class output_file {
 public:
  // A writer that collects the bytes in memory (for tests); it fails once `fail_after` bytes would be
  // exceeded, as a full disk does.
  static output_file in_memory(std::size_t fail_after = static_cast<std::size_t>(-1));

  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  output_file(output_file&& other) noexcept = default;
  output_file& operator=(output_file&& other) noexcept = delete;
  ~output_file() = default;  // closes silently; normal paths call close() and look at its result

  // Opens the file at `path` for writing, creating it when nothing stands there, and empties it only once the
  // open file is known to be neither the input (`input`) nor the entry of one of `scratch_names`: either is a
  // file problem, the file left as it was (one that this call made deleted), as is an identity that cannot
  // be read. Only once per writer.
  [[nodiscard]] status create(const std::string& path, const platform::file_identity& input,
                              std::initializer_list<const char*> scratch_names);
  // The identity of the file that create() opened.
  const platform::file_identity& identity() const { return identity_; }

  // Declares that every text appended from now on is ASCII, so it is copied without looking for code points
  // above 127.
  void assume_ascii() { ascii_only_ = true; }

  // Appends UTF-8 `text` to the current line.
  void append(std::string_view text) {
    assert(used_ <= capacity_);
    assert(!ascii_only_ || holds_only_ascii(text));
    if (ascii_only_ && text.size() <= capacity_ - used_) {
      copy_bytes(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      append_converted(text);
    }
  }
  // Appends the ASCII character `c` to the current line.
  void append(char c) {
    if (used_ == capacity_) make_room();
    buffer_[used_++] = c;
  }
  // Ends the current line with CR LF.
  void end_line() {
    if (capacity_ - used_ < 2) make_room();
    buffer_[used_] = '\r';
    buffer_[used_ + 1] = '\n';
    used_ += 2;
  }
  void write_line(std::string_view text) {
    append(text);
    end_line();
  }
  // Where `size` bytes can be written straight into the current line, or null where they cannot: the
  // text is not declared ASCII, or it is longer than the buffer; append() it then. After writing exactly
  // `size` bytes of ASCII there, the caller calls `advance(size)`.
  char* room_for_ascii(std::size_t size) {
    if (!ascii_only_ || size > capacity_) return nullptr;
    if (capacity_ - used_ < size) make_room();
    return buffer_.get() + used_;
  }
  void advance(std::size_t size) {
    assert(size <= capacity_ - used_);
    used_ += size;
  }

  // The first write error so far, if any (writes after it are dropped).
  const status& error() const { return error_; }
  // Flushes and closes; reports the first error of any write, the flush or the close. Allocates nothing, so
  // that the echo written so far survives a run that ran out of memory.
  [[nodiscard]] status close();

  // The bytes written so far by an in-memory writer.
  const std::string& memory() const { return memory_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;

  static bool holds_only_ascii(std::string_view text);
  void append_converted(std::string_view text);
  // Appends bytes that need no conversion, flushing as the buffer fills.
  void append_bytes(const char* data, std::size_t size);
  // Flushes a full buffer, or allocates it on first use.
  void make_room();
  void flush();
  void fail(platform::error_code error);
  // The checks of create() on the open file_.
  status check_identity(const platform::file_identity& input, std::initializer_list<const char*> scratch_names);

  platform::file file_;
  bool in_memory_ = false;
  std::size_t memory_limit_ = 0;
  std::string memory_;
  std::string path_;
  platform::file_identity identity_;
  std::unique_ptr<char[]> buffer_;  // capacity_ bytes, of which used_ are waiting to be written
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  bool ascii_only_ = false;
  status error_ = status::ok();
};
