// ruleval INPUT OUTPUT: reads rules and facts, lists the rules, evaluates every rule once in dependency
// order and writes OUTPUT, a copy of the input followed by the result section.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "driver/input_text.h"
#include "driver/output_file.h"
#include "driver/records.h"
#include "driver/status.h"
#include "driver/text.h"
#include "engine/engine.h"
#include "reader/reader.h"
#include "report/report.h"
#include "snapshot/snapshot.h"

namespace {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

struct file_identity {
  dev_t device;
  ino_t inode;
  bool operator==(const file_identity&) const = default;
};

std::optional<file_identity> identity(const std::string& path, bool follow_links) {
  struct stat info {};
  const int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return file_identity{info.st_dev, info.st_ino};
}

// Where `path` finally leads once symbolic links at its end are followed (dangling ones included): the
// directory holding the last component, and that component's name.
std::pair<std::string, std::string> final_location(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) break;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// True when `path` names one of the scratch files of the working directory, by name or as the same file.
bool names_scratch_file(const std::string& path) {
  const auto target = identity(path, true);
  const auto [directory, name] = final_location(path);
  const auto working_directory = identity(".", true);
  for (const char* scratch : {kRuleSnapshotName, kFactSnapshotName}) {
    if (name == scratch && working_directory && identity(directory, true) == working_directory) return true;
    const auto existing = identity(scratch, false);
    if (target && existing && *target == *existing) return true;
  }
  return false;
}

status scratch_conflict(const std::string& path, const char* role) {
  return status::file_problem(path, 0, std::string(role) +
                                           " a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp)");
}

// Everything from the input's check to the last write; `out` stays open for the caller to close.
status run_phases(const std::string& input_path, const std::string& output_path, output_file& out,
                  const collator& collation) {
  const int input_fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input_fd < 0) return status::file_problem(input_path, errno, "a bemeneti fájl nem nyitható meg");
  struct stat input_info {};
  ::fstat(input_fd, &input_info);
  const file_identity input_identity{input_info.st_dev, input_info.st_ino};

  // Checked before any file is created: the input must survive, and the scratch files must not replace
  // the user's files.
  status problem = status::ok();
  if (names_scratch_file(input_path)) {
    problem = scratch_conflict(input_path, "a bemeneti fájl");
  } else if (names_scratch_file(output_path)) {
    problem = scratch_conflict(output_path, "a kimeneti fájl");
  } else if (identity(output_path, true) == input_identity) {
    problem = status::file_problem(output_path, 0, "a kimeneti fájl azonos a bemeneti fájllal");
  } else {
    problem = out.create(output_path);
  }
  std::string bytes;
  if (problem.is_ok()) problem = read_all(input_fd, input_path, bytes);
  ::close(input_fd);
  if (!problem.is_ok()) return problem;

  symbol_table symbols;
  rule_list rules;
  fact_base facts;
  // The fact base keeps the decoded input, so that its values need no copy of their own.
  facts.values().adopt(decode_input(std::move(bytes)));
  // Every text written later comes from this text, so ASCII here means ASCII throughout.
  if (is_ascii(facts.values().adopted())) out.assume_ascii();
  line_source in = line_source::over(facts.values().adopted());
  if (status s = read_rule_section(in, out, symbols, rules); !s.is_ok()) return s;
  if (status s = read_fact_section(in, out, facts); !s.is_ok()) return s;
  if (!out.error().is_ok()) return out.error();

  std::string listing;
  list_rules(rules, listing);
  print(listing);

  std::int32_t rule_count = 0;
  if (status s = write_rule_snapshot(rules, rule_count); !s.is_ok()) return s;
  fact_snapshot snapshot;
  if (status s = evaluate_rules(symbols, rules, facts, collation, snapshot); !s.is_ok()) return s;
  if (status s = snapshot.close(); !s.is_ok()) return s;
  if (facts.empty()) return status::of(failure::no_facts);

  if (status s = read_rule_snapshot(rule_count, symbols.size(), rules); !s.is_ok()) return s;
  if (rules.empty()) return status::of(failure::no_rules);
  write_results(symbols, rules, facts, out);
  return delete_snapshots();
}

status run(int argc, char** argv) {
  if (argc < 3) return status::of(failure::usage);
  const std::string input_path = argv[1];
  const std::string output_path = argv[2];
  struct stat info {};
  if (::stat(input_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return status::of(failure::input_missing);

  const collator collation = collator::from_environment();
  output_file out;
  status result = run_phases(input_path, output_path, out, collation);
  // A write that failed before the run stopped for another reason is the first error.
  if (!result.is_ok() && result.kind() != failure::file_problem && !out.error().is_ok()) result = out.error();
  const status closed = out.close();
  return result.is_ok() ? closed : result;
}

std::string message_for(const status& s) {
  switch (s.kind()) {
    case failure::none:
      return {};
    case failure::usage:
      return "Hiba a paraméterekkel.\nFuttatás: ruleval.exe input_file output_file\n\r\n";
    case failure::input_missing:
      return "Az input fájl nem létezik!\r\n";
    case failure::no_facts:
    case failure::no_rules:
      return "Hiba történt!\r\n";
    case failure::bad_input:
      return "Hibás bemenet, " + std::to_string(s.line()) + ". sor: " + s.detail() + "\r\n";
    case failure::rules_wait:
      return "Hiba: " + s.detail() + "\r\n";
    case failure::file_problem: {
      std::string text = "Fájlhiba: " + s.detail() + ": " + quote_for_message(s.path(), 200);
      if (s.error_number() != 0) text += std::string(": ") + std::strerror(s.error_number());
      return text + "\r\n";
    }
    case failure::out_of_memory:
      return "Hiba: elfogyott a memória.\r\n";
  }
  return {};
}

int exit_code_for(const status& s) {
  switch (s.kind()) {
    case failure::none:
      return 0;
    case failure::usage:
    case failure::input_missing:
      return 1;
    case failure::no_facts:
      return 2;
    case failure::no_rules:
      return 3;
    case failure::bad_input:
      return 4;
    case failure::rules_wait:
      return 5;
    case failure::file_problem:
      return 6;
    case failure::out_of_memory:
      return 7;
  }
  return 7;
}

}  // namespace

int main(int argc, char** argv) {
  status result = status::ok();
  try {
    result = run(argc, argv);
  } catch (const std::bad_alloc&) {
    result = status::of(failure::out_of_memory);
  }
  if (!result.is_ok()) print(message_for(result));
  return exit_code_for(result);
}
