#include "report/report.h"

#include <optional>
#include <unordered_set>
#include <vector>

void list_rules(const rule_list& rules, std::string& console) {
  console += "Relációk:\r\n";
  for (const Relacio_tipus& rule : rules) {
    console += std::to_string(rule.mit);
    console += " <- ";
    for (const std::int32_t index : rule.mibol) {
      console += std::to_string(index);
      console += ' ';
    }
    console += "\r\n";
  }
}

namespace {

constexpr std::uint32_t kPrefetchAhead = 16;

}  // namespace

void write_results(const symbol_table& symbols, rule_list& rules, const fact_base& facts, output_file& out) {
  // The groups are the distinct head indices in order of first occurrence; each is written once,
  // however many rules share its head.
  std::vector<std::int32_t> heads;
  std::unordered_set<std::int32_t> seen;
  for (const Relacio_tipus& rule : rules) {
    if (seen.insert(rule.mit).second) heads.push_back(rule.mit);
  }
  rules.clear();

  bool first_group = true;
  for (const std::int32_t head : heads) {
    if (!first_group) out.end_line();
    first_group = false;
    const Predikatumszimbolum_tipus& symbol = symbols[head];
    out.write_line(format_atom(symbol));

    // Names compare exactly, and interned texts are equal exactly when their ids are.
    const std::optional<std::uint32_t> nev = facts.interned().find(symbol.nev);
    if (!nev) continue;
    for (const fact_base::run run : facts.facts_named(*nev)) {
      for (std::uint32_t fact = run.begin; fact < run.end; ++fact) {
        // Derived facts refer to texts anywhere in the input: ask for those of a later fact now.
        if (run.end - fact > kPrefetchAhead) {
          for (const text_ref value : facts.valtozok(fact + kPrefetchAhead)) facts.values().prefetch(value);
        }
        bool first_value = true;
        for (const text_ref value : facts.valtozok(fact)) {
          if (!first_value) out.append(',');
          first_value = false;
          out.append(facts.text(value));
        }
        out.end_line();
      }
    }
  }
}
