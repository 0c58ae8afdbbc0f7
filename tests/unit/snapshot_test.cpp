#include "snapshot/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

std::string file_bytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// The facts of a fact snapshot's bytes, each as "name(v1,v2)", or nothing where the bytes are not `count`
// whole entries.
std::optional<std::vector<std::string>> snapshot_facts(std::string_view in, std::int32_t count) {
  std::vector<std::string> facts;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string_view nev, value;
    std::int32_t value_count = 0;
    if (!get_string(in, nev) || !get_fixed32(in, value_count) || value_count < 0) return std::nullopt;
    std::vector<std::string> values;
    for (std::int32_t k = 0; k < value_count; ++k) {
      if (!get_string(in, value)) return std::nullopt;
      values.emplace_back(value);
    }
    facts.push_back(format_atom(nev, values, [](const std::string& text) { return text; }));
  }
  if (!in.empty()) return std::nullopt;
  return facts;
}

TEST(SnapshotEncoding, WorkedBytes) {
  std::string bytes;
  put_varint32(bytes, 200);
  EXPECT_EQ(bytes, "\xC8\x01");
  bytes.clear();
  put_varint32(bytes, 128);
  EXPECT_EQ(bytes, "\x80\x01");
  bytes.clear();
  put_string(bytes, "");
  EXPECT_EQ(bytes, std::string(1, '\0'));

  std::string_view in = "\xC8\x01";
  std::uint32_t value = 0;
  ASSERT_TRUE(get_varint32(in, value));
  EXPECT_EQ(value, 200u);
  in = "\x80";  // truncated
  EXPECT_FALSE(get_varint32(in, value));
  in = "\x05" "abc";
  std::string_view text;
  EXPECT_FALSE(get_string(in, text));
  in = std::string_view("\x01\x02\x03", 3);
  std::int32_t fixed = 0;
  EXPECT_FALSE(get_fixed32(in, fixed));
}

TEST(RuleSnapshot, WorkedBytesAndReadBack) {
  scratch_directory directory;
  rule_list rules(2);
  rules[0].mit = 3;
  rules[0].mibol = {0, 1, 2};
  rules[1].mit = 5;
  rule_snapshot saved;
  std::int32_t count = 0;
  ASSERT_TRUE(saved.write(rules, count).is_ok());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(file_bytes(kRuleSnapshotName), std::string("\x03\0\0\0\x03\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0"
                                                       "\x05\0\0\0\0\0\0\0",
                                                       28));
  rule_list back;
  ASSERT_TRUE(saved.read(count, 6, back).is_ok());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].mit, 3);
  EXPECT_EQ(back[0].mibol, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(back[1].mit, 5);
  EXPECT_TRUE(back[1].mibol.empty());
}

TEST(RuleSnapshot, EmptyListGivesEmptyFile) {
  scratch_directory directory;
  rule_snapshot saved;
  std::int32_t count = -1;
  ASSERT_TRUE(saved.write({}, count).is_ok());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(file_bytes(kRuleSnapshotName), "");
  rule_list back;
  ASSERT_TRUE(saved.read(0, 0, back).is_ok());
  EXPECT_TRUE(back.empty());
}

TEST(RuleSnapshot, FileChangedInPlaceIsAFileProblem) {
  scratch_directory directory;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ends early", std::string("\x01\0\0\0\x02\0\0\0\x00\0\0\0", 12)},
      {"index outside the symbol table", std::string("\x09\0\0\0\0\0\0\0", 8)},
      {"negative body count", std::string("\x00\0\0\0\xFF\xFF\xFF\xFF", 8)},
      {"bytes after the last rule", std::string("\x00\0\0\0\0\0\0\0\x00", 9)},
      // Bytes that read well, the same length as those written: another rule.
      {"another rule of the same length", std::string("\x02\0\0\0\0\0\0\0", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rule_snapshot saved;
    std::int32_t count = 0;
    ASSERT_TRUE(saved.write({Relacio_tipus{}}, count).is_ok());
    write_file(kRuleSnapshotName, c.bytes);  // the same file, rewritten through its name
    rule_list back;
    const status read = saved.read(1, 3, back);
    EXPECT_EQ(read.step(), file_step::scratch_changed);
    EXPECT_EQ(read.path(), kRuleSnapshotName);
    EXPECT_TRUE(back.empty());
  }
}

// Another run in the same directory deletes the name and puts its own file there: this run still reads
// back what it wrote.
TEST(RuleSnapshot, ReadBackThroughTheHandleWhateverHappensToTheName) {
  scratch_directory directory;
  rule_list rules(1);
  rules[0].mit = 2;
  rules[0].mibol = {1};
  rule_snapshot saved;
  std::int32_t count = 0;
  ASSERT_TRUE(saved.write(rules, count).is_ok());
  std::filesystem::remove(kRuleSnapshotName);
  write_file(kRuleSnapshotName, std::string("\x00\0\0\0\0\0\0\0", 8));
  rule_list back;
  ASSERT_TRUE(saved.read(count, 3, back).is_ok());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].mit, 2);
  EXPECT_EQ(back[0].mibol, std::vector<std::int32_t>{1});

  // The other run's file is not this run's to delete.
  fact_snapshot no_facts;
  ASSERT_TRUE(delete_snapshots(saved, no_facts).is_ok());
  EXPECT_EQ(file_bytes(kRuleSnapshotName).size(), 8u);
}

