// The texts of values: kept in four bytes each, most of them where they stand in the input.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/facts/fact_line.h"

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
// More texts in that list than its references can tell apart (2^30) is a limit of the program, not of
// memory: past it a text is refused (see `refused`).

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

  // A reference to `text`: to the adopted text itself when `text` lies within it, else to a copy. Where the
  // list of texts is full, the text is refused: the reference reads another kept text in its place.
  text_ref keep(std::string_view text);
  // Whether some text was refused. The store's owner checks before a text it kept is read for a result.
  bool refused() const { return refused_; }
  // `keep` for a value that the fact section's rule split from a line of the adopted text, which needs no
  // check of where it ends.
  text_ref keep_value(std::string_view value) {
    const auto offset = static_cast<std::size_t>(value.data() - adopted_.data());
    if (value.empty() || offset >= kMade) return keep(value);
    assert(value_length(offset) == value.size());
    return {static_cast<std::uint32_t>(offset)};
  }
  RULEVAL_ALWAYS_INLINE std::string_view view(text_ref ref) const {
    if ((ref.bits & kMade) == 0) return {adopted_.data() + ref.bits, value_length(ref.bits)};
    return view_made(ref);
  }
  // The text of `ref` where `next` is the value that follows it on its line of the adopted text, as values
  // split from one line are (fact_base::add_line): it ends at the "," before `next`, without a search.
  RULEVAL_ALWAYS_INLINE std::string_view view_before(text_ref ref, text_ref next) const {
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

  // The length of the value that begins at `offset` of the adopted text, as the fact section splits lines.
  RULEVAL_ALWAYS_INLINE std::size_t value_length(std::size_t offset) const {
    return fact_line::value_length(adopted_.data() + offset, adopted_.data() + adopted_.size());
  }
  text_ref copy(std::string_view text);
  text_ref list(std::string_view text);
  std::string_view view_made(text_ref ref) const;

  std::string adopted_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = kChunkSize;
  std::vector<std::string_view> listed_;                   // views into adopted_, chunks_ or long_texts_
  std::vector<std::unique_ptr<std::string>> long_texts_;  // texts too long for a chunk
  bool refused_ = false;
};
