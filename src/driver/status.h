// The outcome of an operation that can fail. A failure travels up to `main`, which alone prints it and
// turns it into the exit code.
#pragma once

#include <string>
#include <utility>

enum class failure {
  none,
  usage,             // fewer than two arguments
  input_missing,     // the input path names no existing regular file
  no_facts,          // the fact base is empty after evaluation
  no_rules,          // no rule came back from the rule snapshot
  bad_input,         // input that cannot be taken apart
  rules_wait,        // rules remain and none is ready
  file_problem,      // a file cannot be opened, created, written, read, closed or deleted, or is unsafe to use
  out_of_memory,
};

class [[nodiscard]] status {
 public:
  static status ok() { return {}; }
  static status of(failure kind) { return status(kind, 0, {}, 0, {}); }
  // `line` is the 1-based input line; `detail` says in plain words what is wrong, quoting the text.
  static status bad_input(int line, std::string detail) {
    return status(failure::bad_input, line, {}, 0, std::move(detail));
  }
  // `detail` lists the waiting rules.
  static status rules_wait(std::string detail) { return status(failure::rules_wait, 0, {}, 0, std::move(detail)); }
  // `what` says what was being done with `path`; `error_number` is the system's reason, or 0 when `what`
  // says it all.
  static status file_problem(std::string path, int error_number, std::string what) {
    return status(failure::file_problem, 0, std::move(path), error_number, std::move(what));
  }

  bool is_ok() const { return kind_ == failure::none; }
  failure kind() const { return kind_; }
  int line() const { return line_; }
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }
  const std::string& detail() const { return detail_; }

 private:
  status() = default;
  status(failure kind, int line, std::string path, int error_number, std::string detail)
      : kind_(kind), line_(line), error_number_(error_number), path_(std::move(path)), detail_(std::move(detail)) {}

  failure kind_ = failure::none;
  int line_ = 0;
  int error_number_ = 0;
  std::string path_;
  std::string detail_;
};
