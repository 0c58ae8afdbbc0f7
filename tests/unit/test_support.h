// Helpers shared by the unit tests: running the readers and the engine on text held in memory.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bytes/keyed_hash.h"
#include "driver/files/output_file.h"
#include "driver/facts/fact_base.h"
#include "platform/platform.h"
#include "reader/reader.h"

// A fresh temporary directory that is the working directory while the object lives.
class scratch_directory {
 public:
  scratch_directory() : previous_(std::filesystem::current_path()) {
    // A new name that no other test made: create_directory says false when the name is taken.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    do {
      path_ = temporary / ("ruleval-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
    std::filesystem::current_path(path_);
  }
  ~scratch_directory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A copy of `bytes` in an allocation of its own that ends where the bytes end, `offset` bytes after the
// allocation's start, the bytes before them filled with `fill`. new[] aligns an allocation to at least eight
// bytes, so offsets 0 to 7 place the bytes at every position within a word; AddressSanitizer reports a read
// past the last byte, and one before the first where `offset` is 0.
class placed_bytes {
 public:
  placed_bytes(std::string_view bytes, std::size_t offset, char fill = '\xA5')
      : storage_(new char[offset + bytes.size()]), offset_(offset), size_(bytes.size()) {
    std::fill_n(storage_.get(), offset, fill);
    std::copy(bytes.begin(), bytes.end(), data());
  }
  char* data() { return storage_.get() + offset_; }
  const char* data() const { return storage_.get() + offset_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data(), size_}; }
  // The `offset` bytes before the placed ones.
  std::string_view before() const { return {storage_.get(), offset_}; }

 private:
  std::unique_ptr<char[]> storage_;
  std::size_t offset_;
  std::size_t size_;
};

// The fact `fact` of `facts` as "name(v1,v2)".
inline std::string fact_text(const fact_base& facts, std::size_t fact) {
  return format_atom(facts.interned().text(facts.nev(fact)), facts.valtozok(fact),
                     [&](text_ref value) { return facts.text(value); });
}

// The fact limit of every fact base lowered to `limit` while the object lives (see
// fact_base::set_fact_limit_for_tests).
class lowered_fact_limit {
 public:
  explicit lowered_fact_limit(std::size_t limit) { fact_base::set_fact_limit_for_tests(limit); }
  ~lowered_fact_limit() { fact_base::set_fact_limit_for_tests(0); }
  lowered_fact_limit(const lowered_fact_limit&) = delete;
  lowered_fact_limit& operator=(const lowered_fact_limit&) = delete;
};

// Every fact as "name(v1,v2)", in fact-base order.
inline std::vector<std::string> fact_texts(const fact_base& facts) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < facts.size(); ++i) texts.push_back(fact_text(facts, i));
  return texts;
}

// Reads the rule and fact sections of `text` as the program does, the text adopted whole by `facts`: the facts
// of its lines are split lines (fact_base::add_line). `facts` must be new.
inline void read_adopted(const std::string& text, fact_base& facts) {
  output_file out = output_file::in_memory();
  symbol_table symbols;
  rule_list rules;
  ASSERT_TRUE(read_input(text, out, symbols, rules, facts).is_ok());
}

// The facts of `facts` added one by one to a new fact base, each value kept as a copy of its own.
inline void copy_facts(const fact_base& facts, fact_base& copy) {
  for (std::size_t fact = 0; fact < facts.size(); ++fact) {
    std::vector<text_ref> refs;
    for (const text_ref value : facts.valtozok(fact)) refs.push_back(copy.keep(facts.text(value)));
    copy.add(copy.interned().intern(facts.interned().text(facts.nev(fact))), refs);
  }
}

// Appends the fact `nev`(`values`) to `facts`.
inline void add_fact(fact_base& facts, const std::string& nev, const std::vector<std::string>& values) {
  std::vector<text_ref> refs;
  for (const std::string& value : values) refs.push_back(facts.keep(value));
  facts.add(facts.interned().intern(nev), refs);
}

// Byte order after folding ASCII letters to lower case: "pA" and "pa", "a" and "A" collate equal. No system
// locale here equates different texts, yet the filters must take such names for one relation.
class folding_collation : public platform::collation {
 public:
  int compare(std::string_view left, std::string_view right) const override {
    const auto fold = [](char c) {
      return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
      if (fold(left[i]) != fold(right[i])) return fold(left[i]) < fold(right[i]) ? -1 : 1;
    }
    return (left.size() > right.size()) - (left.size() < right.size());
  }
  bool is_byte_order() const override { return false; }
};

// `first`, then `count` - 1 further texts made of `stem` and a number, whose hashes under the run's key
// (fix it first: fix_hash_key_for_tests) share their low `bits` bits with the hash of `first`: texts that
// crowd one bucket of any table of up to 2^bits buckets.
inline std::vector<std::string> texts_of_one_bucket(const std::string& first, const std::string& stem,
                                                    std::size_t count, unsigned bits) {
  const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
  const std::uint32_t bucket = keyed_hash32(first) & mask;
  std::vector<std::string> texts{first};
  for (std::uint64_t n = 0; texts.size() < count; ++n) {
    std::string text = stem + std::to_string(n);
    if ((keyed_hash32(text) & mask) == bucket && text != first) texts.push_back(std::move(text));
  }
  return texts;
}
