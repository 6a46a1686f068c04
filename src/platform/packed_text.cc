#include "platform/packed_text.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

/// A tail shorter than this stays as it is when packed: deflating it saves too little.
constexpr size_t kPackedFrom = 256;
/// A tail that grows to this size is deflated into a piece.
constexpr size_t kPieceSize = 64 * 1024;

}  // namespace

void PackedText::Append(const std::string& text) {
  tail_ += text;
  if (tail_.size() >= kPieceSize) Pack();
}

void PackedText::Pack() {
  if (tail_.size() < kPackedFrom) {
    tail_.shrink_to_fit();
    return;
  }
  uLongf length = compressBound(static_cast<uLong>(tail_.size()));
  const uint64_t size = tail_.size();
  std::string piece(sizeof size + length, '\0');
  std::memcpy(piece.data(), &size, sizeof size);
  if (compress2(reinterpret_cast<Bytef*>(piece.data() + sizeof size), &length,
                reinterpret_cast<const Bytef*>(tail_.data()), static_cast<uLong>(tail_.size()),
                Z_BEST_SPEED) != Z_OK) {
    throw std::bad_alloc();  // with a buffer of compressBound, zlib fails only for want of memory
  }
  piece.resize(sizeof size + length);
  piece.shrink_to_fit();
  pieces_.push_back(std::move(piece));
  pieces_size_ += static_cast<int64_t>(size);
  std::string().swap(tail_);
}

void PackedText::Read(const std::function<void(const std::string&)>& take) const {
  std::string bytes;
  for (const std::string& piece : pieces_) {
    uint64_t size = 0;
    std::memcpy(&size, piece.data(), sizeof size);
    bytes.resize(size);
    uLongf length = static_cast<uLongf>(size);
    // The pieces were deflated here: they inflate back unless memory is short.
    if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length,
                   reinterpret_cast<const Bytef*>(piece.data() + sizeof size),
                   static_cast<uLong>(piece.size() - sizeof size)) != Z_OK) {
      throw std::bad_alloc();
    }
    take(bytes);
  }
  if (!tail_.empty()) take(tail_);
}

std::string PackedText::Text() const {
  std::string out;
  out.reserve(static_cast<size_t>(Size()));
  Read([&](const std::string& part) { out += part; });
  return out;
}
