// The records and lists that every phase of a run shares: symbols, rules and the fact base.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/keyed_hash.h"

// An atom of a rule line. A relation atom has its name in `nev` and at least one argument text in
// `valtozok`; a comparison atom has its whole text in `nev` and no arguments.
struct Predikatumszimbolum_tipus {
  std::string nev;
  std::vector<std::string> valtozok;
};

// One rule: the symbol indices of its body atoms in line order, and of its head (0 when the line has none).
struct Relacio_tipus {
  std::vector<std::int32_t> mibol;
  std::int32_t mit = 0;
};

using rule_list = std::vector<Relacio_tipus>;

// The symbol table: appended to while the rule section is read, never changed afterwards, so a symbol index
// stays valid for the whole run. Keeps the index of the first symbol of every name for the lookup.
class symbol_table {
 public:
  // Indices are 32-bit: at most `capacity` symbols (a smaller one for tests).
  explicit symbol_table(std::int32_t capacity = std::numeric_limits<std::int32_t>::max()) : capacity_(capacity) {}

  std::int32_t size() const { return static_cast<std::int32_t>(symbols_.size()); }
  bool empty() const { return symbols_.empty(); }
  const Predikatumszimbolum_tipus& operator[](std::int32_t index) const {
    return symbols_[static_cast<std::size_t>(index)];
  }

  // Appends `symbol` without any lookup and returns its index, or -1 when the table is full.
  std::int32_t append(Predikatumszimbolum_tipus symbol);
  // The index of the first symbol named `nev`, or -1 when there is none.
  std::int32_t first_named(std::string_view nev) const;

 private:
  std::int32_t capacity_;
  std::vector<Predikatumszimbolum_tipus> symbols_;
  std::unordered_map<std::string, std::int32_t, keyed_text_hash, std::equal_to<>> first_by_name_;
};

// Interned texts: every distinct text gets one id, so texts compare equal exactly when their ids do.
// Views returned by `text` stay valid as long as the pool lives.
class text_pool {
 public:
  text_pool();
  text_pool(const text_pool&) = delete;
  text_pool& operator=(const text_pool&) = delete;

  std::uint32_t intern(std::string_view text);
  // The id of `text` when it has been interned.
  std::optional<std::uint32_t> find(std::string_view text) const;
  std::string_view text(std::uint32_t id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }

 private:
  const char* store(std::string_view text);
  void grow_slots();

  std::vector<std::string_view> texts_;
  std::vector<std::uint32_t> hashes_;  // per id, to rehash without reading the texts
  std::vector<std::uint32_t> slots_;   // id + 1, or 0 for a free slot
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* chunk_next_ = nullptr;
  std::size_t chunk_left_ = 0;
};

// `size` bytes of storage that are written before they are read, so not filled first (what
// std::make_unique_for_overwrite does, which not every standard library has yet).
inline std::unique_ptr<char[]> unfilled_bytes(std::size_t size) {
  return std::unique_ptr<char[]>(new char[size]);
}

// Copies `size` bytes from `from` to `to` (which do not overlap). Short copies, which values and lines mostly
// are, take a few loads and stores within both ranges instead of a library call.
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  if (size > 16 && size <= 32) {
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + size - 16, tail, 16);
  } else if (size >= 8 && size <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size < 4) {
    // One to three bytes: the first, the middle and the last, which overlap where there are fewer.
    if (size != 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  } else {
    std::memcpy(to, from, size);
  }
}

// Where a value's text is kept, in four bytes, so that millions of values and bindings cost little; equal
// texts may have different references. What the bits mean is the text store's business.
struct text_ref {
  std::uint32_t bits = 0;
};

// Value texts: the input's decoded text, adopted whole so that values read from it are kept without a copy,
// and texts made later, kept in chunks that never move. Views returned by `view` stay valid as long as the
// store lives.
//
// A reference to the adopted text is just the offset where the text begins (below 2^31): its end is where
// the fact section's rule for splitting a line ends a value that begins there (see `value_length`), and
// `keep` refers so only to texts that end exactly there. Other texts are copied into the chunks, each after
// its length, and referred to by where they stand there (below 2^30); the rest (long texts, texts beyond
// those offsets) by an index into a list of views.
// More texts in that list than its references can tell apart (2^30): a limit of the program, not of memory.
struct too_many_texts : std::length_error {
  using std::length_error::length_error;
};