TEST(FactSnapshot, WorkedBytesAndAppends) {
  scratch_directory directory;
  fact_base facts;
  add_fact(facts, "p", {"a", "bc"});
  fact_snapshot snapshot;
  std::int32_t count = 0;
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(file_bytes(kFactSnapshotName), std::string("\x01p\x02\0\0\0\x01" "a\x02" "bc", 11));

  add_fact(facts, "", {std::string(128, 'x'), "k=v,w"});
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  EXPECT_EQ(count, 2);
  const std::string second = std::string("\0\x02\0\0\0\x80\x01", 7) + std::string(128, 'x') + "\x05k=v,w";
  EXPECT_EQ(file_bytes(kFactSnapshotName), std::string("\x01p\x02\0\0\0\x01" "a\x02" "bc", 11) + second);

  // A fact without values is an entry of its name and a count of 0.
  add_fact(facts, "z", {});
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  EXPECT_EQ(count, 3);
  EXPECT_EQ(file_bytes(kFactSnapshotName),
            std::string("\x01p\x02\0\0\0\x01" "a\x02" "bc", 11) + second + std::string("\x01z\0\0\0\0", 6));
  EXPECT_EQ(snapshot_facts(file_bytes(kFactSnapshotName), count), fact_texts(facts));
  ASSERT_TRUE(snapshot.close().is_ok());
}

// Facts of split lines are written as lines with their commas replaced by lengths where every length takes
// one byte: the bytes are those of the same facts with values of their own, of one to sixteen values, short
// and long, and values that begin with ",".
TEST(FactSnapshot, SplitLinesGiveTheBytesOfTheirValues) {
  const std::string long_value(200, 'x'), almost(127, 'y');
  std::string many;
  for (int k = 0; k < 17; ++k) many += (k ? "," : "") + std::to_string(k);
  fact_base split, copied;
  read_adopted("\np(x)\na,bc\nxyz\n" + long_value + ",k\nq,,r\n1,2,3\n" + almost + ",z\r\n" + many +
                   "\n\nq(x)\n,only\na,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\n",
               split);
  copy_facts(split, copied);
  const auto written = [](const fact_base& facts) {
    scratch_directory directory;
    fact_snapshot snapshot;
    std::int32_t count = 0;
    EXPECT_TRUE(snapshot.write(facts, count).is_ok());
    EXPECT_EQ(count, static_cast<std::int32_t>(facts.size()));
    EXPECT_TRUE(snapshot.close().is_ok());
    return file_bytes(kFactSnapshotName);
  };
  const std::string expected = written(copied);
  EXPECT_EQ(written(split), expected);
  EXPECT_NE(expected.find(std::string("\x01p\x02\0\0\0\x01" "q\x02,r", 11)), std::string::npos);
}

// The extent of a stretch of split lines holds their lines, so that it bounds their lengths' sum, which a
// large fact snapshot write takes as a bound of its size: CR LF and CR line ends, two blocks of one shape in
// one run, long lines, values beyond the first of a line, copies.
TEST(FactBase, LinesExtentHoldsTheLinesOfAStretch) {
  fact_base facts;
  std::string text = "\np(A,B)\r\na,b\r\n,c\rd,\n\np(A,B)\n" + std::string(300, 'x') + ",y\n";
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",v\n";
  read_adopted(text, facts);
  const std::size_t input_facts = facts.size();
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  facts.for_each_stretch(0, input_facts, [&](const fact_base::value_run, std::size_t first, std::size_t count) {
    stretches.emplace_back(first, count);
  });
  for (const auto& [first, count] : stretches) facts.add_copies(facts.interned().intern("q"), first, count);
  ASSERT_EQ(facts.size(), 2 * input_facts);
  std::size_t checked = 0;
  facts.for_each_stretch(0, facts.size(), [&](const fact_base::value_run run, std::size_t first, std::size_t count) {
    ASSERT_TRUE(run.values_form_lines());
    for (std::size_t from = first; from < first + count; ++from) {
      std::size_t lines = 0;
      for (std::size_t to = from; to < first + count && to < from + 4; ++to) {
        lines += run.joined_line(to)->size();
        EXPECT_GE(run.lines_extent(from, to), lines) << "facts " << from << " to " << to;
        ++checked;
      }
    }
  });
  EXPECT_GT(checked, 3 * input_facts);
}

