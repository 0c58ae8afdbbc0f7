#include "driver/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Writes all of `data` to `fd`; returns 0 or the error number.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

output_file output_file::in_memory(std::size_t fail_after) {
  output_file file;
  file.in_memory_ = true;
  file.memory_limit_ = fail_after;
  file.path_ = "(memory)";
  file.buffer_.reserve(kBufferSize);
  return file;
}

output_file::output_file(output_file&& other) noexcept { *this = std::move(other); }

output_file& output_file::operator=(output_file&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    in_memory_ = other.in_memory_;
    ascii_only_ = other.ascii_only_;
    memory_limit_ = other.memory_limit_;
    memory_ = std::move(other.memory_);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

output_file::~output_file() {
  if (fd_ >= 0) ::close(fd_);
}

status output_file::create(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return status::file_problem(path, errno, "a kimeneti fájl nem hozható létre");
  buffer_.reserve(kBufferSize);
  return status::ok();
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
    if (i < size) {
      buffer_ += '?';
      ++i;
      while (i < size && (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80) ++i;
    }
    if (buffer_.size() >= kBufferSize) flush();
  }
}

void output_file::fail(int error_number) {
  if (error_.is_ok()) error_ = status::file_problem(path_, error_number, "a kimeneti fájl nem írható");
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
    } else if (fd_ >= 0) {
      if (const int error_number = write_all(fd_, buffer_.data(), buffer_.size())) fail(error_number);
    }
  }
  buffer_.clear();
}

status output_file::close() {
  flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_.is_ok()) {
      error_ = status::file_problem(path_, errno, "a kimeneti fájl nem zárható le");
    }
    fd_ = -1;
  }
  return error_;
}
