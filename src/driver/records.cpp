/*
 * Implements the tables of records.h. The text pool is an open-addressing hash table over texts
 * copied into 1 MiB chunks; the text store turns a text into a four-byte reference that is an
 * offset into the adopted input, an offset into its own length-prefixed chunks, or an index into a
 * list of views; the fact base keeps facts as runs of one name and arity over a block column of
 * those references, indexed per name.
 */
#include "driver/records.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

std::int32_t symbol_table::append(Predikatumszimbolum_tipus symbol) {
  if (symbols_.size() >= static_cast<std::size_t>(capacity_)) return -1;
  const auto index = static_cast<std::int32_t>(symbols_.size());
  // try_emplace leaves an existing entry alone, so a name's lookup keeps the index of its first
  // symbol when later symbols repeat the name.
  first_by_name_.try_emplace(symbol.nev, index);
  symbols_.push_back(std::move(symbol));
  return index;
}

std::int32_t symbol_table::first_named(std::string_view nev) const {
  const auto found = first_by_name_.find(nev);
  return found == first_by_name_.end() ? -1 : found->second;
}

namespace {

constexpr std::size_t kChunkSize = 1 << 20;

}  // namespace

// The slot count starts at a power of two and only doubles, which the masks of find and intern
// need.
text_pool::text_pool() : slots_(1024, 0) {}

const char* text_pool::store(std::string_view text) {
  if (text.size() > chunk_left_) {
    // Long texts get a chunk of their own so that the current chunk's rest is not wasted.
    if (text.size() >= kChunkSize / 4) {
      // A text of at least a quarter chunk (256 KiB) gets an exact-size chunk of its own; a
      // shorter text that does not fit abandons the current chunk's rest.
      chunks_.push_back(std::unique_ptr<char[]>(new char[text.size()]));
      std::memcpy(chunks_.back().get(), text.data(), text.size());
      return chunks_.back().get();
    }
    chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkSize]));
    chunk_next_ = chunks_.back().get();
    chunk_left_ = kChunkSize;
  }
  char* at = chunk_next_;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  chunk_next_ += text.size();
  chunk_left_ -= text.size();
  return at;
}

void text_pool::grow_slots() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < texts_.size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    // Reinserted by the stored hash with the same linear probing; slots hold id + 1 so that 0
    // marks a free slot.
    slots[at] = id + 1;
  }
  slots_.swap(slots);
}

std::optional<std::uint32_t> text_pool::find(std::string_view text) const {
  const std::uint32_t hash = keyed_hash32(text);
  const std::size_t mask = slots_.size() - 1;
  // The probe stops at the first free slot; intern keeps the table at most half full, so one
  // always exists.
  for (std::size_t at = hash & mask; const std::uint32_t slot = slots_[at]; at = (at + 1) & mask) {
    const std::uint32_t id = slot - 1;
    if (hashes_[id] == hash && texts_[id] == text) return id;
  }
  return std::nullopt;
}

std::uint32_t text_pool::intern(std::string_view text) {
  const std::uint32_t hash = keyed_hash32(text);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (const std::uint32_t slot = slots_[at]) {
    const std::uint32_t id = slot - 1;
    if (hashes_[id] == hash && texts_[id] == text) return id;
    at = (at + 1) & mask;
  }
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(store(text), text.size());
  hashes_.push_back(hash);
  slots_[at] = id + 1;
  // Doubling once more than half the slots are used keeps probes short: the 513th text grows 1024
  // slots to 2048.
  if (texts_.size() * 2 > slots_.size()) grow_slots();
  return id;
}

text_ref text_store::keep(std::string_view text) {
  // Addresses compared as integers: `text` may lie in another object, where pointer order is unspecified.
  const auto begin = reinterpret_cast<std::uintptr_t>(adopted_.data());
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  // The text must lie wholly inside the adopted text; its end is then checked against the fact
  // section's split rule, since only such texts can be referred to by offset alone.
  if (!text.empty() && at >= begin && at - begin <= adopted_.size() && text.size() <= adopted_.size() - (at - begin)) {
    const auto offset = static_cast<std::size_t>(at - begin);
    if (offset < kMade && value_length(offset) == text.size()) return {static_cast<std::uint32_t>(offset)};
    if (offset >= kMade) return list(text);  // beyond what an offset can address: a view, no copy
  }
  return copy(text);
}

text_ref text_store::copy(std::string_view text) {
  if (text.size() >= kChunkSize / 4) {
    long_texts_.push_back(std::make_unique<std::string>(text));
    return list(*long_texts_.back());
  }
  // Lengths are stored low seven bits first, the high bit marking that more follow: 300 is stored
  // as 0xAC 0x02.
  constexpr std::size_t kLengthBytes = 3;  // a varint of a length below kChunkSize / 4
  if (chunk_used_ + kLengthBytes + text.size() > kChunkSize) {
    chunks_.push_back(unfilled_bytes(kChunkSize));
    chunk_used_ = 0;
  }
  char* at = chunks_.back().get() + chunk_used_;
  // The offset counts across chunks, chunk index times 1 MiB plus the place within it, which
  // view_made splits apart again.
  const std::size_t offset = (chunks_.size() - 1) * kChunkSize + chunk_used_;
  auto length = static_cast<std::uint32_t>(text.size());
  char* stored = at;
  while (length >= 0x80) {
    *stored++ = static_cast<char>(length | 0x80);
    length >>= 7;
  }
  *stored++ = static_cast<char>(length);
  if (!text.empty()) std::memcpy(stored, text.data(), text.size());
  chunk_used_ += static_cast<std::size_t>(stored - at) + text.size();
  if (offset >= kListed) return list({stored, text.size()});  // past what a chunk offset can address
  return {kMade | static_cast<std::uint32_t>(offset)};
}

