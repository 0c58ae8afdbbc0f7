// The environment's collation on Windows: the user's locale (Region settings), or a named one, through
// CompareStringEx on the UTF-16 texts, with a memo of recent outcomes for short texts; "C" and "POSIX" are
// plain byte order.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "bytes/keyed_hash.h"
#include "platform/platform.h"

namespace platform {
namespace {

// A text in UTF-16 for one comparison, invalid sequences as U+FFFD. UTF-16 takes no more code units than
// UTF-8 takes bytes, so a text of up to kOnStack bytes fits the buffer on the stack; a longer one goes to the
// heap. Nothing is kept between comparisons, so that no thread-local storage is asked for each comparison
// (mingw-w64 emulates it with a lock).
class wide_text {
 public:
  static constexpr std::size_t kOnStack = 512;

  explicit wide_text(std::string_view text) {
    wchar_t* out = on_stack_;
    if (text.size() > kOnStack) {
      on_heap_.resize(text.size());
      out = on_heap_.data();
    }
    data_ = out;
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
      out[i] = static_cast<wchar_t>(text[i]);
      ++i;
    }
    if (i == text.size()) {
      size_ = static_cast<int>(text.size());
      return;
    }
    // Beyond ASCII the system decodes, so that every text decodes as the system decodes it.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out,
                                             static_cast<int>(text.size()));
    size_ = length > 0 ? length : 0;
  }
  wide_text(const wide_text&) = delete;
  wide_text& operator=(const wide_text&) = delete;

  const wchar_t* data() const { return data_; }
  int size() const { return size_; }

 private:
  wchar_t on_stack_[kOnStack];
  std::wstring on_heap_;
  const wchar_t* data_ = nullptr;
  int size_ = 0;
};

int byte_order_compare(std::string_view left, std::string_view right) {
  const int result = left.compare(right);
  return (result > 0) - (result < 0);
}

// The outcomes of recent comparisons of short texts, by both texts' bytes: a filter compares one bound with
// value after value, and values repeat, where CompareStringEx costs far more than finding a remembered
// outcome (some hundred nanoseconds a call under Wine). Slots are found by a hash of the texts; a slot holds
// both texts whole, so an outcome is only ever given back for exactly the texts it was found for. The slot
// used last is looked at first.
class outcome_memo {
 public:
  // `collate` gives the outcome for `left` and `right` where none is remembered.
  template <typename Collate>
  int outcome(std::string_view left, std::string_view right, Collate collate) {
    if (left.size() > kText || right.size() > kText) return collate();
    if (holds(slots_[last_], left, right)) return slots_[last_].outcome;
    const std::size_t at = slot_of(left, right);
    slot& found = slots_[at];
    last_ = at;
    if (holds(found, left, right)) return found.outcome;
    const int result = collate();
    found.left_size = static_cast<std::uint8_t>(left.size());
    found.right_size = static_cast<std::uint8_t>(right.size());
    found.outcome = static_cast<std::int8_t>(result);
    std::copy(left.begin(), left.end(), found.left);
    std::copy(right.begin(), right.end(), found.right);
    return result;
  }

 private:
  static constexpr std::size_t kText = 30;  // the longest text a slot holds; a slot takes 64 bytes
  static constexpr std::size_t kSlots = 256;
  static constexpr std::uint8_t kEmpty = 0xFF;

  struct slot {
    std::uint8_t left_size = kEmpty;
    std::uint8_t right_size = kEmpty;
    std::int8_t outcome = 0;
    char left[kText];
    char right[kText];
  };

  // Byte by byte: the texts are a few bytes long, where a call to the C library's memcmp would cost more.
  static bool same(const char* kept, std::string_view text) {
    unsigned differ = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      differ |= static_cast<unsigned char>(kept[i]) ^ static_cast<unsigned char>(text[i]);
    }
    return differ == 0;
  }
  static bool holds(const slot& s, std::string_view left, std::string_view right) {
    return s.left_size == left.size() && s.right_size == right.size() && same(s.left, left) &&
           same(s.right, right);
  }

  // By the run's keyed hash of both texts, like every table keyed by text from the input; a slot that two
  // pairs share only costs a comparison.
  static std::size_t slot_of(std::string_view left, std::string_view right) {
    const std::uint64_t h = keyed_hash(left) * 0x9E3779B97F4A7C15ULL ^ keyed_hash(right);
    return static_cast<std::size_t>(h ^ (h >> 32)) % kSlots;
  }

  std::array<slot, kSlots> slots_{};
  std::size_t last_ = 0;
};

// A Windows locale's collation; `locale_` empty means the user's default locale.
class locale_collation final : public collation {
 public:
  explicit locale_collation(std::wstring locale)
      : locale_(std::move(locale)), owner_(::GetCurrentThreadId()) {}

  int compare(std::string_view left, std::string_view right) const override {
    // The memo serves the thread that made the collation (the program's only one); any other compares anew.
    if (::GetCurrentThreadId() != owner_) return collate(left, right);
    return memo_.outcome(left, right, [&] { return collate(left, right); });
  }
  bool is_byte_order() const override { return false; }

 private:
  int collate(std::string_view left, std::string_view right) const {
    const wide_text wide_left(left);
    const wide_text wide_right(right);
    const int result =
        ::CompareStringEx(locale_.empty() ? LOCALE_NAME_USER_DEFAULT : locale_.c_str(), 0, wide_left.data(),
                          wide_left.size(), wide_right.data(), wide_right.size(), nullptr, nullptr, 0);
    if (result == 0) return byte_order_compare(left, right);  // the system could not compare: bytes decide
    return result - CSTR_EQUAL;                               // CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN
  }

  std::wstring locale_;
  DWORD owner_;
  mutable outcome_memo memo_;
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
