#include "reader/reader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver/records/text.h"

namespace {

// The first "<" decides: a rule line has "-" right after it.
bool is_rule_line(std::string_view line) {
  const std::size_t less = line.find('<');
  return less != std::string_view::npos && less + 1 < line.size() && line[less + 1] == '-';
}

// Takes the items of one rule line apart from the front, filling `rule`. Every search for "," or ")" is
// bounded by what the item may span, so a line is read in time linear in its length.
// Adds the symbol that was just appended to the table to `reading`: its name, then its arguments.
void record_symbol(const Predikatumszimbolum_tipus& symbol, rule_reading& reading) {
  // Offsets fit 32 bits: the symbols' texts are part of an input that the page holds in at most 4 GiB.
  const auto add_text = [&reading](std::string_view text) {
    reading.text_bytes += text;
    reading.text_from.push_back(static_cast<std::uint32_t>(reading.text_bytes.size()));
  };
  add_text(symbol.nev);
  for (const std::string& argument : symbol.valtozok) add_text(argument);
  reading.symbol_texts_from.push_back(static_cast<std::uint32_t>(reading.text_from.size() - 1));
}

// Adds an item of the rule being read to `reading`, and the item's symbol when the item added it.
void record_item(const symbol_table& symbols, std::int32_t index, bool before_arrow, rule_reading& reading) {
  if (static_cast<std::size_t>(index) + 1 == reading.symbol_texts_from.size())
    record_symbol(symbols[index], reading);
  reading.items.push_back(static_cast<std::uint32_t>(index));
  reading.before_arrow.push_back(before_arrow ? 1 : 0);
}

status read_rule_items(std::string_view rest, std::uint64_t line_number, symbol_table& symbols,
                       Relacio_tipus& rule, std::vector<std::string_view>& arguments, rule_reading* reading) {
  while (!rest.empty()) {
    if (starts_with_upper_case(rest)) {
      // A comparison atom: everything up to the next ",".
      const std::size_t comma = rest.find(',');
      Predikatumszimbolum_tipus comparison;
      comparison.nev = std::string(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const std::int32_t index = symbols.append(std::move(comparison));
      if (index < 0) return status::too_many(count_limit::symbols);
      rule.mibol.push_back(index);
      if (reading != nullptr) record_item(symbols, index, false, *reading);
      continue;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) {
      return status::bad_input(input_problem::item_without_open, line_number, rest);
    }
    const std::string_view atom = rest;
    const std::string_view nev = rest.substr(0, open);
    rest.remove_prefix(open + 1);
    std::size_t close = rest.find(')');
    if (close == std::string_view::npos) {
      return status::bad_input(input_problem::atom_without_close, line_number, atom);
    }
    arguments.clear();
    for (;;) {
      const std::size_t comma = rest.substr(0, close).find(',');
      if (comma == std::string_view::npos) break;
      arguments.push_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
      close -= comma + 1;
    }
    arguments.push_back(rest.substr(0, close));
    rest.remove_prefix(close + 1);

    const std::int32_t index = find_or_add_symbol(symbols, nev, arguments);
    if (index < 0) return status::too_many(count_limit::symbols);
    const bool before_arrow = rest.starts_with("<-");
    if (reading != nullptr) record_item(symbols, index, before_arrow, *reading);
    if (before_arrow) {
      rest.remove_prefix(2);
      rule.mit = index;  // the last atom followed by "<-" is the head
    } else {
      rule.mibol.push_back(index);
      if (rest.starts_with(',')) rest.remove_prefix(1);
    }
  }
  return status::ok();
}

}  // namespace

std::int32_t find_or_add_symbol(symbol_table& symbols, std::string_view nev, std::span<const std::string_view> valtozok) {
  const std::int32_t first = symbols.first_named(nev);
  if (first >= 0) {
    const auto& existing = symbols[first].valtozok;
    if (existing.size() == valtozok.size() && std::equal(existing.begin(), existing.end(), valtozok.begin())) {
      return first;
    }
  }
  Predikatumszimbolum_tipus symbol;
  symbol.nev = std::string(nev);
  symbol.valtozok.assign(valtozok.begin(), valtozok.end());
  return symbols.append(std::move(symbol));
}

status read_rule_section(line_source& in, output_file& out, symbol_table& symbols, rule_list& rules,
                         rule_reading* reading) {
  if (reading != nullptr) reading->begun = true;
  std::vector<std::string_view> arguments;
  std::string_view line;
  bool more = false;
  while ((more = in.next(line)) && is_rule_line(line)) {
    out.write_line(line);
    Relacio_tipus rule;
    if (status s = read_rule_items(line, in.line_number(), symbols, rule, arguments, reading); !s.is_ok()) {
      if (reading != nullptr) {
        // The items of the line read so far are no rule's.
        reading->items.resize(reading->items_from.back());
        reading->before_arrow.resize(reading->items_from.back());
      }
      return s;
    }
    if (reading != nullptr) {
      reading->heads.push_back(static_cast<std::uint32_t>(rule.mit));
      reading->items_from.push_back(static_cast<std::uint32_t>(reading->items.size()));
    }
    rules.push_back(std::move(rule));
  }
  if (reading != nullptr && more) reading->separator_line = in.line_number();
  out.end_line();  // one empty line in place of the separator line, whatever it held
  return status::ok();
}

namespace {

// read_fact_section, with `add_fact(facts, nev, line, commas)` adding the fact of each data line, false where
// the fact base refused it: reading stops there, at the line that reached its limit.
template <typename AddFact>
status read_fact_lines(line_source& in, output_file& out, fact_base& facts, AddFact add_fact) {
  bool header_expected = true;
  std::uint32_t nev = 0;
  std::vector<std::size_t> commas;
  std::string_view line;
  while (in.next(line, commas)) {
    out.write_line(line);
    if (line.empty()) {
      header_expected = true;
      continue;
    }
    if (header_expected) {
      const std::size_t open = line.find('(');
      if (open == std::string_view::npos) {
        return status::bad_input(input_problem::header_without_open, in.line_number(), line);
      }
      nev = facts.interned().intern(line.substr(0, open));
      header_expected = false;
      continue;
    }
    if (!add_fact(facts, nev, line, commas)) return facts.refusal();
  }
  return status::ok();
}

}  // namespace

status read_fact_section(line_source& in, output_file& out, fact_base& facts) {
  return read_fact_lines(in, out, facts,
                         [](fact_base& to, std::uint32_t nev, std::string_view line,
                            std::span<const std::size_t> commas) { return to.add_line(nev, line, commas); });
}

namespace {

// read_input after the fact base adopted the text, reading through `in`.
status read_sections(line_source& in, output_file& out, symbol_table& symbols, rule_list& rules,
                     fact_base& facts, input_lines* lines, rule_reading* reading) {
  if (status s = read_rule_section(in, out, symbols, rules, reading); !s.is_ok()) return s;
  if (lines == nullptr) return read_fact_section(in, out, facts);
  // The facts are added out of line here, so that the reading above keeps the fact base's own inlined.
  status s = read_fact_lines(
      in, out, facts,
      [&](fact_base& to, std::uint32_t nev, std::string_view line, std::span<const std::size_t> commas) {
        if (!to.add_line_out_of_line(nev, line, commas)) return false;
        lines->of_facts.push_back(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(in.line_number(), 0xFFFFFFFF)));
        return true;
      });
  // Every line read is echoed; where the input ends before a separator line, its empty line is echoed all the
  // same.
  lines->echoed = std::max<std::uint64_t>(in.line_number(), rules.size() + 1);
  return s;
}

}  // namespace

status read_input(std::string text, output_file& out, symbol_table& symbols, rule_list& rules,
                  fact_base& facts, input_lines* lines, rule_reading* reading) {
  facts.adopt(std::move(text));
  line_source in = line_source::over(facts.adopted());
  status s = read_sections(in, out, symbols, rules, facts, lines, reading);
  if (reading != nullptr && !s.is_ok()) reading->stopped_line = in.line_number();
  return s;
}
