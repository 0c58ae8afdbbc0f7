// The environment's collation (the C locale's where the system lacks the one it names) and a named locale's,
// on POSIX systems, through the C++ library's locales; the C and POSIX locales, and C.UTF-8 where this
// library orders it by code point, compare as plain byte order.
#include <locale>
#include <stdexcept>

#include "platform/platform.h"

namespace platform {
namespace {

// The collation category's name within a locale name such as "LC_CTYPE=...;LC_COLLATE=C;...".
std::string collate_name(const std::string& locale_name) {
  const std::string key = "LC_COLLATE=";
  const std::size_t at = locale_name.find(key);
  if (at == std::string::npos) return locale_name;
  const std::size_t end = locale_name.find(';', at);
  return locale_name.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

class locale_collation final : public collation {
 public:
  explicit locale_collation(const std::locale& locale)
      : locale_(locale), facet_(&std::use_facet<std::collate<char>>(locale_)) {
    const std::string name = collate_name(locale_.name());
    if (name == "C" || name == "POSIX") {
      byte_order_ = true;
    } else if (name == "C.UTF-8" || name == "C.utf8") {
      // glibc collates C.UTF-8 by code point, which is UTF-8 byte order; make sure this library does.
      byte_order_ = compare("B", "a") < 0 && compare("a", "b") < 0 && compare("\xC3\xA1", "b") > 0 &&
                    compare("a", "A") > 0;
    }
  }

  int compare(std::string_view left, std::string_view right) const override {
    if (byte_order_) {
      const int result = left.compare(right);
      return (result > 0) - (result < 0);
    }
    const int result =
        facet_->compare(left.data(), left.data() + left.size(), right.data(), right.data() + right.size());
    return (result > 0) - (result < 0);
  }
  bool is_byte_order() const override { return byte_order_; }

 private:
  std::locale locale_;
  const std::collate<char>* facet_;
  bool byte_order_ = false;
};

}  // namespace

std::unique_ptr<const collation> environment_collation() {
  try {
    return std::make_unique<locale_collation>(std::locale(""));
  } catch (const std::runtime_error&) {
    return std::make_unique<locale_collation>(std::locale::classic());
  }
}

std::unique_ptr<const collation> named_collation(const std::string& name) {
  try {
    return std::make_unique<locale_collation>(std::locale(name));
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

}  // namespace platform
