// What every step of one rule's evaluation reads: the symbols prepared for comparison by id, and the message
// of a fact too short for the atom that reads it.
#include "engine/rule_context.h"

#include <string>

namespace engine_internal {

std::vector<prepared_symbol> prepare_symbols(const symbol_table& symbols, text_pool& texts) {
  // Every name, argument and comparison text of the symbols is interned once, up front; the join interns
  // further texts (the variables of values split at "=") as it meets them.
  std::vector<prepared_symbol> prepared(static_cast<std::size_t>(symbols.size()));
  for (std::int32_t i = 0; i < symbols.size(); ++i) {
    const Predikatumszimbolum_tipus& symbol = symbols[i];
    prepared_symbol& p = prepared[static_cast<std::size_t>(i)];
    p.nev = texts.intern(symbol.nev);
    p.is_comparison = symbol.valtozok.empty();
    for (const std::string& argument : symbol.valtozok) p.valtozok.push_back(texts.intern(argument));
  }
  return prepared;
}

status short_fact(const rule_context& context, std::uint32_t fact, std::size_t position,
                  const Predikatumszimbolum_tipus& atom) {
  const fact_base& facts = context.facts;
  return status::fact_too_short(
      context.line, facts.interned().text(facts.nev(fact)), facts.valtozok(fact),
      [&](text_ref value) { return facts.text(value); }, position, format_atom(atom));
}

}  // namespace engine_internal
