// The records of a run: the atoms and rules that the rule section reads, and the symbol table that holds
// the atoms.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bytes/keyed_hash.h"

// An atom of a rule line. A relation atom has its name in `nev` and at least one argument text in
// `valtozok`; a comparison atom has its whole text in `nev` and no arguments.
struct Predikatumszimbolum_tipus {
  std::string nev;
  std::vector<std::string> valtozok;
};

// One rule: the symbol indices of its body atoms in line order, and of its head (0 when the line has none).
struct Relacio_tipus {
  std::vector<std::int32_t> mibol;
  std::int32_t mit = 0;
};

using rule_list = std::vector<Relacio_tipus>;

// The symbol table: appended to while the rule section is read, never changed afterwards, so a symbol index
// stays valid for the whole run. Keeps the index of the first symbol of every name for the lookup.
class symbol_table {
 public:
  // Indices are 32-bit: at most `capacity` symbols (a smaller one for tests).
  explicit symbol_table(std::int32_t capacity = std::numeric_limits<std::int32_t>::max()) : capacity_(capacity) {}

  std::int32_t size() const { return static_cast<std::int32_t>(symbols_.size()); }
  bool empty() const { return symbols_.empty(); }
  const Predikatumszimbolum_tipus& operator[](std::int32_t index) const {
    return symbols_[static_cast<std::size_t>(index)];
  }

  // Appends `symbol` without any lookup and returns its index, or -1 when the table is full.
  std::int32_t append(Predikatumszimbolum_tipus symbol);
  // The index of the first symbol named `nev`, or -1 when there is none.
  std::int32_t first_named(std::string_view nev) const;

 private:
  std::int32_t capacity_;
  std::vector<Predikatumszimbolum_tipus> symbols_;
  std::unordered_map<std::string, std::int32_t, keyed_text_hash, std::equal_to<>> first_by_name_;
};

// "nev(t1,t2)": how an atom, a fact or a result header is written, each item of `items` given as text by
// `text_of`. The one place that spells an atom out.
template <typename Items, typename TextOf>
std::string format_atom(std::string_view nev, const Items& items, TextOf text_of) {
  std::string text(nev);
  text += '(';
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ',';
    first = false;
    text += text_of(item);
  }
  text += ')';
  return text;
}
inline std::string format_atom(const Predikatumszimbolum_tipus& symbol) {
  return format_atom(symbol.nev, symbol.valtozok, [](const std::string& text) -> const std::string& { return text; });
}
