#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <string>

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
  const status created = out.create("/nonexistent-directory/out.txt");
  EXPECT_EQ(created.kind(), failure::file_problem);
  EXPECT_EQ(created.path(), "/nonexistent-directory/out.txt");
}

}  // namespace
