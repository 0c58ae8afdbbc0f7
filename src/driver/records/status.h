// The outcome of an operation that can fail. A failure travels up to `main` as facts (what kind, which line,
// which text, which path, the system's reason); `main` alone words it, prints it and turns it into the exit
// code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/records/records.h"

enum class failure {
  none,
  usage,          // fewer than two arguments
  input_missing,  // the input path names no existing regular file
  no_facts,       // the fact base is empty after evaluation
  no_rules,       // no rule came back from the rule snapshot
  bad_input,      // input that cannot be taken apart: see input_problem
  rules_wait,     // rules remain and none is ready
  file_problem,   // a file cannot be used: see file_step
  out_of_memory,  // an allocation failed
  too_many,       // more than the program can count: see count_limit
};

// What the program cannot count beyond.
enum class count_limit { none, values, texts, symbols };

// What is wrong with the input.
enum class input_problem {
  none,
  item_without_open,           // a rule item that is no comparison and has no "("
  atom_without_close,          // a relation atom without ")"
  header_without_open,         // a header line without "("
  comparison_without_operator, // a comparison atom with none of "<", ">", "="
  empty_argument,              // an argument whose first character the variable test needs
  fact_too_short,              // a fact without the value at a position that an atom reads
};

// What was being done with a file when it failed, or why it must not be used.
enum class file_step {
  none,
  open_input,
  inspect_input,
  read_input,
  input_is_scratch,   // the input path names a scratch file of the working directory
  output_is_scratch,  // the output path names a scratch file of the working directory
  output_is_input,    // the output path names the input file
  create_output,
  inspect_output,     // the open output's identity cannot be read
  write_output,
  close_output,
  delete_scratch,
  scratch_is_input_or_output,  // a scratch name names the input or the output file
  create_scratch,
  inspect_scratch,    // a scratch file's identity cannot be read
  write_scratch,
  close_scratch,
  read_back_scratch,
  scratch_changed,    // what was read back is not what was written
  scratch_too_long,   // more records than the format's 32-bit count holds
  scratch_no_room,    // the file system's free space cannot hold a write: see needed_bytes, free_bytes
};

class [[nodiscard]] status {
 public:
  static status ok() { return {}; }
  static status of(failure kind) {
    status s;
    s.kind_ = kind;
    return s;
  }
  // `line` is the 1-based input line (for problems found while evaluating, the rule's line); `text` the
  // offending item, atom, header line, comparison or atom.
  static status bad_input(input_problem problem, std::uint64_t line, std::string_view text) {
    status s = of(failure::bad_input);
    s.problem_ = problem;
    s.line_ = line;
    s.text_ = text.substr(0, kKeptText);
    return s;
  }
  // The fact named `nev` with the values `valtozok`, each given as text by `text_of`, has no value at the
  // 0-based `position` that `atom` reads. The fact is kept as a record, cut where its "nev(v1,v2)" form
  // passes what a message can show: a value cut short, the values after it left out.
  template <typename Items, typename TextOf>
  static status fact_too_short(std::uint64_t line, std::string_view nev, const Items& valtozok,
                               TextOf text_of, std::size_t position, std::string_view atom) {
    status s = bad_input(input_problem::fact_too_short, line, atom);
    s.fact_.nev = nev.substr(0, kKeptText);
    // The bytes of the fact's form up to here, with the "(" or "," after them: a message shows at most the
    // first kKeptText, which the values left out or cut short do not change.
    std::size_t length = s.fact_.nev.size() + 1;
    for (const auto& item : valtozok) {
      if (length > kKeptText) break;
      const std::string_view value = text_of(item);
      s.fact_.valtozok.emplace_back(value.substr(0, kKeptText - length));
      length += s.fact_.valtozok.back().size() + 1;  // with "," or ")"
    }
    s.position_ = position;
    return s;
  }
  static status too_many(count_limit what) {
    status s = of(failure::too_many);
    s.limit_ = what;
    return s;
  }
  // The input lines of the rules left waiting, in rule-list order.
  static status rules_wait(std::vector<std::uint64_t> lines) {
    status s = of(failure::rules_wait);
    s.waiting_ = std::move(lines);
    return s;
  }
  // `system_error` is the system's reason (see platform::error_code), or 0 when `step` says it all.
  static status file_problem(file_step step, std::string path, int system_error = 0) {
    status s = of(failure::file_problem);
    s.step_ = step;
    s.path_ = std::move(path);
    s.system_error_ = system_error;
    return s;
  }
  // A write of `needed` bytes to the scratch file `path`, where the file system has `free` bytes free.
  static status scratch_no_room(std::string path, std::uint64_t needed, std::uint64_t free) {
    status s = file_problem(file_step::scratch_no_room, std::move(path));
    s.needed_bytes_ = needed;
    s.free_bytes_ = free;
    return s;
  }

  bool is_ok() const { return kind_ == failure::none; }
  failure kind() const { return kind_; }
  input_problem problem() const { return problem_; }
  std::uint64_t line() const { return line_; }
  const std::string& text() const { return text_; }
  // The fact of fact_too_short, as far as a message shows it.
  const Predikatumszimbolum_tipus& fact() const { return fact_; }
  std::size_t position() const { return position_; }
  const std::vector<std::uint64_t>& waiting() const { return waiting_; }
  count_limit limit() const { return limit_; }
  file_step step() const { return step_; }
  const std::string& path() const { return path_; }
  int system_error() const { return system_error_; }
  std::uint64_t needed_bytes() const { return needed_bytes_; }
  std::uint64_t free_bytes() const { return free_bytes_; }

 private:
  // A message quotes texts shortened; a status keeps no more of a long line than a message can show.
  static constexpr std::size_t kKeptText = 1024;

  status() = default;

  failure kind_ = failure::none;
  input_problem problem_ = input_problem::none;
  std::uint64_t line_ = 0;
  std::string text_;
  Predikatumszimbolum_tipus fact_;
  std::size_t position_ = 0;
  std::vector<std::uint64_t> waiting_;
  count_limit limit_ = count_limit::none;
  file_step step_ = file_step::none;
  std::string path_;
  int system_error_ = 0;
  std::uint64_t needed_bytes_ = 0;
  std::uint64_t free_bytes_ = 0;
};
