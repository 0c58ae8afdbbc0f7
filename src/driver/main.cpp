// ruleval INPUT OUTPUT: reads rules and facts, lists the rules, evaluates every rule once in dependency
// order and writes OUTPUT, a copy of the input followed by the result section.
#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/keyed_hash.h"
#include "driver/facts/fact_base.h"
#include "driver/files/input_text.h"
#include "driver/files/output_file.h"
#include "driver/messages.h"
#include "driver/records/records.h"
#include "driver/records/status.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "reader/reader.h"
#include "report/report.h"
#include "snapshot/snapshot.h"

namespace {

// True when `path` names one of the scratch files of the working directory, by name or as the same file.
bool names_scratch_file(const std::string& path) {
  return platform::names_working_directory_entry(path, kRuleSnapshotName) ||
         platform::names_working_directory_entry(path, kFactSnapshotName);
}

// Reads the whole input and creates the output. The input is read before the output exists, so that no
// later step can lose its bytes, and it stays open, shared with readers only, until the output has been
// created: where the system honours that, an output path naming the input cannot be opened for writing.
// Everything that would make the run harm the user's files is checked before the output is created, by
// path, and once more on the open output before it is emptied (a path can change in between).
// `input_identity` receives the input's identity.
status open_files(const std::string& input_path, const std::string& output_path, std::string& bytes,
                  output_file& out, platform::file_identity& input_identity) {
  platform::file input;
  if (const platform::error_code error = platform::open_for_reading(input_path, input)) {
    return status::file_problem(file_step::open_input, input_path, error);
  }
  if (const platform::error_code error = input.identity(input_identity)) {
    return status::file_problem(file_step::inspect_input, input_path, error);
  }
  if (const platform::error_code error = input.read_rest(bytes)) {
    return status::file_problem(file_step::read_input, input_path, error);
  }
  if (names_scratch_file(input_path)) return status::file_problem(file_step::input_is_scratch, input_path);
  if (names_scratch_file(output_path)) return status::file_problem(file_step::output_is_scratch, output_path);
  if (const auto output_identity = platform::identity_of(output_path);
      output_identity && platform::same_file(*output_identity, input_identity)) {
    return status::file_problem(file_step::output_is_input, output_path);
  }
  if (status s = out.create(output_path, input_identity, {kRuleSnapshotName, kFactSnapshotName}); !s.is_ok()) {
    return s;
  }
  // Read-only, so a failure to close loses nothing.
  (void)input.close();
  return status::ok();
}

// What explains a run's result, gathered only where the system asks for it (platform::shows_origins).
struct explanation {
  input_lines lines;
  origins_trace origins;
  std::vector<std::uint32_t> shown;  // per line of the result section
};

// What the page is handed beside the console text, gathered only where the system asks for it: the rule
// section as the reader read it (platform::shows_reading), shown whatever became of the run.
void show_reading(const rule_reading& reading) {
  if (!reading.begun) return;
  // Only what is whole: a failure while reading may leave an entry begun.
  const std::size_t symbols = reading.symbol_texts_from.size() - 1;
  const std::size_t texts = reading.symbol_texts_from.back();
  const std::size_t rules = std::min(reading.heads.size(), reading.items_from.size() - 1);
  const std::size_t items = reading.items_from[rules];
  platform::show_reading(
      {std::span(reading.text_bytes).first(reading.text_from[texts]),
       std::span(reading.text_from).first(texts + 1), std::span(reading.symbol_texts_from).first(symbols + 1),
       std::span(reading.heads).first(rules), std::span(reading.items_from).first(rules + 1),
       std::span(reading.items).first(items), std::span(reading.before_arrow).first(items),
       reading.separator_line, reading.stopped_line});
}

void show_explanation(const explanation& explained) {
  const origins_trace& o = explained.origins;
  platform::show_origins({o.kind, o.line, o.node, o.node_fact, o.node_parent, explained.lines.echoed + 1,
                          explained.shown, o.rule_line, o.rule_items_from, o.item_candidates, o.item_facts,
                          o.item_partial_results, o.item_taken_by});
}

// Everything from the input's check to the last write; `out` stays open for the caller to close. `explained`,
// when given, receives what explains the result; `reading`, the rule section as read.
status run(const std::vector<std::string>& arguments, output_file& out, explanation* explained,
           rule_reading* reading) {
  if (arguments.size() < 2) return status::of(failure::usage);
  const std::string& input_path = arguments[0];
  const std::string& output_path = arguments[1];
  if (!platform::is_regular_file(input_path)) return status::of(failure::input_missing);

  const collator collation = collator::from_environment();
  std::string bytes;
  platform::file_identity input_identity;
  if (status s = open_files(input_path, output_path, bytes, out, input_identity); !s.is_ok()) return s;

  symbol_table symbols;
  rule_list rules;
  fact_base facts;
  decoded_input decoded = decode_input(std::move(bytes));
  // Every text written later comes from this text, so ASCII here means ASCII throughout.
  if (decoded.ascii) out.assume_ascii();
  // The fact base keeps the decoded input, so that its values need no copy of their own.
  if (status s = read_input(std::move(decoded.text), out, symbols, rules, facts,
                            explained != nullptr ? &explained->lines : nullptr, reading);
      !s.is_ok()) {
    return s;
  }
  if (!out.error().is_ok()) return out.error();
  if (explained != nullptr) explained->origins.add_input_facts(explained->lines.of_facts);

  std::string listing;
  list_rules(rules, listing);
  platform::write_console(listing);

  // A stale scratch file that is the input or the output is not deleted or replaced.
  const kept_files user_files = {input_identity, out.identity()};
  rule_snapshot saved_rules(user_files);
  std::int32_t rule_count = 0;
  if (status s = saved_rules.write(rules, rule_count); !s.is_ok()) return s;
  fact_snapshot saved_facts(user_files);
  evaluation_trace trace;
  trace.rule_evaluated = platform::show_rules_evaluated;
  const bool tracing = platform::shows_schedule();
  const status evaluated =
      evaluate_rules(symbols, rules, facts, collation, saved_facts, tracing ? &trace : nullptr,
                     explained != nullptr ? &explained->origins : nullptr);
  if (tracing) {
    platform::show_schedule({trace.waits_from, trace.waits_on, trace.heads_from, trace.heading,
                             trace.evaluated, trace.waiting, trace.cycles_from, trace.cycle_members});
  }
  if (!evaluated.is_ok()) return evaluated;
  // Exits 2 and 3 keep the scratch files, closed; on the way to exit 0 they stay open until deleted.
  if (facts.empty()) {
    if (status s = close_snapshots(saved_rules, saved_facts); !s.is_ok()) return s;
    return status::of(failure::no_facts);
  }

  if (status s = saved_rules.read(rule_count, symbols.size(), rules); !s.is_ok()) return s;
  if (rules.empty()) {
    if (status s = close_snapshots(saved_rules, saved_facts); !s.is_ok()) return s;
    return status::of(failure::no_rules);
  }
  write_results(symbols, rules, facts, out, explained != nullptr ? &explained->shown : nullptr);
  return delete_snapshots(saved_rules, saved_facts);
}

// Closes the output. A failed write of the output is reported above any other outcome but an earlier file
// problem: the echo that every other exit promises was not written.
status close_output(const status& result, output_file& out) {
  status closed = status::ok();
  try {
    closed = out.close();
  } catch (const std::bad_alloc&) {
    closed = status::of(failure::out_of_memory);
  }
  if (result.kind() == failure::file_problem || closed.is_ok()) return result;
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_process();
  draw_hash_key();
  output_file out;
  status result = status::ok();
  std::optional<explanation> explained;
  std::optional<rule_reading> reading;
  try {
    if (platform::shows_origins()) explained.emplace();
    if (platform::shows_reading()) reading.emplace();
    result = run(platform::arguments(argc, argv), out, explained ? &*explained : nullptr,
                 reading ? &*reading : nullptr);
  } catch (const std::bad_alloc&) {
    result = status::of(failure::out_of_memory);
  } catch (const std::length_error&) {
    // A size past what the standard library can hold, which memory gives out before: told as the fact
    // base tells its own limit (fact_base::refusal).
    result = status::too_many(count_limit::values);
  }
  result = close_output(result, out);
  if (reading) show_reading(*reading);
  if (explained) show_explanation(*explained);
  if (!result.is_ok()) platform::write_console(message_for(result));
  return exit_code_for(result);
}
