// The two reports: the console rule listing and the result section of the output file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/facts/fact_base.h"
#include "driver/files/output_file.h"
#include "driver/records/records.h"

// Appends the console rule listing to `console`: "Relációk:", then per rule its head index, " <- " and each
// body index followed by a blank. Lines end with CR LF.
void list_rules(const rule_list& rules, std::string& console);

// Writes the result section: per distinct head index, in order of first occurrence, the head atom as a
// header line and every fact of exactly that name in fact-base order; one empty line between groups.
// Empties `rules`. `shown`, when given, receives per line of the result section the index of the fact it
// shows, or kShowsNoFact for a header or empty line.
inline constexpr std::uint32_t kShowsNoFact = 0xFFFFFFFF;
void write_results(const symbol_table& symbols, rule_list& rules, const fact_base& facts, output_file& out,
                   std::vector<std::uint32_t>* shown = nullptr);
