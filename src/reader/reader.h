// The input reader: the rule section with the symbol table, and the fact section. Both copy every line they
// consume to the output file before interpreting it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/facts/fact_base.h"
#include "driver/files/input_text.h"
#include "driver/files/output_file.h"
#include "driver/records/records.h"
#include "driver/records/status.h"

// The rule section as the reader took it apart, for those who show it (the browser page), kept flat and
// self-contained, so that it can be shown whatever became of the run:
// - each symbol as it was added to the table, by index: its texts as bytes in `text_bytes`, text t spanning
//   [text_from[t], text_from[t + 1]): first its name, then its arguments (a comparison has its whole text as
//   its name and no argument); where the texts of symbol s begin is symbol_texts_from[s], with one more;
// - each rule read whole, by its place in the rule list (rule r is input line r + 1): its head index, and
//   where its items begin in `items` (symbol indices, in written order), with one more; per item, 1 where
//   "<-" follows it (the last such item is the head; a rule without one has head index 0), else 0;
// - the line that ended the rule section (0 when the input ended first), and the line where reading
//   stopped on a failure (a malformed line, or a full table; 0 when it did not).
struct rule_reading {
  bool begun = false;  // false when the run ended before the reader began
  std::string text_bytes;
  std::vector<std::uint32_t> text_from{0};
  std::vector<std::uint32_t> symbol_texts_from{0};
  std::vector<std::uint32_t> heads;
  std::vector<std::uint32_t> items_from{0};
  std::vector<std::uint32_t> items;
  std::vector<std::uint8_t> before_arrow;
  std::uint64_t separator_line = 0;
  std::uint64_t stopped_line = 0;
};

// Reads rule lines up to and including the separator line (the first line whose first "<" is not followed
// by "-"), or to the end of input. Writes every rule line and then one empty line to `out`. Fails with
// bad_input on a malformed rule line, after that line has been written. `reading`, when given, receives
// the section as read (see rule_reading).
[[nodiscard]] status read_rule_section(line_source& in, output_file& out, symbol_table& symbols,
                                       rule_list& rules, rule_reading* reading = nullptr);

// Reads the rest of the input as fact blocks and appends one fact per data line to `facts`. Writes every
// line to `out`. Values are kept without a copy where `in` reads the text that `facts` adopted. Fails with
// bad_input on a header line without "(", after that line has been written, and with the fact base's
// refusal (fact_base::refusal) at the line whose fact passed its limits, after that line has been written.
[[nodiscard]] status read_fact_section(line_source& in, output_file& out, fact_base& facts);

// Where the input's lines went, for those who explain a result: the input line of every fact read, in
// fact-base order, and how many lines the echo of the input holds.
struct input_lines {
  std::vector<std::uint32_t> of_facts;
  std::uint64_t echoed = 0;
};

// Reads the whole decoded input (see decode_input): the rule section, then the fact section. `facts` adopts
// `text` (fact_base::adopt), so that the values read from it are kept without a copy. `lines`, when given,
// receives where the lines went; `reading`, the rule section as read, with the line where reading stopped.
[[nodiscard]] status read_input(std::string text, output_file& out, symbol_table& symbols, rule_list& rules,
                                fact_base& facts, input_lines* lines = nullptr,
                                rule_reading* reading = nullptr);

// The index of the first symbol named `nev` when its arguments equal `valtozok` position by position;
// otherwise appends the atom and returns the new index, or -1 when the table is full. Only the first symbol
// of a name is compared.
std::int32_t find_or_add_symbol(symbol_table& symbols, std::string_view nev, std::span<const std::string_view> valtozok);
