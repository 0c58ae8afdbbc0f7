#include "driver/facts/value_texts.h"

#include <cassert>
#include <cstring>

#include "bytes/bytes.h"

text_ref text_store::keep(std::string_view text) {
  // Addresses compared as integers: `text` may lie in another object, where pointer order is unspecified.
  const auto begin = reinterpret_cast<std::uintptr_t>(adopted_.data());
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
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
  constexpr std::size_t kLengthBytes = 3;  // the code of a length below kChunkSize / 4
  if (chunk_used_ + kLengthBytes + text.size() > kChunkSize) {
    chunks_.push_back(unfilled_bytes(kChunkSize));
    chunk_used_ = 0;
  }
  char* at = chunks_.back().get() + chunk_used_;
  const std::size_t offset = (chunks_.size() - 1) * kChunkSize + chunk_used_;
  char* stored = put_varint32(at, static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(stored, text.data(), text.size());
  chunk_used_ += static_cast<std::size_t>(stored - at) + text.size();
  if (offset >= kListed) return list({stored, text.size()});  // past what a chunk offset can address
  return {kMade | static_cast<std::uint32_t>(offset)};
}

text_ref text_store::list(std::string_view text) {
  if (listed_.size() >= kListed) {
    // The last text listed stands in: a reference that reads valid bytes, for a result never shown.
    refused_ = true;
    return {kMade | kListed | (kListed - 1)};
  }
  listed_.push_back(text);
  return {kMade | kListed | static_cast<std::uint32_t>(listed_.size() - 1)};
}

std::string_view text_store::view_made(text_ref ref) const {
  if ((ref.bits & kListed) != 0) return listed_[ref.bits & (kListed - 1)];
  const std::size_t offset = ref.bits & (kListed - 1);
  const char* chunk = chunks_[offset / kChunkSize].get();
  std::string_view rest(chunk + offset % kChunkSize, kChunkSize - offset % kChunkSize);
  std::uint32_t length = 0;
  [[maybe_unused]] const bool coded = get_varint32(rest, length);
  assert(coded && length <= rest.size());
  return {rest.data(), length};
}
