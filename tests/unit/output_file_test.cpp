#include "driver/files/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace {

TEST(OutputFile, WritesAsciiWithCrLf) {
  output_file out = output_file::in_memory();
  out.write_line("p(X)<-q(X)");
  out.write_line("");
  out.append("\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 \xF0\x9F\x98\x80");  // each code point above 127 is one "?"
  out.end_line();
  ASSERT_TRUE(out.close().is_ok());
  EXPECT_EQ(out.memory(), "p(X)<-q(X)\r\n\r\n?rv?zt?r? ?\r\n");
}

TEST(OutputFile, FullDiskIsAnErrorAtClose) {
  output_file out = output_file::in_memory(5);
  out.write_line("abcdef");
  const status closed = out.close();
  EXPECT_EQ(closed.kind(), failure::file_problem);
  EXPECT_EQ(out.memory(), "abcde");
}

TEST(OutputFile, MissingDirectoryFailsToCreate) {
  output_file out;
  const status created = out.create("/nonexistent-directory/out.txt", {}, {});
  EXPECT_EQ(created.kind(), failure::file_problem);
  EXPECT_EQ(created.path(), "/nonexistent-directory/out.txt");
}

std::string file_bytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// The open output is compared with the input and the scratch names before it is emptied, whatever its path
// said when it was checked: a match leaves an existing file as it was and deletes one that was just made.
TEST(OutputFile, OpenFileCheckedBeforeItIsEmptied) {
  scratch_directory directory;
  write_file("in.txt", "keep");
  const platform::file_identity input = *platform::identity_of("in.txt");
  output_file into_input;
  EXPECT_EQ(into_input.create("in.txt", input, {}).step(), file_step::output_is_input);
  EXPECT_EQ(file_bytes("in.txt"), "keep");

  write_file("stale.tmp", "stale");
  output_file into_scratch;
  EXPECT_EQ(into_scratch.create("stale.tmp", {}, {"other.tmp", "stale.tmp"}).step(), file_step::output_is_scratch);
  EXPECT_EQ(file_bytes("stale.tmp"), "stale");
  // A name that compares equal to a scratch name only in the file system (without regard to case, say):
  // here the same entry by another path.
  output_file made;
  EXPECT_EQ(made.create("./new.tmp", {}, {"new.tmp"}).step(), file_step::output_is_scratch);
  EXPECT_FALSE(std::filesystem::exists("new.tmp"));

  output_file out;
  ASSERT_TRUE(out.create("out.txt", input, {"other.tmp"}).is_ok());
  out.write_line("x");
  ASSERT_TRUE(out.close().is_ok());
  EXPECT_EQ(file_bytes("out.txt"), "x\r\n");
}

// An identity that cannot be read is a failure, the file left as it was.
TEST(OutputFile, IdentityThatCannotBeReadFailsClosed) {
  scratch_directory directory;
  write_file("out.txt", "keep");
  platform::fail_identity_reads_for_tests(5);
  output_file existing;
  const status s = existing.create("out.txt", {}, {});
  output_file made;
  const status t = made.create("new.txt", {}, {});
  platform::fail_identity_reads_for_tests(0);
  EXPECT_EQ(s.step(), file_step::inspect_output);
  EXPECT_EQ(s.system_error(), 5);
  EXPECT_EQ(file_bytes("out.txt"), "keep");
  EXPECT_EQ(t.step(), file_step::inspect_output);
  EXPECT_FALSE(std::filesystem::exists("new.txt"));
}

}  // namespace
