// Feeds arbitrary bytes to the whole program as its input file, as a user would meet it: both sections
// read, the rule listing, both scratch files, evaluation and the result section, in a private working
// directory. A run that breaks one of the program's promises is turned into a crash for the fuzzer. On small
// inputs that the program runs to the end, the facts that the engine derives are compared with those of the
// literal model of evaluation that the engine's tests keep as their oracle (tests/unit/literal_engine.h).
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/keyed_hash.h"
#include "driver/facts/fact_base.h"
#include "driver/files/input_text.h"
#include "driver/files/output_file.h"
#include "driver/records/records.h"
#include "engine/engine.h"
#include "literal_engine.h"
#include "reader/reader.h"
#include "snapshot/snapshot.h"

// The program's own main(), compiled under this name for the fuzz target (see fuzz/CMakeLists.txt).
int ruleval_main(int argc, char** argv);

namespace {

constexpr const char* kInput = "input.txt";
constexpr const char* kOutput = "output.txt";
constexpr const char* kRuleSnapshot = "relaciok.tmp";
constexpr const char* kFactSnapshot = "adatok.tmp";

// Rules multiply facts and nothing removes duplicates, so a few hundred bytes can rightly derive a hundred
// megabytes. A limit on the size of every file a run writes (as `ulimit -f` sets it) ends such runs early,
// the way a full disk would, and shows on the way that a refused write never ends in exit 0. It holds only
// while the program runs: the fuzzer's own files are not limited.
constexpr rlim_t kFileSizeLimit = 1 << 20;

rlimit& file_size_limit_outside_runs() {
  static rlimit limit{};
  return limit;
}

// Such inputs grow the fact base without bound as well. While the program runs, the memory it holds is
// limited as on a small machine: an allocation beyond the budget throws std::bad_alloc, which the program
// must end with exit 7. The global operator new below keeps the count.
constexpr std::size_t kMemoryBudget = std::size_t{32} << 20;
// Facts that copy others share their values and derived facts hold references to texts already stored, so
// millions of them fit in that budget and cost seconds under the sanitizers before the next write reaches
// the file-size limit. The fact base therefore holds at most this many facts while the program runs; past
// them, adding one fails as a full memory does (exit 7).
constexpr std::size_t kFactLimit = 100'000;
constinit std::atomic<std::size_t> live_bytes{0};
constinit std::atomic<bool> budget_in_force{false};
constinit std::size_t live_bytes_at_run_start = 0;
constinit std::atomic<bool> budget_exhausted{false};

void* allocate(std::size_t size, bool may_throw) {
  if (budget_in_force.load(std::memory_order_relaxed) &&
      live_bytes.load(std::memory_order_relaxed) + size > live_bytes_at_run_start + kMemoryBudget) {
    budget_exhausted = true;
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  live_bytes.fetch_add(::malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  live_bytes.fetch_sub(::malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

// The key of the program's hashes (see keyed_hash.h): fixed, so that a failing input fails again. The replay
// runs every input under each of several keys and requires the same outcome of all: nothing visible may
// depend on the key.
std::vector<std::uint64_t>& hash_keys() {
  static std::vector<std::uint64_t> keys{0x5D1E5D1E5D1E5D1EULL};
  return keys;
}

std::string& working_directory() {
  static std::string path;
  return path;
}

[[noreturn]] void broken_promise(const char* what, int exit_code) {
  std::fprintf(stderr, "ruleval_fuzz: %s (exit code %d)\n", what, exit_code);
  std::abort();
}

bool exists(const char* name) {
  struct stat info {};
  return ::lstat(name, &info) == 0;
}

bool write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0 && ok) {
    const ssize_t written = ::write(fd, data, size);
    ok = written > 0;
    if (ok) {
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }
  return ::close(fd) == 0 && ok;
}

// The whole file, or nothing when there is none.
std::optional<std::string> file_bytes(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, got);
  std::fclose(file);
  return bytes;
}

bool file_equals(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::optional<std::string> bytes = file_bytes(name);
  return bytes && *bytes == std::string_view(reinterpret_cast<const char*>(data), size);
}

std::size_t file_size(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Empties the working directory, whatever a run left in it.
void clear_working_directory() {
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") ::unlink(entry->d_name);
  }
  ::closedir(directory);
}

void remove_working_directory() {
  if (working_directory().empty()) return;
  clear_working_directory();
  if (::chdir("/") == 0) ::rmdir(working_directory().c_str());
}

// libFuzzer reads its arguments after LLVMFuzzerInitialize and takes relative paths from the working
// directory, which the target changes: make every path in the arguments absolute, and let crash reports
// land where the fuzzer was started unless told otherwise. (libFuzzer forbids changing its own name, by
// which it starts itself again to minimise a crash: start it by an absolute path for that.)
void make_paths_absolute(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return;
  const std::string base = std::string(here) + "/";
  std::free(here);
  const auto absolute = [&](std::string_view path) {
    return path.empty() || path.front() == '/' ? std::string(path) : base + std::string(path);
  };
  bool artifact_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (i > 0 && !argument.starts_with('-')) {
      argument = absolute(argument);  // a corpus directory or an input file
    } else if (i > 0) {
      for (const std::string_view flag :
           {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=", "-merge_control_file=",
            "-mutation_graph_file="}) {
        if (argument.starts_with(flag)) argument = std::string(flag) + absolute(argument.substr(flag.size()));
      }
      if (argument.starts_with("-artifact_prefix=")) artifact_prefix = true;
    }
    arguments.push_back(std::move(argument));
  }
  if (!artifact_prefix) arguments.push_back("-artifact_prefix=" + base);
  // A write beyond the file-size limit is the program's to handle (see kFileSizeLimit), not a crash.
  arguments.push_back("-handle_xfsz=0");
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
}

}  // namespace

// Every allocation of the process comes here, so the budget above can be kept. AddressSanitizer still checks
// every access through these blocks; it no longer tells a block of new[] from one of new.
void* operator new(std::size_t size) { return allocate(size, true); }
void* operator new[](std::size_t size) { return allocate(size, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  make_paths_absolute(argc, argv);
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/ruleval_fuzz.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
    std::perror("ruleval_fuzz: cannot make a private working directory");
    std::exit(1);
  }
  working_directory() = pattern;
  std::atexit(remove_working_directory);
  // A write beyond the file-size limit then fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (::getrlimit(RLIMIT_FSIZE, &file_size_limit_outside_runs()) != 0 ||
      file_size_limit_outside_runs().rlim_max < kFileSizeLimit) {
    std::fprintf(stderr, "ruleval_fuzz: the file size cannot be limited to %lu bytes\n",
                 static_cast<unsigned long>(kFileSizeLimit));
    std::exit(1);
  }
  // The rule listing and the messages go to standard output; the fuzzer reports on standard error.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    std::fflush(stdout);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return 0;
}