class text_store {
 public:
  text_store() = default;
  text_store(const text_store&) = delete;
  text_store& operator=(const text_store&) = delete;

  // Takes over `text`, which must not change afterwards; `keep` then stores views into it without a copy.
  // Only before anything has been kept.
  void adopt(std::string text) {
    assert(chunks_.empty() && long_texts_.empty());  // references kept before would point elsewhere
    adopted_ = std::move(text);
  }
  const std::string& adopted() const { return adopted_; }

  // A reference to `text`: to the adopted text itself when `text` lies within it, else to a copy.
  text_ref keep(std::string_view text);
  // `keep` for a value that the fact section's rule split from a line of the adopted text, which needs no
  // check of where it ends.
  text_ref keep_value(std::string_view value) {
    const auto offset = static_cast<std::size_t>(value.data() - adopted_.data());
    if (value.empty() || offset >= kMade) return keep(value);
    assert(value_length(offset) == value.size());
    return {static_cast<std::uint32_t>(offset)};
  }
  std::string_view view(text_ref ref) const {
    if ((ref.bits & kMade) == 0) return {adopted_.data() + ref.bits, value_length(ref.bits)};
    return view_made(ref);
  }
  // The text of `ref` where `next` is the value that follows it on its line of the adopted text, as values
  // split from one line are (fact_base::add_split_line): it ends at the "," before `next`, without a search.
  std::string_view view_before(text_ref ref, text_ref next) const {
    assert(is_adopted(ref) && is_adopted(next) && next.bits > ref.bits &&
           value_length(ref.bits) == next.bits - 1 - ref.bits);
    return {adopted_.data() + ref.bits, next.bits - 1 - ref.bits};
  }
  // Whether every offset into the adopted text can be a reference to it (see `at_offset`).
  bool refers_to_every_offset() const { return adopted_.size() < kMade; }
  // keep_value for the value that the fact section's rule splits at `offset` of the adopted text, where
  // refers_to_every_offset().
  text_ref at_offset(std::size_t offset) const {
    assert(offset < adopted_.size() && refers_to_every_offset());
    return {static_cast<std::uint32_t>(offset)};
  }
  // Whether `ref` refers into the adopted text.
  bool is_adopted(text_ref ref) const { return (ref.bits & kMade) == 0; }
  // The part of `ref` from `position` on.
  text_ref suffix(text_ref ref, std::size_t position) { return keep(view(ref).substr(position)); }
  // Asks the processor to fetch the first bytes of `ref`'s text, which a reader in fact order would
  // otherwise wait for where facts refer to texts all over the input.
  void prefetch(text_ref ref) const {
    if ((ref.bits & kMade) == 0) __builtin_prefetch(adopted_.data() + ref.bits);
  }

 private:
  static constexpr std::uint32_t kMade = std::uint32_t{1} << 31;   // not an offset into the adopted text
  static constexpr std::uint32_t kListed = std::uint32_t{1} << 30;  // with kMade: an index into listed_
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  // The length of the value that begins at `offset` of the adopted text, as the fact section splits lines:
  // nothing at a line end; else up to the line end when it begins with ",", or up to the next "," or line
  // end.
  std::size_t value_length(std::size_t offset) const {
    const char* begin = adopted_.data() + offset;
    const char* end = adopted_.data() + adopted_.size();
    if (begin == end || *begin == '\n' || *begin == '\r') return 0;
    const bool to_line_end = *begin == ',';
    const char* at = begin + 1;
    // Eight bytes at a time, looking for any byte below "-" (LF, CR and "," are; letters and digits are not);
    // the lowest byte that the test marks is exactly the first such byte, which is then looked at.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const auto ends_here = [to_line_end](char c) { return c == '\n' || c == '\r' || (c == ',' && !to_line_end); };
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      const std::uint64_t low = (word - kOnes * '-') & ~word & kHighs;
      if (low == 0) {
        at += 8;
        continue;
      }
      at += std::countr_zero(low) / 8;
      if (ends_here(*at)) return static_cast<std::size_t>(at - begin);
      ++at;
    }
    while (at != end && !ends_here(*at)) ++at;
    return static_cast<std::size_t>(at - begin);
  }
  text_ref copy(std::string_view text);
  text_ref list(std::string_view text);
  std::string_view view_made(text_ref ref) const;

  std::string adopted_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = kChunkSize;
  std::vector<std::string_view> listed_;                   // views into adopted_, chunks_ or long_texts_
  std::vector<std::unique_ptr<std::string>> long_texts_;  // texts too long for a chunk
};

