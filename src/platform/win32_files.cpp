// The process, the console and files on Windows, through the wide (UTF-16) API. The program's texts are
// UTF-8; paths and arguments cross to UTF-16 here, losslessly: a lone surrogate in a file name travels as its
// three-byte form (WTF-8), so any name that Windows can hold reaches the file it names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/platform.h"

namespace platform {
namespace {

// Where the test seam makes every read of an identity fail (0: none).
error_code identity_failure_for_tests = 0;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

error_code last_error() {
  const DWORD error = ::GetLastError();
  return error == 0 ? static_cast<error_code>(ERROR_GEN_FAILURE) : static_cast<error_code>(error);
}

// UTF-8 (and WTF-8: surrogates in their three-byte form) to UTF-16; a byte that starts no valid sequence
// becomes U+FFFD.
std::wstring widen(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      wide += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0u) == 0x80u;
      code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    if (!valid || code < least || code > 0x10FFFF) {
      wide += static_cast<wchar_t>(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<wchar_t>(0xD800 + (code >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FFu));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

// UTF-16 to UTF-8; a lone surrogate keeps its three-byte form, so widen() gives it back unchanged.
std::string narrow(std::wstring_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t code = static_cast<char16_t>(wide[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

// Opens `path` with `access`, sharing and disposition as given; `flags` adds to the attributes.
error_code open_path(const std::string& path, DWORD access, DWORD sharing, DWORD disposition, DWORD flags,
                     file& opened) {
  const HANDLE handle = ::CreateFileW(widen(path).c_str(), access, sharing, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  opened = file(value_of(handle));
  return 0;
}

// A handle that only asks about the file (no read, write or delete access), so that it never meets a
// sharing violation; directories included.
HANDLE open_for_query(const std::wstring& path, bool follow_links) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

error_code identity_of_handle(HANDLE handle, file_identity& identity) {
  if (identity_failure_for_tests != 0) return identity_failure_for_tests;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return last_error();
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow};
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | std::uint64_t{info.nFileSizeLow};
  // 100-nanosecond intervals.
  identity.modified = static_cast<std::int64_t>(
      ((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
  return 0;
}

// Appends what `handle` yields from its current position to `bytes`, in blocks on the heap.
error_code read_into(HANDLE handle, std::string& bytes) {
  std::size_t block = std::size_t{1} << 16;
  LARGE_INTEGER size{};
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
    block = static_cast<std::size_t>(size.QuadPart) + 1;  // the whole file at once, with room to see its end
  }
  std::size_t used = bytes.size();
  for (;;) {
    if (bytes.size() - used < block / 2 + 1) bytes.resize(used + block);
    const DWORD room = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, DWORD{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, bytes.data() + used, room, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the writer's end: no more data
      bytes.resize(used);
      return static_cast<error_code>(error);
    }
    if (got == 0) break;
    used += got;
    if (bytes.size() == used) block *= 2;
  }
  bytes.resize(used);
  return 0;
}

// A path that a system call writes into a buffer of the size it is given, returning its length, or the size
// it needs when the buffer is too small, or 0 on failure. Empty on failure.
template <typename Fill>
std::wstring path_from(Fill fill) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

// The path that the open `handle` finally has: symbolic links resolved, long names, the file system's own
// spelling. Empty when the system cannot say.
std::wstring final_path_of(HANDLE handle) {
  std::wstring path = path_from([&](wchar_t* buffer, DWORD size) {
    return ::GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  // The form without the "\\?\" prefix, as GetFullPathNameW gives it, so that the two compare.
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

// The absolute form of `path` as Windows reads it ("." and ".." applied, "/" as "\", trailing dots and spaces
// of a name dropped), without touching the disk.
std::wstring full_path_of(const std::wstring& path) {
  return path_from(
      [&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
}

// The long form of an existing `path` (short 8.3 names replaced); `path` itself where the system cannot say.
std::wstring long_path_of(const std::wstring& path) {
  std::wstring long_path =
      path_from([&](wchar_t* buffer, DWORD size) { return ::GetLongPathNameW(path.c_str(), buffer, size); });
  return long_path.empty() ? path : long_path;
}

// The final path of the existing file or directory `path`: through its handle where the system can say,
// else its full path with long names.
std::wstring final_path_of(const std::wstring& path) {
  const HANDLE handle = open_for_query(path, true);
  if (handle != INVALID_HANDLE_VALUE) {
    std::wstring final_path = final_path_of(handle);
    ::CloseHandle(handle);
    if (!final_path.empty()) return final_path;
  }
  const std::wstring full = full_path_of(path);
  return full.empty() ? full : long_path_of(full);
}

// Equal as NTFS compares names: without regard to case.
bool same_name(std::wstring_view left, std::wstring_view right) {
  return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// `path` split at its last separator into the directory (without a trailing separator, unless it is a root)
// and the last name.
std::pair<std::wstring, std::wstring> split_last(const std::wstring& path) {
  const std::size_t at = path.find_last_of(L"\\/");
  if (at == std::wstring::npos) return {std::wstring(), path};
  std::wstring directory = path.substr(0, at);
  if (directory.empty() || directory.back() == L':') directory += L'\\';
  return {directory, path.substr(at + 1)};
}

}  // namespace

std::string describe_error(error_code error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with a line end, which the message line adds itself.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(static_cast<unsigned long>(error));
  return text;
}

void prepare_process() {
  // A drive without a medium is an error value, never a dialog box that waits for a user.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Nothing here needs the C library's text or binary modes: every byte, console ones included, goes through
  // ReadFile, WriteFile and WriteConsoleW on handles, which translate no line end. (Setting modes on standard
  // descriptors that were never opened could end in the C library's invalid-parameter handler.)
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> result;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 1; i < count; ++i) result.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return result;
  }
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

void write_console(std::string_view text) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    // A real console shows UTF-16 right in any code page.
    std::wstring wide = widen(text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      // A surrogate pair goes out whole.
      if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
      if (!::WriteConsoleW(out, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  // Redirected to a file or a pipe: the same UTF-8 bytes as everywhere else.
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), DWORD{1} << 30));
    if (!::WriteFile(out, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

file::file(file&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

file::~file() {
  if (is_open()) ::CloseHandle(handle_of(handle_));
}

error_code file::write_all(std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), DWORD{1} << 30));
    if (!::WriteFile(handle_of(handle_), data.data(), chunk, &written, nullptr)) return last_error();
    if (written == 0) return ERROR_WRITE_FAULT;
    data.remove_prefix(written);
  }
  return 0;
}

error_code file::read_rest(std::string& bytes) { return read_into(handle_of(handle_), bytes); }

error_code file::read_from_start(std::string& bytes) {
  bytes.clear();
  const HANDLE handle = handle_of(handle_);
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return last_error();
  const error_code error = read_into(handle, bytes);
  // Later writes go after everything there is, as on a file opened for appending.
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_END) && error == 0) return last_error();
  return error;
}

error_code file::identity(file_identity& identity) const { return identity_of_handle(handle_of(handle_), identity); }

std::optional<std::uint64_t> file::free_space() const {
  // Asked of the directory that holds the file, which lies on the file's volume (a folder mounted from
  // another volume included); the bytes free to this user, within any quota.
  const std::wstring final_path = final_path_of(handle_of(handle_));
  if (final_path.empty()) return std::nullopt;
  std::wstring directory = split_last(final_path).first;
  if (directory.empty()) return std::nullopt;
  if (directory.back() != L'\\') directory += L'\\';
  ULARGE_INTEGER free_to_caller{};
  if (!::GetDiskFreeSpaceExW(directory.c_str(), &free_to_caller, nullptr, nullptr)) return std::nullopt;
  return free_to_caller.QuadPart;
}

error_code file::truncate() {
  const HANDLE handle = handle_of(handle_);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;  // a device (NUL) is written as it is
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
    return last_error();
  }
  return 0;
}

error_code file::close() {
  if (!is_open()) return 0;
  return ::CloseHandle(handle_of(std::exchange(handle_, kClosed))) ? 0 : last_error();
}

bool is_regular_file(const std::string& path) {
  const HANDLE handle = open_for_query(widen(path), true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(handle);
  return regular;
}

error_code open_for_reading(const std::string& path, file& opened) {
  // Shared with readers only: while it is open, nothing (this run's output included) can write to it.
  return open_path(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, opened);
}

error_code open_for_writing(const std::string& path, file& opened, bool& created) {
  // Opened as it is (file::truncate empties it), so that an existing file keeps its attributes and security
  // as O_TRUNC keeps them. A file that another process holds without sharing it for writing (the input of
  // this very run among them, open until the output has been checked) is a sharing violation: no path
  // swapped in after the checks can make this open write to the input.
  const HANDLE handle = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  opened = file(value_of(handle));
  return 0;
}

error_code create_new(const std::string& path, file& created) {
  // The name's own entry, never a link's target: anything standing there fails the creation. Its security
  // is the directory's, as for every file that the user makes there.
  return open_path(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                   FILE_FLAG_OPEN_REPARSE_POINT, created);
}

error_code remove_file(const std::string& path) {
  if (!::DeleteFileW(widen(path).c_str())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return static_cast<error_code>(error);
  }
  return 0;
}

error_code remove_if_names(const std::string& path, file& ours) {
  // A file open without sharing for deletion cannot be deleted by name, so `ours` is closed first. NTFS
  // never gives its index to another file (the index holds a sequence number that changes when a record is
  // reused), and the entry is opened, compared and deleted through one handle, so exactly this file goes.
  file_identity own;
  if (const error_code error = ours.identity(own)) return error;
  if (const error_code error = ours.close()) return error;
  if (identity_failure_for_tests != 0) return identity_failure_for_tests;
  const HANDLE entry = ::CreateFileW(widen(path).c_str(), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return static_cast<error_code>(error);
  }
  file_identity found;
  error_code error = identity_of_handle(entry, found);
  if (error == 0 && found == own) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) {
      error = last_error();
    }
  }
  ::CloseHandle(entry);
  return error;
}

std::optional<file_identity> identity_of(const std::string& path, bool follow_links) {
  const HANDLE handle = open_for_query(widen(path), follow_links);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  file_identity identity;
  const error_code error = identity_of_handle(handle, identity);
  ::CloseHandle(handle);
  if (error != 0) return std::nullopt;
  return identity;
}

error_code identity_of_entry(const std::string& path, std::optional<file_identity>& identity) {
  identity.reset();
  if (identity_failure_for_tests != 0) return identity_failure_for_tests;
  const HANDLE handle = open_for_query(widen(path), false);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return static_cast<error_code>(error);
  }
  file_identity found;
  const error_code error = identity_of_handle(handle, found);
  ::CloseHandle(handle);
  if (error == 0) identity = found;
  return error;
}

void fail_identity_reads_for_tests(error_code error) { identity_failure_for_tests = error; }

bool names_working_directory_entry(const std::string& path, std::string_view name) {
  const std::wstring wide_path = widen(path);
  // Where the path leads: an existing file by its final path, links followed and short names made long;
  // a name not there yet by its directory's final path and the name as written.
  std::wstring directory;
  std::wstring last;
  const HANDLE handle = open_for_query(wide_path, true);
  if (handle != INVALID_HANDLE_VALUE) {
    std::tie(directory, last) = split_last(final_path_of(handle));
    ::CloseHandle(handle);
  }
  if (last.empty()) {
    const auto [given_directory, given_last] = split_last(full_path_of(wide_path));
    if (!given_directory.empty()) directory = final_path_of(given_directory);
    last = given_last;
  }
  const std::wstring working_directory = final_path_of(std::wstring(L"."));
  if (!directory.empty() && !working_directory.empty() && same_name(last, widen(name)) &&
      same_name(directory, working_directory)) {
    return true;
  }
  // The same file by another name: a hard link, for one.
  const auto target = identity_of(path);
  const auto entry = identity_of(std::string(name), false);
  return target && entry && *target == *entry;
}

}  // namespace platform
