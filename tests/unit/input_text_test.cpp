/*
 * Tests for reading input text: byte order marks choosing how the bytes are decoded, and
 * line_source splitting text into lines, counting them and reporting each line's comma positions.
 * The plain next(line) serves as the reference that the comma-reporting next(line, commas) must
 * agree with, line by line and in line number. The last test repeats that comparison for many line
 * lengths, terminators and starting offsets, also checking what rest() leaves after the first
 * line.
 */
#include "driver/files/input_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

// Copies each line view into an owned string, so the result outlives the source.
std::vector<std::string> lines_of(std::string text) {
  line_source source(std::move(text));
  std::vector<std::string> lines;
  std::string_view line;
  while (source.next(line)) lines.emplace_back(line);
  return lines;
}

using bytes = std::string;

TEST(DecodeInput, ByteOrderMarksSelectTheEncoding) {
  const struct {
    const char* name;
    bytes input;
    bytes text;
  } cases[] = {
      {"ascii bytes above 127 read as ?", bytes("a\xC3\xA9z"), "a??z"},
      {"utf-8 mark", bytes("\xEF\xBB\xBF" "a\xC3\xA9z"), "a\xC3\xA9z"},
      {"utf-8 invalid byte", bytes("\xEF\xBB\xBF" "a\xFFz"), "a\xEF\xBF\xBDz"},
      {"utf-8 truncated sequence", bytes("\xEF\xBB\xBF" "a\xE2\x82"), "a\xEF\xBF\xBD"},
      {"only a mark", bytes("\xEF\xBB\xBF"), ""},
      {"utf-16 le", bytes("\xFF\xFE" "a\0\xE9\0", 6), "a\xC3\xA9"},
      {"utf-16 be", bytes("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9"},
      {"utf-16 le surrogate pair", bytes("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"utf-16 lone surrogate", bytes("\xFF\xFE\x3D\xD8" "a\0", 6), "\xEF\xBF\xBD" "a"},
      {"utf-16 odd byte count", bytes("\xFF\xFE" "a\0b", 5), "a\xEF\xBF\xBD"},
      {"utf-32 le, whose mark begins like utf-16 le's", bytes("\xFF\xFE\0\0" "a\0\0\0", 8), "a"},
      {"utf-32 be", bytes("\0\0\xFE\xFF\0\0\0a\0\0\x01\x00", 12), "a\xC4\x80"},
      {"utf-32 out of range", bytes("\xFF\xFE\0\0\0\0\x11\0", 8), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const decoded_input decoded = decode_input(c.input);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.ascii, is_ascii(c.text));
  }
}

// A terminator that ends the text adds no empty line, CR followed by CR LF or LF followed by CR
// yields one empty line between, and a NUL byte is kept within its line.
TEST(LineSource, LinesEndAtCrLfOrCrLf) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r", {"a"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(lines_of(c.text), c.lines);
  }
}

TEST(LineSource, CountsLines) {
  line_source source("x\r\ny\rz");
  std::string_view line;
  ASSERT_TRUE(source.next(line));
  ASSERT_TRUE(source.next(line));
  EXPECT_EQ(source.line_number(), 2);
  EXPECT_EQ(line, "y");
}

// The commas found with a line are those a plain search of that line finds, and the lines are those next()
// gives, wherever the separators fall within the eight-byte steps.
TEST(LineSource, FindsTheCommasOfEachLine) {
  const std::string texts[] = {
      "",
      ",",
      "a,b\r\nc,,d\re",
      "abcdefg,\nhijklmno,pqrstuv,wxyz,0123456789,,\r\n,x",
      std::string("\xC3\xA9,\x80\xFF,a b!\"#$%&'()*+,.\0,z\n", 26) + "no terminator, at the very end,",
      std::string(70, ',') + "\r" + std::string(9, 'x') + "," + std::string(7, 'y'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    line_source plain(text), split(text);
    std::string_view expected, line;
    std::vector<std::size_t> commas;
    // The plain source drives the loop; the splitting source must give the same line each time.
    while (plain.next(expected)) {
      ASSERT_TRUE(split.next(line, commas));
      EXPECT_EQ(line, expected);
      std::vector<std::size_t> searched;
      // The reference comma positions, found one find() at a time from just past the previous
      // comma.
      for (std::size_t at = expected.find(','); at != std::string_view::npos; at = expected.find(',', at + 1)) {
        searched.push_back(at);
      }
      EXPECT_EQ(commas, searched);
      EXPECT_EQ(split.line_number(), plain.line_number());
    }
    // Once the plain source is exhausted the splitting source must be too.
    EXPECT_FALSE(split.next(line, commas));
  }
}

// Lines of every length at every offset, ended by LF, CR, CR LF or the text's end and followed by another
// line or not, each text ending where its allocation ends: both scans end the line and find its commas where
// a byte-at-a-time search does, wherever the line's end falls within a word.
TEST(LineSource, EndsLinesAndFindsCommasAtEveryLengthAndOffset) {
  const std::string_view fill = "a-.\x7F\x80\xAD\xFF+";  // bytes that end nothing, "-" and above
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string line(length, '\0');
    std::vector<std::size_t> commas;
    for (std::size_t i = 0; i < length; ++i) {
      // Commas fall where (i * 3 + length) % 5 is 0; for length 4 that is only i = 2, giving one
      // comma at index 2.
      line[i] = (i * 3 + length) % 5 == 0 ? ',' : fill[i % fill.size()];
      if (line[i] == ',') commas.push_back(i);
    }
    for (const std::string_view terminator : {"", "\n", "\r", "\r\n"}) {
      for (const std::string_view next_line : {"", "z,", "\r"}) {
        // Without a terminator a following line would join this one, so those texts are skipped.
        if (terminator.empty() && !next_line.empty()) continue;
        const std::string text = line + std::string(terminator) + std::string(next_line);
        for (std::size_t offset = 0; offset < 8; ++offset) {
          SCOPED_TRACE(testing::PrintToString(text) + " at offset " + std::to_string(offset));
          const placed_bytes placed(text, offset);
          line_source plain = line_source::over(placed.view()), split = line_source::over(placed.view());
          std::string_view found;
          std::vector<std::size_t> found_commas;
          // Empty text yields no line from either scan.
          if (text.empty()) {
            EXPECT_FALSE(plain.next(found) || split.next(found, found_commas));
            continue;
          }
          ASSERT_TRUE(plain.next(found));
          EXPECT_EQ(found, line);
          ASSERT_TRUE(split.next(found, found_commas));
          EXPECT_EQ(found, line);
          EXPECT_EQ(found_commas, commas);
          // rest() must equal exactly the following line, so the whole terminator, CR LF counted
          // as one, was consumed.
          EXPECT_EQ(plain.rest(), next_line);
          EXPECT_EQ(split.rest(), next_line);
        }
      }
    }
  }
}

}  // namespace
