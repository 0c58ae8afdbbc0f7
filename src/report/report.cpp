#include "report/report.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bytes/bytes.h"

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

void write_results(const symbol_table& symbols, rule_list& rules, const fact_base& facts, output_file& out,
                   std::vector<std::uint32_t>* shown) {
  // The groups are the distinct head indices in order of first occurrence; each is written once,
  // however many rules share its head.
  std::vector<std::int32_t> heads;
  std::unordered_set<std::int32_t> seen;
  for (const Relacio_tipus& rule : rules) {
    if (seen.insert(rule.mit).second) heads.push_back(rule.mit);
  }
  rules.clear();
  if (shown != nullptr) {
    // The lines as the loop below writes them: an empty line between groups, a header, the facts.
    for (std::size_t h = 0; h < heads.size(); ++h) {
      if (h > 0) shown->push_back(kShowsNoFact);
      shown->push_back(kShowsNoFact);
      const std::optional<std::uint32_t> nev = facts.interned().find(symbols[heads[h]].nev);
      if (!nev) continue;
      for (const fact_base::run run : facts.facts_named(*nev)) {
        for (std::uint32_t fact = run.begin; fact < run.end; ++fact) shown->push_back(fact);
      }
    }
  }

  bool first_group = true;
  for (const std::int32_t head : heads) {
    if (!first_group) out.end_line();
    first_group = false;
    const Predikatumszimbolum_tipus& symbol = symbols[head];
    out.write_line(format_atom(symbol));

    // Names compare exactly, and interned texts are equal exactly when their ids are.
    const std::optional<std::uint32_t> nev = facts.interned().find(symbol.nev);
    if (!nev) continue;
    std::vector<std::string_view> texts;
    for (const fact_base::run run : facts.facts_named(*nev)) {
      facts.for_each_stretch(run.begin, run.end, [&](const fact_base::value_run stretch, std::size_t first,
                                                      std::size_t count) {
        const std::size_t arity = stretch.arity;
        for (std::size_t fact = first; fact < first + count; ++fact) {
          // Derived facts refer to texts anywhere in the input: ask for those of a later fact now.
          if (first + count - fact > kPrefetchAhead) stretch.prefetch(fact + kPrefetchAhead);
          if (const std::optional<std::string_view> line = stretch.joined_line(fact)) {
            if (char* at = out.room_for_ascii(line->size() + 2)) {
              copy_bytes(at, line->data(), line->size());
              at[line->size()] = '\r';
              at[line->size() + 1] = '\n';
              out.advance(line->size() + 2);
            } else {
              out.write_line(*line);
            }
            continue;
          }
          // The values joined by "," and the line's end, written at once where they fit.
          texts.clear();
          std::size_t size = arity == 0 ? 2 : arity + 1;
          for (const text_ref value : stretch.values(fact)) {
            texts.push_back(facts.text(value));
            size += texts.back().size();
          }
          if (char* at = out.room_for_ascii(size)) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
              if (i > 0) *at++ = ',';
              copy_bytes(at, texts[i].data(), texts[i].size());
              at += texts[i].size();
            }
            at[0] = '\r';
            at[1] = '\n';
            out.advance(size);
            continue;
          }
          for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) out.append(',');
            out.append(texts[i]);
          }
          out.end_line();
        }
      });
    }
  }
}
