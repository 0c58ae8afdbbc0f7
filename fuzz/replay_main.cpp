// Runs the fuzz target once on each file named on the command line, or on each file of a named directory
// in name order, so that the target builds and replays its corpus with any compiler.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
void compare_hash_keys(std::vector<std::uint64_t> keys);
std::size_t inputs_compared_with_literal_model();

namespace {

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `path` itself, or the files directly inside it when it is a directory.
bool collect(const std::string& path, std::vector<std::string>& files) {
  if (!is_directory(path)) {
    files.push_back(path);
    return true;
  }
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !is_directory(path + "/" + name)) names.push_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) files.push_back(path + "/" + name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Paths are taken before the target's start-up, which changes the working directory.
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    if (!path.empty() && path.front() != '/') {
      char* here = ::realpath(".", nullptr);
      if (here != nullptr) path = std::string(here) + "/" + path;
      std::free(here);
    }
    if (!collect(path, files)) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  LLVMFuzzerInitialize(&argc, &argv);
  // Each input under several hash keys, the degenerate 0 among them: the outcomes must all be the same.
  compare_hash_keys({0x5D1E5D1E5D1E5D1EULL, 0, 0x0123456789ABCDEFULL, 0xFFFFFFFFFFFFFFFFULL});
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
      return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr,
               "replay: %zu inputs, all ended cleanly and alike under 4 hash keys; the engine derived what "
               "the literal model derives on %zu of them\n",
               files.size(), inputs_compared_with_literal_model());
  return 0;
}
