// A column of trivially copyable items in blocks that never move.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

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