// Free space as the fact snapshot sees it while the object lives (nothing: the system cannot tell), and how
// often it asked.
class fake_free_space {
 public:
  explicit fake_free_space(std::optional<std::uint64_t> free) : bytes(free) {
    fake_free_space_for_tests([this] {
      ++asks;
      return this->bytes;
    });
  }
  ~fake_free_space() { fake_free_space_for_tests({}); }
  fake_free_space(const fake_free_space&) = delete;
  fake_free_space& operator=(const fake_free_space&) = delete;

  std::optional<std::uint64_t> bytes;
  int asks = 0;
};

// A write that the file system's free space cannot hold fails before its first byte, naming the room it
// needs; one byte more free and it is written, exactly that many bytes. Facts of split lines with short and
// long values, and facts with values of their own: a few, and more than the writer's 1 MiB buffer, whose
// size is counted before the buffer is first written out.
TEST(FactSnapshot, WriteThatCannotFitFailsBeforeItsFirstByte) {
  fact_base few, many;
  read_adopted("\nq(a,b)\n1,x\n" + std::string(130, 'v') + ",y\n", few);
  add_fact(few, std::string(200, 'n'), {"a", std::string(140, 'w')});
  std::string text = "\nq(a,b)\n";
  for (std::size_t i = 0; i < 6000; ++i) text += std::to_string(i) + "," + std::string(i % 300, 'v') + "\n";
  read_adopted(text, many);
  for (std::size_t i = 0; i < 3000; ++i) {
    add_fact(many, std::string(150, 'n'), {std::to_string(i), std::string(i % 200, 'w')});
  }
  const struct {
    const char* name;
    const fact_base& facts;
    std::uint64_t at_least;
  } cases[] = {{"a few facts", few, 0}, {"more than the buffer", many, std::uint64_t{1} << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory directory;
    fake_free_space fake(100);
    fact_snapshot snapshot;
    std::int32_t count = -1;
    const status refused = snapshot.write(c.facts, count);
    ASSERT_EQ(refused.step(), file_step::scratch_no_room);
    EXPECT_EQ(refused.path(), kFactSnapshotName);
    EXPECT_EQ(refused.free_bytes(), 100u);
    const std::uint64_t needed = refused.needed_bytes();
    EXPECT_GT(needed, c.at_least);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(file_bytes(kFactSnapshotName), "");
    fake.bytes = needed - 1;
    EXPECT_EQ(snapshot.write(c.facts, count).needed_bytes(), needed);
    EXPECT_EQ(file_bytes(kFactSnapshotName), "");
    fake.bytes = needed;
    ASSERT_TRUE(snapshot.write(c.facts, count).is_ok());
    const std::string bytes = file_bytes(kFactSnapshotName);
    EXPECT_EQ(bytes.size(), needed);
    EXPECT_EQ(snapshot_facts(bytes, count), fact_texts(c.facts));
    ASSERT_TRUE(snapshot.close().is_ok());
  }
}

// An append asks room for what it adds, and a refused one leaves the file as the write before left it. Where
// the system cannot tell its free space, a write goes ahead.
TEST(FactSnapshot, RefusedAppendLeavesTheFileAsItWas) {
  scratch_directory directory;
  fact_base facts;
  add_fact(facts, "p", {"a"});
  fake_free_space fake(1000);
  fact_snapshot snapshot;
  std::int32_t count = 0;
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  const std::string first = file_bytes(kFactSnapshotName);
  add_fact(facts, "p", {std::string(500, 'b')});
  fake.bytes = 400;
  const status refused = snapshot.write(facts, count);
  EXPECT_EQ(refused.step(), file_step::scratch_no_room);
  EXPECT_EQ(refused.needed_bytes(), 1u + 1 + 4 + 2 + 500);
  EXPECT_EQ(file_bytes(kFactSnapshotName), first);
  EXPECT_EQ(count, 1);
  fake.bytes = std::nullopt;
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  EXPECT_EQ(snapshot_facts(file_bytes(kFactSnapshotName), count), fact_texts(facts));
  ASSERT_TRUE(snapshot.close().is_ok());
}

// Ten thousand rules that each add a fact ask the file system once; a write of 1 MiB or more asks again.
TEST(FactSnapshot, AsksTheFileSystemOnlyForWritesThatMayMatter) {
  scratch_directory directory;
  fake_free_space fake(std::uint64_t{1} << 30);
  fact_base facts;
  fact_snapshot snapshot;
  std::int32_t count = 0;
  for (int i = 0; i < 10000; ++i) {
    add_fact(facts, "p", {std::to_string(i)});
    ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  }
  EXPECT_EQ(fake.asks, 1);
  add_fact(facts, "p", {std::string(std::size_t{1} << 20, 'x')});
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  EXPECT_EQ(fake.asks, 2);
  ASSERT_TRUE(snapshot.close().is_ok());
}

TEST(FactSnapshot, EmptyFactBaseGivesEmptyFile) {
  scratch_directory directory;
  fact_base facts;
  fact_snapshot snapshot;
  std::int32_t count = -1;
  ASSERT_TRUE(snapshot.write(facts, count).is_ok());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(file_bytes(kFactSnapshotName), "");
}

// Writes a rule to `rules` and the fact p(a) to `facts`, as a run does up to its first join.
void write_one_of_each(rule_snapshot& rules, fact_snapshot& facts) {
  std::int32_t count = 0;
  ASSERT_TRUE(rules.write({Relacio_tipus{}}, count).is_ok());
  fact_base base;
  add_fact(base, "p", {"a"});
  ASSERT_TRUE(facts.write(base, count).is_ok());
}

TEST(Snapshots, StaleFilesAndLinksAreReplacedNotWrittenThrough) {
  scratch_directory directory;
  write_file("victim.txt", "keep me");
  std::filesystem::create_symlink("victim.txt", kRuleSnapshotName);
  std::filesystem::create_symlink("victim.txt", kFactSnapshotName);
  rule_snapshot rules;
  fact_snapshot snapshot;
  ASSERT_NO_FATAL_FAILURE(write_one_of_each(rules, snapshot));
  EXPECT_EQ(file_bytes("victim.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(kRuleSnapshotName));
  EXPECT_FALSE(std::filesystem::is_symlink(kFactSnapshotName));
  EXPECT_EQ(file_bytes(kRuleSnapshotName).size(), 8u);

  ASSERT_TRUE(delete_snapshots(rules, snapshot).is_ok());
  EXPECT_FALSE(std::filesystem::exists(kRuleSnapshotName));
  EXPECT_FALSE(std::filesystem::exists(kFactSnapshotName));
  EXPECT_TRUE(delete_snapshots(rules, snapshot).is_ok());  // already gone is no failure
}

// A stale scratch file that is the input or the output by another name (a hard link here; in a directory that
// compares names without regard to case, the output's own name) is neither deleted nor replaced.
TEST(Snapshots, StaleFileThatIsInputOrOutputIsLeftAlone) {
  scratch_directory directory;
  write_file("out.txt", "the user's");
  std::filesystem::create_hard_link("out.txt", kRuleSnapshotName);
  std::filesystem::create_hard_link("out.txt", kFactSnapshotName);
  const kept_files keep = {*platform::identity_of("out.txt")};
  rule_snapshot rules(keep);
  std::int32_t count = 0;
  const status rules_written = rules.write({Relacio_tipus{}}, count);
  EXPECT_EQ(rules_written.step(), file_step::scratch_is_input_or_output);
  EXPECT_EQ(rules_written.path(), kRuleSnapshotName);
  fact_base facts;
  add_fact(facts, "p", {"a"});
  fact_snapshot snapshot(keep);
  EXPECT_EQ(snapshot.write(facts, count).step(), file_step::scratch_is_input_or_output);
  EXPECT_EQ(file_bytes(kRuleSnapshotName), "the user's");
  EXPECT_EQ(file_bytes(kFactSnapshotName), "the user's");
}

// An identity that cannot be read at the end, of the run's open file or of its name, is a failure that
// leaves the file: the run cannot tell whether the name still holds it.
TEST(Snapshots, IdentityThatCannotBeReadIsAFileProblem) {
  scratch_directory directory;
  rule_snapshot rules;
  fact_snapshot snapshot;
  ASSERT_NO_FATAL_FAILURE(write_one_of_each(rules, snapshot));
  platform::fail_identity_reads_for_tests(5);
  const status deleted = delete_snapshots(rules, snapshot);
  rule_snapshot other;
  std::int32_t count = 0;
  const status created = other.write({Relacio_tipus{}}, count);
  platform::fail_identity_reads_for_tests(0);
  EXPECT_EQ(deleted.step(), file_step::delete_scratch);
  EXPECT_EQ(deleted.system_error(), 5);
  EXPECT_TRUE(std::filesystem::exists(kRuleSnapshotName));
  EXPECT_TRUE(std::filesystem::exists(kFactSnapshotName));
  EXPECT_EQ(created.step(), file_step::inspect_scratch);
}

}  // namespace
