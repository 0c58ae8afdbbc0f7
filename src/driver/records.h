// The records and lists that every phase of a run shares: symbols, rules and the fact base.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
  struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::int32_t capacity_;
  std::vector<Predikatumszimbolum_tipus> symbols_;
  std::unordered_map<std::string, std::int32_t, name_hash, std::equal_to<>> first_by_name_;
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

// Where a value's text is kept: a range of the fact base's text store. Eight bytes, so that millions of
// values cost little; equal texts may have different references.
struct text_ref {
  std::uint64_t bits = 0;
};

// Value texts: the input's decoded text, adopted whole so that values read from it are kept without a copy,
// and texts made later, kept in chunks that never move. Views returned by `view` stay valid as long as the
// store lives.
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
  std::string_view view(text_ref ref) const {
    const std::uint64_t length = ref.bits & kLongLength;
    const std::uint64_t offset = ref.bits >> kLengthBits;
    if (offset < adopted_.size() && length != kLongLength) {
      return {adopted_.data() + offset, static_cast<std::size_t>(length)};
    }
    return view_made(ref);
  }
  // The part of `ref` from `position` on.
  text_ref suffix(text_ref ref, std::size_t position);

 private:
  static constexpr std::uint64_t kLengthBits = 24;
  static constexpr std::uint64_t kLongLength = (std::uint64_t{1} << kLengthBits) - 1;
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  text_ref copy(std::string_view text);
  std::string_view view_made(text_ref ref) const;

  std::string adopted_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = kChunkSize;
  std::vector<std::unique_ptr<std::string>> long_texts_;  // texts too long for a reference's length field
};

// The fact base: facts in order, each a relation name (an id of `names()`) and its values (references into
// `values()`). Facts are never changed once added; an index by relation name lists each name's facts in order.
class fact_base {
 public:
  fact_base() = default;
  fact_base(const fact_base&) = delete;
  fact_base& operator=(const fact_base&) = delete;

  text_pool& names() { return names_pool_; }
  const text_pool& names() const { return names_pool_; }
  text_store& values() { return values_store_; }
  const text_store& values() const { return values_store_; }
  std::string_view text(text_ref value) const { return values_store_.view(value); }

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  std::uint32_t nev(std::size_t fact) const { return names_[fact]; }
  std::span<const text_ref> valtozok(std::size_t fact) const {
    return {values_.data() + starts_[fact], values_.data() + starts_[fact + 1]};
  }

  void add(std::uint32_t nev, std::span<const text_ref> valtozok);
  // Makes room for `facts` more facts with `values` values in all.
  void reserve(std::size_t facts, std::size_t values);
  // Facts that stand next to each other: positions `begin` to `end` - 1.
  struct run {
    std::uint32_t begin, end;
  };
  // The facts named `nev` as runs in fact-base order. Facts come in blocks and per rule, so runs are few.
  std::span<const run> facts_named(std::uint32_t nev) const;
  // Removes every fact; the texts stay.
  void clear();

 private:
  text_pool names_pool_;
  text_store values_store_;
  std::vector<std::uint32_t> names_;
  std::vector<std::uint32_t> starts_{0};  // facts.size() + 1 positions in values_
  std::vector<text_ref> values_;
  std::unordered_map<std::uint32_t, std::vector<run>> by_name_;
  std::uint32_t last_name_ = 0xFFFFFFFF;  // the name of the last fact added, whose run it extended
  run* last_run_ = nullptr;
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