// A column of items that grows in blocks which never move: growing copies nothing, so every item is written
// once and memory is touched only where items stand. Block 0 holds 2^kFirstShift items, block b >= 1 holds
// 2^(kFirstShift + b - 1), so that a position finds its block by a shift. Items are not initialised:
// `T` must be trivially copyable, and an item is read only after it has been written.
template <typename T>
class block_column {
 public:
  block_column() = default;
  block_column(const block_column&) = delete;
  block_column& operator=(const block_column&) = delete;

  std::size_t size() const { return size_; }
  const T& operator[](std::size_t position) const { return *locate(position); }
  const T* locate(std::size_t position) const {
    const std::size_t block = block_of(position);
    return blocks_[block].get() + (position - (block == 0 ? 0 : std::size_t{1} << (kFirstShift + block - 1)));
  }
  T* locate(std::size_t position) { return const_cast<T*>(std::as_const(*this).locate(position)); }
  std::size_t block_of(std::size_t position) const {
    return static_cast<std::size_t>(std::bit_width(position >> kFirstShift));
  }
  // How many items fit in the current block after the last.
  std::size_t room_in_block() const { return capacity_ - size_; }

  void push_back(const T& item) {
    if (size_ == capacity_) add_block();
    *next_++ = item;
    ++size_;
  }
  // Appends `items` within one block, skipping the rest of the current block where they do not fit there;
  // returns the position of the first. Skipped positions are never read.
  std::size_t append_together(std::span<const T> items) {
    while (size_ + items.size() > capacity_) {
      size_ = capacity_;
      add_block();
    }
    const std::size_t at = size_;
    if (items.size_bytes() <= 16) {
      for (const T& item : items) *next_++ = item;
    } else {
      std::memcpy(next_, items.data(), items.size_bytes());
      next_ += items.size();
    }
    size_ += items.size();
    return at;
  }
  // Room for `count` items after the last, which must fit in the current block (count <= room_in_block()),
  // counted as appended: the caller writes every one of them before any is read.
  T* append_in_block(std::size_t count) {
    assert(count <= room_in_block());
    T* at = next_;
    next_ += count;
    size_ += count;
    return at;
  }
  // Forgets every item; the first block stays for reuse.
  void clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    capacity_ = blocks_.empty() ? 0 : std::size_t{1} << kFirstShift;
    next_ = blocks_.empty() ? nullptr : blocks_[0].get();
    size_ = 0;
  }

 private:
  struct release {
    void operator()(T* items) const { ::operator delete(items); }
  };
  static T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
  void add_block() {
    // Block b holds as many items as blocks 0 .. b - 1 together; the first block sets the unit.
    const std::size_t count = blocks_.empty() ? std::size_t{1} << kFirstShift : capacity_;
    blocks_.emplace_back(allocate(count));
    next_ = blocks_.back().get();
    capacity_ += count;
  }

  std::vector<std::unique_ptr<T[], release>> blocks_;
  static constexpr std::size_t kFirstShift = 10;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  T* next_ = nullptr;  // where the item at size_ goes, while size_ < capacity_
};

// The fact base: facts in order, each a relation name (an id of `interned()`) and its values (references into
// `values()`). Facts are never changed once added; an index by relation name lists each name's facts in order.
// Stored as columns: the values of all facts one after another, and runs of facts that share a name and a
// number of values and whose values stand together, so that a fact's place follows from its run.
class fact_base {
 public:
  fact_base() = default;
  fact_base(const fact_base&) = delete;
  fact_base& operator=(const fact_base&) = delete;

