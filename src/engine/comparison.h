// How a comparison atom's text and a binding's text are taken apart: the one place that reads them.
#pragma once

#include <optional>
#include <string_view>

namespace engine_internal {

// A comparison split at its first "<", else its first ">", else its first "=": the left operand (a variable),
// the right operand (a text), and the value that the collation of the right operand with a fact's value must
// give for the fact to stay: +1 for "<", -1 for ">", 0 for "=". Nothing for a text without any of them.
struct comparison_parts {
  std::string_view left, right;
  int operator_value;
};

inline std::optional<comparison_parts> split_comparison(std::string_view text) {
  std::size_t at = text.find('<');
  int operator_value = 1;
  if (at == std::string_view::npos) {
    at = text.find('>');
    operator_value = -1;
  }
  if (at == std::string_view::npos) {
    at = text.find('=');
    operator_value = 0;
  }
  if (at == std::string_view::npos) return std::nullopt;
  return comparison_parts{text.substr(0, at), text.substr(at + 1), operator_value};
}

// A text split at its first "=": a variable and its value. A comparison's text so split is the binding that
// it adds to partial results where a head argument names the variable; a value so split binds a variable of
// its own. Nothing for a text without "=".
struct equality_parts {
  std::string_view var, value;
};

inline std::optional<equality_parts> split_at_equals(std::string_view text) {
  const std::size_t at = text.find('=');
  if (at == std::string_view::npos) return std::nullopt;
  return equality_parts{text.substr(0, at), text.substr(at + 1)};
}

}  // namespace engine_internal
