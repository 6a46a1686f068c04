#ifndef QUILLDEX_DOS_TEXT_STORE_H_
#define QUILLDEX_DOS_TEXT_STORE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

/// Texts kept one after another in blocks (growing to 1 MiB each), each found again by the
/// position Add gave it: a store that grows never copies what it holds, nor holds twice the
/// room it needs. Up to 4 GiB.
class TextStore {
 public:
  /// The largest text Add takes, and the largest block.
  static constexpr size_t kMaxBlock = size_t{1} << 20;

  /// Keeps `text` (cut to kMaxBlock bytes) and gives its position; throws std::bad_alloc
  /// when the store is full.
  uint32_t Add(std::string_view text);

  /// Writes `text` over bytes that one Add kept at `position` on, while no hold keeps them.
  void Write(uint32_t position, std::string_view text) {
    std::memcpy(blocks_[position >> kOffsetBits].data.get() + (position & (kMaxBlock - 1)),
                text.data(), text.size());
  }

  /// The `size` bytes kept at `position`.
  std::string_view At(uint32_t position, size_t size) const {
    return std::string_view(blocks_[position >> kOffsetBits].data.get() +
                                (position & (kMaxBlock - 1)),
                            size);
  }

  /// Forgets the texts from `position` (a position Add gave) on, when all of them lie in
  /// the last block and no hold keeps that block.
  void DropFrom(uint32_t position);

  /// What keeps the texts held so far as they are: while it lives, every view that At gave
  /// stays valid and its bytes never change, whatever the store does (it may be cleared,
  /// or grow, from another thread too), so that readers on other threads need no copy.
  using Hold = std::vector<std::shared_ptr<const char[]>>;
  Hold HoldTexts() const;

  /// Frees everything.
  void Clear() {
    std::vector<Block>().swap(blocks_);
  }

 private:
  static constexpr unsigned kOffsetBits = 20;
  struct Block {
    std::shared_ptr<char[]> data;
    size_t size = 0;
    size_t used = 0;
  };
  std::vector<Block> blocks_;
};

#endif  // QUILLDEX_DOS_TEXT_STORE_H_
