// A relation atom of a rule's body as the join reads it. The engine's own header: nothing outside the engine
// includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "driver/records/records.h"
#include "engine/rule_context.h"

namespace engine_internal {

// A relation atom of the body as the join reads it, prepared once per rule.
struct atom_plan {
  const Predikatumszimbolum_tipus& atom;
  const prepared_symbol& prepared;
  std::vector<bool> plain;  // per argument: holds no "=", so it binds a value as it stands
  bool all_plain;

  atom_plan(const Predikatumszimbolum_tipus& a, const prepared_symbol& p) : atom(a), prepared(p) {
    for (const std::string& argument : atom.valtozok) plain.push_back(argument.find('=') == std::string::npos);
    all_plain = std::find(plain.begin(), plain.end(), false) == plain.end();
  }
  std::size_t arity() const { return prepared.valtozok.size(); }
};

}  // namespace engine_internal
