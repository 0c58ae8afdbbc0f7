// Interned texts: relation names, and the variables and texts that the engine compares by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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
