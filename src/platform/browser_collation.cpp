// The environment's collation in the browser, through the page's Intl.Collator for the chosen locale.
#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

// The collators live on the JavaScript side, one per locale tag, in a table on the module object; C++ holds
// the table index. Texts cross as UTF-8 bytes straight from wasm memory: NUL bytes are ordinary characters.
// clang-format off
EM_JS(int, ruleval_collator_open, (const char* tag, int tag_size), {
  tag >>>= 0;
  const name = new TextDecoder().decode(HEAPU8.subarray(tag, tag + tag_size));
  let supported;
  try {
    supported = Intl.Collator.supportedLocalesOf([name]);
  } catch (e) {
    return -1;
  }
  if (supported.length === 0) return -1;
  if (!Module.rulevalCollators) Module.rulevalCollators = [];
  Module.rulevalCollators.push({ collator: new Intl.Collator(supported[0]), decoder: new TextDecoder() });
  return Module.rulevalCollators.length - 1;
});

EM_JS(int, ruleval_collator_compare, (int id, const char* left, int left_size, const char* right, int right_size), {
  const entry = Module.rulevalCollators[id];
  left >>>= 0;
  right >>>= 0;
  const result = entry.collator.compare(entry.decoder.decode(HEAPU8.subarray(left, left + left_size)),
                                        entry.decoder.decode(HEAPU8.subarray(right, right + right_size)));
  return (result > 0) - (result < 0);
});

// clang-format on

namespace platform {
namespace {

class byte_order_collation final : public collation {
 public:
  int compare(std::string_view left, std::string_view right) const override {
    const int result = left.compare(right);
    return (result > 0) - (result < 0);
  }
  bool is_byte_order() const override { return true; }
};

class intl_collation final : public collation {
 public:
  explicit intl_collation(int id) : id_(id) {}
  int compare(std::string_view left, std::string_view right) const override {
    return ruleval_collator_compare(id_, left.data(), static_cast<int>(left.size()), right.data(),
                                    static_cast<int>(right.size()));
  }
  bool is_byte_order() const override { return false; }

 private:
  int id_;
};

// "C", "POSIX" and C.UTF-8 (code point order, which is UTF-8 byte order) collate by bytes.
bool names_byte_order(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// A POSIX locale name ("hu_HU.UTF-8@euro") as a BCP 47 tag ("hu-HU"); a tag stays as it is.
std::string language_tag(const std::string& name) {
  std::string tag = name.substr(0, name.find_first_of(".@"));
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace

std::unique_ptr<const collation> environment_collation() {
  // As setlocale(LC_ALL, "") takes it: the first of these that is set and not empty.
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (auto named = named_collation(name)) return named;
  return std::make_unique<byte_order_collation>();
}

std::unique_ptr<const collation> named_collation(const std::string& name) {
  if (names_byte_order(name)) return std::make_unique<byte_order_collation>();
  const std::string tag = language_tag(name);
  const int id = ruleval_collator_open(tag.data(), static_cast<int>(tag.size()));
  if (id < 0) return nullptr;
  return std::make_unique<intl_collation>(id);
}

}  // namespace platform
