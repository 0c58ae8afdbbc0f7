/*
 * Interns texts in an open-addressing hash table with linear probing, where slots hold id + 1 so
 * that 0 marks a free slot, and each id's text and hash stand in parallel vectors. Text bytes are
 * copied into 1 MiB chunks that never move, so returned views stay valid. The table doubles once
 * it is more than half full, so probes stay short and a free slot always ends a search.
 */
#include "driver/facts/text_pool.h"

#include <cstring>

#include "bytes/keyed_hash.h"

namespace {

constexpr std::size_t kChunkSize = 1 << 20;

}  // namespace

// 1024 is a power of two, so hash & (size - 1) picks a slot, and doubling keeps it one.
text_pool::text_pool() : slots_(1024, 0) {}

const char* text_pool::store(std::string_view text) {
  if (text.size() > chunk_left_) {
    // Long texts get a chunk of their own so that the current chunk's rest is not wasted.
    if (text.size() >= kChunkSize / 4) {
      // The current chunk's rest stays in use: chunk_next_ still points into it for later short
      // texts.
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
  // Rehashes from the stored hashes, reinserting ids in order, without reading any text.
  for (std::uint32_t id = 0; id < texts_.size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = id + 1;
  }
  slots_.swap(slots);
}

std::optional<std::uint32_t> text_pool::find(std::string_view text) const {
  const std::uint32_t hash = keyed_hash32(text);
  const std::size_t mask = slots_.size() - 1;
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
  // On a miss the probe stops at a free slot, and `at` is then where the new id goes.
  while (const std::uint32_t slot = slots_[at]) {
    const std::uint32_t id = slot - 1;
    if (hashes_[id] == hash && texts_[id] == text) return id;
    at = (at + 1) & mask;
  }
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(store(text), text.size());
  hashes_.push_back(hash);
  slots_[at] = id + 1;
  if (texts_.size() * 2 > slots_.size()) grow_slots();
  return id;
}
