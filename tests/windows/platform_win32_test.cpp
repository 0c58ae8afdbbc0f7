// The Win32 side of the platform seam where Windows differs from POSIX: sharing, names compared without
// regard to case, the system's words for an error, the user's collation. Built only for Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../unit/test_support.h"
#include "platform/platform.h"

namespace {

constexpr platform::error_code kSharingViolation = ERROR_SHARING_VIOLATION;

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The input, open for reading, keeps every writer out: creating the output over it fails, and it keeps
// its bytes.
TEST(Win32Files, InputSharedWithReadersOnly) {
  scratch_directory directory;
  write_text("in.txt", "keep");
  platform::file input;
  ASSERT_EQ(platform::open_for_reading("in.txt", input), 0);
  platform::file output;
  bool created = false;
  EXPECT_EQ(platform::open_for_writing("IN.TXT", output, created), kSharingViolation);
  EXPECT_FALSE(output.is_open());
  platform::file reader;
  EXPECT_EQ(platform::open_for_reading("in.txt", reader), 0) << "other readers are welcome";
  std::string bytes;
  ASSERT_EQ(input.read_rest(bytes), 0);
  EXPECT_EQ(bytes, "keep");
}

// A scratch file is read back through its own handle, and what is written after that still goes to its end;
// no one else may write or delete it meanwhile.
TEST(Win32Files, ScratchFileReadBackThenAppended) {
  scratch_directory directory;
  platform::file scratch;
  ASSERT_EQ(platform::create_new("adatok.tmp", scratch), 0);
  platform::file again;
  EXPECT_NE(platform::create_new("adatok.tmp", again), 0) << "a name that is taken";
  ASSERT_EQ(scratch.write_all("ab\r\n"), 0);
  std::string bytes;
  ASSERT_EQ(scratch.read_from_start(bytes), 0);
  EXPECT_EQ(bytes, "ab\r\n");
  ASSERT_EQ(scratch.write_all("cd\n"), 0);
  EXPECT_EQ(platform::remove_file("adatok.tmp"), kSharingViolation);
  ASSERT_EQ(scratch.read_from_start(bytes), 0);
  EXPECT_EQ(bytes, "ab\r\ncd\n") << "written as bytes, in order";
  ASSERT_EQ(scratch.close(), 0);
  EXPECT_EQ(platform::remove_file("adatok.tmp"), 0);
  EXPECT_EQ(platform::remove_file("adatok.tmp"), 0) << "already gone is no failure";
  EXPECT_FALSE(std::filesystem::exists("adatok.tmp"));
}

TEST(Win32Files, ScratchNamesComparedWithoutRegardToCase) {
  scratch_directory directory;
  std::filesystem::create_directory("sub");
  for (const char* path :
       {"adatok.tmp", "ADATOK.TMP", ".\\Adatok.Tmp", "sub\\..\\adatok.tmp", "adatok.tmp."}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(platform::names_working_directory_entry(path, "adatok.tmp"));
  }
  for (const char* path : {"adatok.tmp2", "sub\\adatok.tmp", "relaciok.tmp"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(platform::names_working_directory_entry(path, "adatok.tmp"));
  }
  // The same file under another name.
  write_text("adatok.tmp", "x");
  std::filesystem::create_hard_link("adatok.tmp", "other.txt");
  EXPECT_TRUE(platform::names_working_directory_entry("other.txt", "adatok.tmp"));
  EXPECT_EQ(platform::identity_of("OTHER.TXT"), platform::identity_of("adatok.tmp"));
}

// A directory reached by its short 8.3 name is the same directory.
TEST(Win32Files, ScratchNamesThroughShortDirectoryNames) {
  scratch_directory directory;
  std::filesystem::create_directory("a long directory name");
  std::filesystem::current_path("a long directory name");
  const std::wstring long_path = std::filesystem::current_path().wstring();
  std::wstring short_path(MAX_PATH, L'\0');
  short_path.resize(GetShortPathNameW(long_path.c_str(), short_path.data(), MAX_PATH));
  if (short_path.empty() || short_path == long_path) GTEST_SKIP() << "no short names on this file system";
  const std::string short_text = std::filesystem::path(short_path).string();
  EXPECT_TRUE(platform::names_working_directory_entry(short_text + "\\ADATOK.TMP", "adatok.tmp"))
      << short_text;
  EXPECT_FALSE(platform::names_working_directory_entry(short_text + "\\other.tmp", "adatok.tmp"));
}

TEST(Win32Files, RegularFilesOnly) {
  scratch_directory directory;
  write_text("a.txt", "");
  std::filesystem::create_directory("d");
  EXPECT_TRUE(platform::is_regular_file("a.txt"));
  EXPECT_TRUE(platform::is_regular_file("A.TXT"));
  EXPECT_FALSE(platform::is_regular_file("d"));
  EXPECT_FALSE(platform::is_regular_file("missing.txt"));
  EXPECT_FALSE(platform::is_regular_file("NUL"));
}

// The system's words: one line, no line end, never empty.
TEST(Win32Errors, DescribedInOneLine) {
  for (const platform::error_code error : {2, 3, 5, 32, 112, 123456}) {
    SCOPED_TRACE(error);
    const std::string text = platform::describe_error(error);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(Win32Collation, NamedLocales) {
  const auto hungarian = platform::named_collation("hu_HU.UTF-8");
  ASSERT_NE(hungarian, nullptr);
  EXPECT_FALSE(hungarian->is_byte_order());
  EXPECT_EQ(hungarian->compare("cz", "cs"), -1) << "\"cs\" is a letter of its own after \"c\"";
  EXPECT_EQ(platform::named_collation("en-US")->compare("cz", "cs"), 1);
  EXPECT_EQ(platform::named_collation("en_US.UTF-8")->compare("a", "B"), -1);
  EXPECT_EQ(hungarian->compare("\xC3\xA1rv\xC3\xADz", "\xC3\xA1rv\xC3\xADz"), 0);
  EXPECT_TRUE(platform::named_collation("C")->is_byte_order());
  EXPECT_EQ(platform::named_collation("xx_NOWHERE.UTF-8"), nullptr);
}

// What CompareStringEx itself says of two UTF-8 texts in `locale`, sign taken, bytes deciding where it
// cannot compare.
int system_compare(const wchar_t* locale, const std::string& left, const std::string& right) {
  const auto widen = [](const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(std::max(length, 0)));
    return wide;
  };
  const std::wstring wide_left = widen(left);
  const std::wstring wide_right = widen(right);
  const int result =
      ::CompareStringEx(locale, 0, wide_left.data(), static_cast<int>(wide_left.size()), wide_right.data(),
                        static_cast<int>(wide_right.size()), nullptr, nullptr, 0);
  if (result == 0) return (left > right) - (left < right);
  return result - CSTR_EQUAL;
}

// Outcomes are remembered for short texts: every pair, asked again in any order and from another thread
// (which compares anew), gets what the system says. Texts around the longest remembered one, texts that
// only differ past it or past the conversion's room on the stack, and texts the system decodes.
TEST(Win32Collation, RememberedOutcomesAreTheSystems) {
  const std::string a30(30, 'a');
  const std::string long_ascii(600, 'x');
  std::string long_accented;
  for (int i = 0; i < 300; ++i) long_accented += "\xC3\xA1";
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "A",
                                          "b",
                                          "cs",
                                          "cz",
                                          "c",
                                          std::string("a\0b", 3),
                                          "\xC3\xA1rv\xC3\xADz",
                                          "\xC3\x81RV\xC3\x8DZ",
                                          "\xFF",
                                          "a\xC3",
                                          "-a",
                                          "a-",
                                          a30,
                                          a30.substr(1) + "b",
                                          a30 + "a",
                                          a30 + "b",
                                          long_ascii + "a",
                                          long_ascii + "b",
                                          long_accented + "a",
                                          long_accented + "b",
                                          long_accented};
  const auto hungarian = platform::named_collation("hu_HU.UTF-8");
  ASSERT_NE(hungarian, nullptr);
  std::vector<int> expected;
  for (const std::string& left : texts) {
    for (const std::string& right : texts) expected.push_back(system_compare(L"hu-HU", left, right));
  }
  const auto check_all = [&](bool backwards) {
    std::vector<int> found;
    for (std::size_t i = 0; i < texts.size() * texts.size(); ++i) {
      const std::size_t at = backwards ? texts.size() * texts.size() - 1 - i : i;
      found.push_back(hungarian->compare(texts[at / texts.size()], texts[at % texts.size()]));
    }
    if (backwards) std::reverse(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(check_all(false), expected);
  EXPECT_EQ(check_all(true), expected) << "asked again, in the other order";
  EXPECT_EQ(check_all(false), expected) << "asked a third time";
  std::vector<int> from_other_thread;
  std::thread([&] { from_other_thread = check_all(false); }).join();
  EXPECT_EQ(from_other_thread, expected);
  EXPECT_EQ(hungarian->compare("cz", "cs"), -1);
}

}  // namespace
