/*
 * Packs texts into the last block and names each by block number and offset; blocks are shared, so
 * a hold can outlive the store's own use.
 */
#include "dos/text_store.h"

#include <algorithm>
#include <cstring>
#include <new>

uint32_t TextStore::Add(std::string_view text) {
  text = text.substr(0, kMaxBlock);
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
    // The 12 bits above the offset can number 4096 blocks.
    if (blocks_.size() >= (size_t{1} << (32 - kOffsetBits))) throw std::bad_alloc();
    // Small directories take small blocks; a big one soon takes whole MiBs.
    size_t size = blocks_.empty() ? 256 : std::min(kMaxBlock, blocks_.back().size * 2);
    // A first text of 300 bytes gets a block of 300, not 256.
    size = std::max(size, text.size());
    blocks_.push_back(Block{std::shared_ptr<char[]>(new char[size]), size, 0});
  }
  Block& block = blocks_.back();
  // Offset 5 in the third block gives (2 << 20) | 5 = 2097157.
  const uint32_t position =
      static_cast<uint32_t>(((blocks_.size() - 1) << kOffsetBits) | block.used);
  if (!text.empty()) std::memcpy(block.data.get() + block.used, text.data(), text.size());
  block.used += text.size();
  return position;
}

void TextStore::DropFrom(uint32_t position) {
  if (blocks_.empty() || (position >> kOffsetBits) != blocks_.size() - 1) return;
  if (blocks_.back().data.use_count() > 1) return;  // held: its bytes stay as they are
  blocks_.back().used = position & (kMaxBlock - 1);
}

TextStore::Hold TextStore::HoldTexts() const {
  Hold hold;
  hold.reserve(blocks_.size());
  // Each copied pointer raises the use count that DropFrom checks.
  for (const Block& block : blocks_) hold.push_back(block.data);
  return hold;
}