text_ref text_store::list(std::string_view text) {
  // Past 2^30 listed texts, too_many_texts, a std::length_error, is thrown.
  if (listed_.size() >= kListed) throw too_many_texts("more texts than the fact base can count");
  listed_.push_back(text);
  return {kMade | kListed | static_cast<std::uint32_t>(listed_.size() - 1)};
}

std::string_view text_store::view_made(text_ref ref) const {
  // Listed references carry an index below 2^30; the others carry the chunk offset of the stored
  // length, which the text follows.
  if ((ref.bits & kListed) != 0) return listed_[ref.bits & (kListed - 1)];
  const std::size_t offset = ref.bits & (kListed - 1);
  const char* at = chunks_[offset / kChunkSize].get() + offset % kChunkSize;
  std::uint32_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    length |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return {at, length};
}

const fact_base::shape_run& fact_base::find_run(std::size_t fact) const {
  // The last run that begins at or before `fact` holds it; the first run begins at 0, so that run
  // exists while facts do.
  const auto after = std::upper_bound(shapes_.begin(), shapes_.end(), fact,
                                      [](std::size_t position, const shape_run& r) { return position < r.begin; });
  found_ = static_cast<std::size_t>(std::prev(after) - shapes_.begin());
  return *std::prev(after);
}

void fact_base::set_fact_limit_for_tests(std::size_t limit) {
  // A limit of 0 or above the real one restores 2^32 - 1; either way the flag is cleared.
  fact_limit_ = limit == 0 ? kMostFacts : std::min(limit, kMostFacts);
  fact_limit_reached_ = false;
}

void fact_base::fail_past_fact_limit() {
  if (fact_limit_ < kMostFacts) {
    fact_limit_reached_ = true;
    // Under a lowered limit, bad_alloc ends the run as out of memory, and the flag lets a test
    // tell this from real exhaustion.
    throw std::bad_alloc();
  }
  // More facts than 32-bit positions can count: a limit of the program, not of memory.
  throw std::length_error("more facts than the fact base can count");
}

void fact_base::add_shape(std::uint32_t nev, std::span<const text_ref> valtozok, std::uint8_t kind) {
  if (size_ >= fact_limit_) fail_past_fact_limit();
  // A run's values stand together in one block: a fact that does not fit in the current block begins a run
  // in the next one.
  const std::size_t at = values_.append_together(valtozok);
  if (values_.size() > 0xFFFFFFFFu) throw std::length_error("more values than the fact base can count");
  begin_shape(nev, valtozok.size(), at, kind);
  ++size_;
  last_run_->end = static_cast<std::uint32_t>(size_);
}

void fact_base::add_copies(std::uint32_t nev, std::size_t from, std::size_t count) {
  if (count == 0) return;
  if (size_ >= fact_limit_ || count > fact_limit_ - size_) fail_past_fact_limit();
  const shape_run source = run_of(from);
  assert(from + count <= value_run_of(from).end);
  // The new run points at the source facts' values: for a source run beginning at fact 10 with two
  // values each from position 100, from = 12 gives position 104. Its kShared kind keeps add from
  // appending to it.
  begin_shape(nev, source.arity, source.values + (from - source.begin) * source.arity,
              static_cast<std::uint8_t>(kShared | (source.kind & kSplitLine)));
  size_ += count;
  last_run_->end = static_cast<std::uint32_t>(size_);
}

void fact_base::begin_shape(std::uint32_t nev, std::size_t arity, std::size_t values, std::uint8_t kind) {
  const auto position = static_cast<std::uint32_t>(size_);
  // Consecutive runs of one name share one entry in by_name_, whose end the callers move forward;
  // a different name starts a new entry.
  const bool same_name = !shapes_.empty() && shapes_.back().nev == nev;
  shapes_.push_back({position, nev, arity, values, kind});
  if (!same_name) {
    std::vector<run>& runs = by_name_[nev];
    runs.push_back({position, position});
    // last_run_ stays valid: unordered_map never moves its elements, and this name's vector grows
    // only here, where last_run_ is set again.
    last_run_ = &runs.back();
  }
}

std::span<const fact_base::run> fact_base::facts_named(std::uint32_t nev) const {
  const auto found = by_name_.find(nev);
  if (found == by_name_.end()) return {};
  return found->second;
}

void fact_base::clear() {
  size_ = 0;
  found_ = 0;
  shapes_.clear();
  values_.clear();
  by_name_.clear();
  // Interned and value texts stay, so ids and references taken before remain readable.
  last_run_ = nullptr;
}

std::string describe_fact(const fact_base& facts, std::size_t fact) {
  return format_atom(facts.interned().text(facts.nev(fact)), facts.valtozok(fact),
                     [&](text_ref value) { return facts.text(value); });
}