// Under several hash keys at once (for the replay): every run after the first must end as the first did.
void compare_hash_keys(std::vector<std::uint64_t> keys) { hash_keys() = std::move(keys); }

namespace {

// What one run leaves that its user can see: the exit code and every file.
struct outcome {
  int exit_code;
  std::optional<std::string> output, rule_snapshot, fact_snapshot;
  bool operator==(const outcome&) const = default;
};

outcome run_once(const std::uint8_t* data, std::size_t size) {
  clear_working_directory();
  if (!write_file(kInput, data, size)) {
    std::perror("ruleval_fuzz: cannot write the input file");
    std::exit(1);
  }
  char program[] = "ruleval";
  char input[] = "input.txt";
  char output[] = "output.txt";
  char* argv[] = {program, input, output, nullptr};
  const rlimit during_run{kFileSizeLimit, file_size_limit_outside_runs().rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &during_run);
  budget_exhausted = false;
  fact_base::set_fact_limit_for_tests(kFactLimit);
  live_bytes_at_run_start = live_bytes.load();
  budget_in_force = true;
  const int exit_code = ruleval_main(3, argv);
  budget_in_force = false;
  const bool out_of_memory = budget_exhausted || fact_base::fact_limit_reached();
  fact_base::set_fact_limit_for_tests(0);
  ::setrlimit(RLIMIT_FSIZE, &file_size_limit_outside_runs());

  // Whatever the bytes, the input file survives unchanged.
  if (!file_equals(kInput, data, size)) broken_promise("the input file was changed", exit_code);
  // A file that reached the limit had a write refused: the run must end with exit 6, never otherwise.
  const bool refused = file_size(kOutput) >= kFileSizeLimit || file_size(kRuleSnapshot) >= kFileSizeLimit ||
                       file_size(kFactSnapshot) >= kFileSizeLimit;
  // An allocation or a fact refused for the limits ends the run with exit 7, unless a refused write came first.
  if (out_of_memory && exit_code != 7 && exit_code != 6) {
    broken_promise("an allocation or a fact beyond the limits did not end with exit 7", exit_code);
  }
  if (refused != (exit_code == 6)) {
    broken_promise(refused ? "a refused write did not end with exit 6" : "exit 6 without a refused write",
                   exit_code);
  }
  switch (exit_code) {
    case 0:
      // A completed run leaves its output (at least one header line) and no scratch file.
      if (file_size(kOutput) == 0) broken_promise("exit 0 without an output file", exit_code);
      if (exists(kRuleSnapshot) || exists(kFactSnapshot))
        broken_promise("exit 0 left a scratch file", exit_code);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      // Input problems are found after the output file was created; it holds the echo so far.
      if (!exists(kOutput)) broken_promise("the output file is missing", exit_code);
      break;
    case 6:
      break;
    case 7:
      if (!out_of_memory) broken_promise("exit 7 within the memory budget and the fact limit", exit_code);
      break;
    default:
      // 1: the arguments and the input file are fine.
      broken_promise("an exit code that this input cannot cause", exit_code);
  }
  outcome result{exit_code, std::nullopt, std::nullopt, std::nullopt};
  if (hash_keys().size() > 1) {
    result.output = file_bytes(kOutput);
    result.rule_snapshot = file_bytes(kRuleSnapshot);
    result.fact_snapshot = file_bytes(kFactSnapshot);
  }
  clear_working_directory();
  return result;
}

// The literal model rewrites records and copies the whole fact base for every rule: it is compared only on
// inputs of at most this many bytes, where the engine ends with at most this many facts, and it gives up
// past this many steps (literal::evaluate_rules_within), each about a fact or partial result looked at.
constexpr std::size_t kComparedInputSize = 4096;
constexpr std::size_t kComparedFacts = 5000;
constexpr std::size_t kModelSteps = 200'000;

std::size_t& inputs_compared() {
  static std::size_t count = 0;
  return count;
}

// A fact as its name followed by its values.
using fact_row = std::vector<std::string>;

std::string fact_row_text(const fact_row& row) {
  std::string text = row[0] + "(";
  for (std::size_t i = 1; i < row.size(); ++i) text += (i > 1 ? "," : "") + row[i];
  return text + ")";
}

// The engine and the literal model on the input that the program has just run to the end (exit 0): both
// must derive the same facts, by name and values, in the same order. The engine runs again here, on the
// input read as the program reads it, because its fact base is exact where the result section is not: that
// section lists only the facts named by a head, the input's among them, grouped by head, with the values
// joined by "," where a value may itself hold ",". Both see the fact base that the reader built, so the
// comparison holds whatever the encoding of the input was.
void compare_with_literal_model(const std::uint8_t* data, std::size_t size) {
  if (size > kComparedInputSize) return;
  const collator collation = collator::from_environment();
  symbol_table symbols;
  rule_list rules;
  fact_base facts;
  output_file echo = output_file::in_memory();
  decoded_input decoded = decode_input(std::string(reinterpret_cast<const char*>(data), size));
  if (!read_input(std::move(decoded.text), echo, symbols, rules, facts).is_ok()) {
    broken_promise("the input that the program read cannot be read again", 0);
  }
  (void)echo.close();
  const rule_list given_rules = rules;
  const std::size_t input_facts = facts.size();
  const auto row_of_fact = [&](std::size_t fact) {
    fact_row row{std::string(facts.interned().text(facts.nev(fact)))};
    for (const text_ref value : facts.valtozok(fact)) row.emplace_back(facts.text(value));
    return row;
  };
  literal::record_list records;
  for (std::size_t fact = 0; fact < input_facts; ++fact) {
    const fact_row row = row_of_fact(fact);
    auto record = std::make_shared<Predikatumszimbolum_tipus>();
    record->nev = row[0];
    record->valtozok.assign(row.begin() + 1, row.end());
    records.push_back(std::move(record));
  }

  fact_snapshot snapshot;
  const status evaluated = evaluate_rules(symbols, rules, facts, collation, snapshot);
  (void)snapshot.remove();
  clear_working_directory();
  if (!evaluated.is_ok()) broken_promise("the engine failed on an input that the program ran to the end", 0);
  if (facts.size() > kComparedFacts) return;
  const std::optional<literal::outcome> modelled =
      literal::evaluate_rules_within(symbols, given_rules, records, collation, kModelSteps);
  if (!modelled) return;

  std::vector<fact_row> by_engine, by_model;
  for (std::size_t fact = input_facts; fact < facts.size(); ++fact) by_engine.push_back(row_of_fact(fact));
  for (std::size_t fact = input_facts; fact < records.size(); ++fact) {
    fact_row row{records[fact]->nev};
    row.insert(row.end(), records[fact]->valtozok.begin(), records[fact]->valtozok.end());
    by_model.push_back(std::move(row));
  }
  ++inputs_compared();
  if (modelled->how == literal::outcome::end::finished && by_engine == by_model) return;
  std::size_t first = 0;
  while (first < by_engine.size() && first < by_model.size() && by_engine[first] == by_model[first]) ++first;
  const auto nth = [first](const std::vector<fact_row>& rows) {
    return first < rows.size() ? fact_row_text(rows[first]) : std::string("none");
  };
  std::fprintf(stderr,
               "ruleval_fuzz: the engine derived %zu facts, the literal model %zu (%s); derived fact %zu "
               "is %s by the engine, %s by the model\n",
               by_engine.size(), by_model.size(),
               modelled->how == literal::outcome::end::finished ? "finished" : "not finished", first,
               nth(by_engine).c_str(), nth(by_model).c_str());
  broken_promise("the engine and the literal model derived different facts", 0);
}

}  // namespace

// How many inputs the engine and the literal model were compared on (for the replay's report).
std::size_t inputs_compared_with_literal_model() { return inputs_compared(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<outcome> first;
  for (const std::uint64_t key : hash_keys()) {
    fix_hash_key_for_tests(key);
    const outcome result = run_once(data, size);
    if (!first) {
      first = result;
      if (result.exit_code == 0) compare_with_literal_model(data, size);
    } else if (result != *first) {
      broken_promise("the outcome depends on the hash key", result.exit_code);
    }
  }
  return 0;
}
