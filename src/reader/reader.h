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

// Reads rule lines up to and including the separator line (the first line whose first "<" is not followed
// by "-"), or to the end of input. Writes every rule line and then one empty line to `out`. Fails with
// bad_input on a malformed rule line, after that line has been written.
[[nodiscard]] status read_rule_section(line_source& in, output_file& out, symbol_table& symbols, rule_list& rules);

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
// receives where the lines went.
[[nodiscard]] status read_input(std::string text, output_file& out, symbol_table& symbols, rule_list& rules,
                                fact_base& facts, input_lines* lines = nullptr);

// The index of the first symbol named `nev` when its arguments equal `valtozok` position by position;
// otherwise appends the atom and returns the new index, or -1 when the table is full. Only the first symbol
// of a name is compared.
std::int32_t find_or_add_symbol(symbol_table& symbols, std::string_view nev, std::span<const std::string_view> valtozok);