  // The run's interned texts: relation names, and also the variables, comparison texts and binding
  // prefixes that the engine compares by id. The join interns more of them as it splits values at "=".
  text_pool& interned() { return interned_; }
  const text_pool& interned() const { return interned_; }
  text_store& values() { return values_store_; }
  const text_store& values() const { return values_store_; }
  std::string_view text(text_ref value) const { return values_store_.view(value); }
  // The text of value `k` of a fact whose values are `fact_values`, in a run marked `split_lines` or not (see
  // value_run): a split line's value but the last ends where the next one begins, found without a search.
  std::string_view text_of(std::span<const text_ref> fact_values, std::size_t k, bool split_lines) const {
    if (split_lines && k + 1 < fact_values.size()) return values_store_.view_before(fact_values[k], fact_values[k + 1]);
    return text(fact_values[k]);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The most facts that a fact base holds: 2^32 - 1, what its 32-bit positions count; adding one more fails
  // with std::length_error. A test seam lowers the limit for every fact base of the process (0 restores it):
  // a harness that runs the whole program on arbitrary input bounds its work so, since a few hundred bytes of
  // rules can rightly derive millions of facts. Past a lowered limit, adding a fact fails as a full memory
  // does, with std::bad_alloc, and fact_limit_reached() tells that it did.
  static void set_fact_limit_for_tests(std::size_t limit);
  static bool fact_limit_reached() { return fact_limit_reached_; }
  std::uint32_t nev(std::size_t fact) const { return run_of(fact).nev; }
  std::span<const text_ref> valtozok(std::size_t fact) const {
    const shape_run& r = run_of(fact);
    return {values_.locate(r.values + (fact - r.begin) * r.arity), r.arity};
  }

  void add(std::uint32_t nev, std::span<const text_ref> valtozok) { add_of_kind(nev, valtozok, 0); }
  // add() for a fact whose values are, in order, the values that the fact section split from one line of
  // the adopted text, each kept there (text_store::keep_value): a reader may then take each value's end but
  // the last from where the next one begins (text_store::view_before).
  void add_split_line(std::uint32_t nev, std::span<const text_ref> valtozok) {
    add_of_kind(nev, valtozok, kSplitLine);
  }
  // Adds `count` facts named `nev` with `arity` values each, as add() one by one would: `fill(f, values)`
  // writes the values of the f-th of them into `values`. Facts that fit in the current block are written
  // there at once.
  template <typename Fill>
  void add_many(std::uint32_t nev, std::size_t arity, std::size_t count, Fill fill) {
    std::vector<text_ref> one;
    for (std::size_t f = 0; f < count;) {
      const std::size_t fit = !continues_last_run(nev, arity, 0) || arity == 0 ? 0
                              : std::min({count - f, values_.room_in_block() / arity,
                                          fact_limit_ - std::min(size_, fact_limit_)});
      if (fit == 0) {
        one.resize(arity);
        fill(f, one.data());
        add(nev, one);
        ++f;
        continue;
      }
      text_ref* at = values_.append_in_block(fit * arity);
      for (std::size_t k = 0; k < fit; ++k, at += arity) fill(f + k, at);
      size_ += fit;
      last_run_->end = static_cast<std::uint32_t>(size_);
      f += fit;
    }
  }
  // Adds `count` facts named `nev` with the values of the facts `from` to `from + count - 1`, which stand in
  // one value run (see value_run_of): as facts never change, the new ones share those values instead of a
  // copy of them.
  void add_copies(std::uint32_t nev, std::size_t from, std::size_t count);
  // Facts that stand next to each other: positions `begin` to `end` - 1.
  struct run {
    std::uint32_t begin, end;
  };
  // The facts named `nev` as runs in fact-base order. Facts come in blocks and per rule, so runs are few.
  std::span<const run> facts_named(std::uint32_t nev) const;
  // Facts `begin` to `end` - 1, which share the name `nev` and have `arity` values each: the values of fact f
  // are the `arity` references from `values + (f - begin) * arity` on. With `split_lines`, each fact's values
  // are those split from one line (see add_split_line).
  struct value_run {
    std::uint32_t begin, end, nev;
    std::size_t arity;
    const text_ref* values;
    bool split_lines;
  };
  // The value run that holds `fact` (below size()), for readers that walk many facts in order.
  value_run value_run_of(std::size_t fact) const {
    const shape_run& r = run_of(fact);
    const auto next = static_cast<std::size_t>(&r - shapes_.data()) + 1;
    const auto end = next < shapes_.size() ? shapes_[next].begin : static_cast<std::uint32_t>(size_);
    return {r.begin, end, r.nev, r.arity, r.arity == 0 ? nullptr : values_.locate(r.values),
            (r.kind & kSplitLine) != 0};
  }
  // Removes every fact; the texts stay.
  void clear();

  // The facts from position `from` up to `to`, as stretches of one name and one number of values whose
  // values stand together: visit(nev, arity, first fact, fact count, values, split_lines) for each, in fact
  // order, where `values` holds the stretch's values fact after fact and `split_lines` is the run's (see
  // value_run). Readers in fact order save a lookup per fact.
  template <typename Visit>
  void for_each_stretch(std::size_t from, std::size_t to, Visit visit) const {
    for (std::size_t fact = from; fact < to;) {
      const value_run r = value_run_of(fact);
      const std::size_t end = std::min<std::size_t>(to, r.end);
      const std::size_t count = end - fact;
      visit(r.nev, r.arity, fact, count,
            std::span<const text_ref>(r.arity == 0 ? nullptr : r.values + (fact - r.begin) * r.arity, count * r.arity),
            r.split_lines);
      fact = end;
    }
  }

 private:
  // What a run's kind says: its values are those of earlier facts, so nothing is appended to it; its facts'
  // values are split lines (add_split_line). Only facts of the same kind are appended to a run.
  static constexpr std::uint8_t kShared = 1, kSplitLine = 2;
  // Facts from `begin` to the next run's begin, named `nev`, with `arity` values each, the first fact's
  // values at position `values` of values_ and the others right after.
  struct shape_run {
    std::uint32_t begin;
    std::uint32_t nev;
    std::size_t arity;
    std::size_t values;
    std::uint8_t kind;
  };
  // Whether a fact named `nev` with `arity` values of `kind` may be appended to the last run.
  bool continues_last_run(std::uint32_t nev, std::size_t arity, std::uint8_t kind) const {
    return !shapes_.empty() && shapes_.back().nev == nev && shapes_.back().arity == arity && shapes_.back().kind == kind;
  }
  void add_of_kind(std::uint32_t nev, std::span<const text_ref> valtozok, std::uint8_t kind) {
    if (continues_last_run(nev, valtozok.size(), kind) && valtozok.size() <= values_.room_in_block() &&
        size_ < fact_limit_) {
      // Facts have few values: copied one by one, in line, where a call would cost more than the copy.
      text_ref* at = values_.append_in_block(valtozok.size());
      for (const text_ref value : valtozok) *at++ = value;
      last_run_->end = static_cast<std::uint32_t>(size_ + 1);
      ++size_;
    } else {
      add_shape(nev, valtozok, kind);
    }
  }
  const shape_run& run_of(std::size_t fact) const {
    // Most reads are of the latest run (the facts a rule derives) or of few runs: search only when needed.
    if (fact >= shapes_.back().begin) return shapes_.back();
    const shape_run& found = shapes_[found_];  // the run found last, where reads in fact order stay
    if (fact >= found.begin && fact < shapes_[found_ + 1].begin) return found;
    return find_run(fact);
  }
  const shape_run& find_run(std::size_t fact) const;
  // Fails the addition of a fact past the limit (see set_fact_limit_for_tests).
  [[noreturn]] static void fail_past_fact_limit();
  // Adds a fact that begins a new run.
  void add_shape(std::uint32_t nev, std::span<const text_ref> valtozok, std::uint8_t kind);
  // Begins a run at the next fact and lists it under its name.
  void begin_shape(std::uint32_t nev, std::size_t arity, std::size_t values, std::uint8_t kind);

  static constexpr std::size_t kMostFacts = 0xFFFFFFFFu;
  static inline std::size_t fact_limit_ = kMostFacts;
  static inline bool fact_limit_reached_ = false;

  text_pool interned_;
  text_store values_store_;
  std::size_t size_ = 0;
  std::vector<shape_run> shapes_;
  mutable std::size_t found_ = 0;  // the run that find_run found last, when it is not the last run
  block_column<text_ref> values_;
  std::unordered_map<std::uint32_t, std::vector<run>> by_name_;
  run* last_run_ = nullptr;  // the run of the last fact added, in by_name_
};

// "nev(t1,t2)": how an atom, a fact or a result header is written, each item of `items` given as text by
// `text_of`. The one place that spells an atom out.
template <typename Items, typename TextOf>
std::string format_atom(std::string_view nev, const Items& items, TextOf text_of) {
  std::string text(nev);
  text += '(';
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ',';
    first = false;
    text += text_of(item);
  }
  text += ')';
  return text;
}
inline std::string format_atom(const Predikatumszimbolum_tipus& symbol) {
  return format_atom(symbol.nev, symbol.valtozok, [](const std::string& text) -> const std::string& { return text; });
}

// A fact as "name(v1,v2)", for messages and tests.
std::string describe_fact(const fact_base& facts, std::size_t fact);
