// The process, the console and files on POSIX systems (Linux, and the browser's in-memory file system).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace platform {
namespace {

// The file system type of an overlay mount, as statfs gives it.
constexpr unsigned long kOverlayMagic = 0x794c7630;

// Where the test seam makes every read of an identity fail (0: none).
error_code identity_failure_for_tests = 0;

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

error_code open_path(const std::string& path, int flags, file& opened, mode_t mode = 0666) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  opened = file(fd);
  return 0;
}

// The identity in `info`, of a file on an overlay mount where `file_system` (the file's own, or its
// directory's) is one; `file_system` is null where it could not be read.
file_identity identity_from(const struct stat& info, const struct statfs* file_system) {
  file_identity identity;
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.on_overlay =
      file_system != nullptr && static_cast<unsigned long>(file_system->f_type) == kOverlayMagic;
  return identity;
}

// The identity of the open descriptor `fd`.
error_code identity_of_descriptor(int fd, file_identity& identity) {
  if (identity_failure_for_tests != 0) return identity_failure_for_tests;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  struct statfs file_system {};
  identity = identity_from(info, ::fstatfs(fd, &file_system) == 0 ? &file_system : nullptr);
  return 0;
}

// The identity of what `path` names, following a symbolic link at its end when `follow_links` is set.
error_code identity_of_path(const std::string& path, bool follow_links, file_identity& identity) {
  struct stat info {};
  if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return errno;
  struct statfs file_system {};
  identity = identity_from(info, ::statfs(path.c_str(), &file_system) == 0 ? &file_system : nullptr);
  return 0;
}

// Appends what `fd` yields from `offset` on (or from the current position when `offset` is negative) to
// `bytes`. A regular file is read straight into room for exactly its size, so that its bytes are touched
// once and not copied again; a small read on the stack then confirms the end. Whatever comes beyond the
// size (a file that grew, a device) is appended in growing blocks on the heap.
error_code read_into(int fd, off_t offset, std::string& bytes) {
  const auto read_at = [&](char* into, std::size_t room) {
    for (;;) {
      const ssize_t got = offset < 0 ? ::read(fd, into, room) : ::pread(fd, into, room, offset);
      if (got >= 0 || errno != EINTR) {
        if (got > 0 && offset >= 0) offset += got;
        return got;
      }
    }
  };
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const off_t from = offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR);
    if (from >= 0 && from < info.st_size) expected = static_cast<std::size_t>(info.st_size - from);
  }
  std::size_t size = bytes.size();
  if (expected > 0) {
    bytes.resize(size + expected);
    while (size < bytes.size()) {
      const ssize_t got = read_at(bytes.data() + size, bytes.size() - size);
      if (got < 0) {
        const error_code error = errno;
        bytes.resize(size);
        return error;
      }
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
  }
  char probe[4096];
  const ssize_t got = read_at(probe, sizeof probe);
  if (got <= 0) return got < 0 ? errno : 0;
  bytes.append(probe, static_cast<std::size_t>(got));
  // More than the size said: read on in blocks that double.
  for (std::size_t block = std::size_t{1} << 16;; block *= 2) {
    size = bytes.size();
    bytes.resize(size + block);
    const ssize_t more = read_at(bytes.data() + size, block);
    if (more < 0) {
      const error_code error = errno;
      bytes.resize(size);
      return error;
    }
    bytes.resize(size + static_cast<std::size_t>(more));
    if (more == 0) return 0;
  }
}

}  // namespace

std::string describe_error(error_code error) { return std::strerror(error); }

void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  ::signal(SIGXFSZ, SIG_IGN);
#endif
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is `fd` itself, since those below it are open.
      if (::open("/dev/null", O_RDWR) < 0) break;
    }
  }
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> result;
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

void write_console(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the console stopped reading: the run goes on without it
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

file::file(file&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

file::~file() {
  if (is_open()) ::close(descriptor(handle_));
}

error_code file::write_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(descriptor(handle_), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

error_code file::read_rest(std::string& bytes) { return read_into(descriptor(handle_), -1, bytes); }

error_code file::read_from_start(std::string& bytes) {
  bytes.clear();
  return read_into(descriptor(handle_), 0, bytes);
}

error_code file::identity(file_identity& identity) const {
  return identity_of_descriptor(descriptor(handle_), identity);
}

error_code file::truncate() {
  struct stat info {};
  if (::fstat(descriptor(handle_), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return 0;  // as O_TRUNC leaves a device or a pipe
  return ::ftruncate(descriptor(handle_), 0) == 0 ? 0 : errno;
}

error_code file::close() {
  if (!is_open()) return 0;
  const int result = ::close(descriptor(std::exchange(handle_, kClosed)));
  return result == 0 ? 0 : errno;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

error_code open_for_reading(const std::string& path, file& opened) { return open_path(path, O_RDONLY, opened); }

error_code open_for_writing(const std::string& path, file& opened, bool& created) {
  // A file that is there is opened as it is, and a new one made exclusively, so that `created` is exact.
  // A name that appears between the two steps, or a dangling symbolic link, is opened as O_CREAT opens it,
  // as a file that this call did not make.
  created = false;
  const error_code error = open_path(path, O_WRONLY, opened);
  if (error != ENOENT) return error;
  const error_code exclusive = open_path(path, O_WRONLY | O_CREAT | O_EXCL, opened);
  if (exclusive != EEXIST) {
    created = exclusive == 0;
    return exclusive;
  }
  return open_path(path, O_WRONLY | O_CREAT, opened);
}

error_code create_new(const std::string& path, file& created) {
  return open_path(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, created, S_IRUSR | S_IWUSR);
}

error_code remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

error_code remove_if_names(const std::string& path, file& ours) {
  file_identity own;
  if (const error_code error = ours.identity(own)) return error;
  std::optional<file_identity> entry;
  if (const error_code error = identity_of_entry(path, entry)) return error;
  if (!entry || *entry != own) return 0;
  return remove_file(path);
}

std::optional<file_identity> identity_of(const std::string& path, bool follow_links) {
  file_identity identity;
  if (identity_of_path(path, follow_links, identity) != 0) return std::nullopt;
  return identity;
}

error_code identity_of_entry(const std::string& path, std::optional<file_identity>& identity) {
  identity.reset();
  if (identity_failure_for_tests != 0) return identity_failure_for_tests;
  file_identity found;
  const error_code error = identity_of_path(path, false, found);
  if (error == ENOENT) return 0;
  if (error == 0) identity = found;
  return error;
}

void fail_identity_reads_for_tests(error_code error) { identity_failure_for_tests = error; }

namespace {

// Where `path` finally leads once symbolic links at its end are followed (dangling ones included): the
// directory holding the last component, and that component's name.
std::pair<std::string, std::string> final_location(std::string path) {
  std::string target;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    target.assign(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) break;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool names_working_directory_entry(const std::string& path, std::string_view name) {
  const auto [directory, last] = final_location(path);
  const auto working_directory = identity_of(".");
  if (last == name && working_directory && identity_of(directory) == working_directory) return true;
  const auto target = identity_of(path);
  const auto entry = identity_of(std::string(name), false);
  return target && entry && *target == *entry;
}

}  // namespace platform
