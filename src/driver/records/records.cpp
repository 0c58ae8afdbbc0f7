/*
 * Appends symbols in order and answers name lookups from a map holding each name's first index.
 */
#include "driver/records/records.h"

#include <utility>

std::int32_t symbol_table::append(Predikatumszimbolum_tipus symbol) {
  if (symbols_.size() >= static_cast<std::size_t>(capacity_)) return -1;
  const auto index = static_cast<std::int32_t>(symbols_.size());
  // try_emplace keeps an earlier entry when a name repeats.
  first_by_name_.try_emplace(symbol.nev, index);
  symbols_.push_back(std::move(symbol));
  return index;
}

std::int32_t symbol_table::first_named(std::string_view nev) const {
  const auto found = first_by_name_.find(nev);
  return found == first_by_name_.end() ? -1 : found->second;
}
