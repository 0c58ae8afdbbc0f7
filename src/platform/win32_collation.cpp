// The environment's collation on Windows: the user's locale (Region settings) through CompareStringEx on the
// UTF-16 texts; nothing to show of the evaluation order on a console.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// UTF-8 to UTF-16 into `wide`, reusing its storage; invalid sequences become U+FFFD.
void widen_into(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return;
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return;
  wide.resize(static_cast<std::size_t>(length));
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
}

int byte_order_compare(std::string_view left, std::string_view right) {
  const int result = left.compare(right);
  return (result > 0) - (result < 0);
}

// A Windows locale's collation; `locale_` empty means the user's default locale.
class locale_collation final : public collation {
 public:
  explicit locale_collation(std::wstring locale) : locale_(std::move(locale)) {}

  int compare(std::string_view left, std::string_view right) const override {
    // Each comparison converts both texts; the buffers are kept per thread so that it allocates only when a
    // text is longer than any before.
    thread_local std::wstring wide_left;
    thread_local std::wstring wide_right;
    widen_into(left, wide_left);
    widen_into(right, wide_right);
    const int result =
        ::CompareStringEx(locale_.empty() ? LOCALE_NAME_USER_DEFAULT : locale_.c_str(), 0, wide_left.data(),
                          static_cast<int>(wide_left.size()), wide_right.data(),
                          static_cast<int>(wide_right.size()), nullptr, nullptr, 0);
    if (result == 0) return byte_order_compare(left, right);  // the system could not compare: bytes decide
    return result - CSTR_EQUAL;                               // CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN
  }
  bool is_byte_order() const override { return false; }

 private:
  std::wstring locale_;
};

// "C" and "POSIX" name plain byte order on every system.
class byte_order_collation final : public collation {
 public:
  int compare(std::string_view left, std::string_view right) const override {
    return byte_order_compare(left, right);
  }
  bool is_byte_order() const override { return true; }
};

}  // namespace

std::unique_ptr<const collation> environment_collation() {
  return std::make_unique<locale_collation>(std::wstring());
}

std::unique_ptr<const collation> named_collation(const std::string& name) {
  // A POSIX name ("hu_HU.UTF-8", "sr_RS@latin") to a Windows one ("hu-HU"): the language and region only.
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return std::make_unique<byte_order_collation>();
  if (base.empty()) return nullptr;
  std::wstring locale;
  for (const char c : base) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x80) return nullptr;
    locale += c == '_' ? L'-' : static_cast<wchar_t>(code);
  }
  if (!::IsValidLocaleName(locale.c_str())) return nullptr;
  return std::make_unique<locale_collation>(std::move(locale));
}

}  // namespace platform
