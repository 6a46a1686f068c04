/*
 * Holds a text as a row of pieces followed by a tail in memory. Append fills the tail, and PutTail
 * closes it into a piece that is spilled or deflated. Pieces follow each other without gaps, so a
 * position below pieces_size_ lies in exactly one of them and a later one in the tail. Read and
 * ReadAt bring the bytes back, with a Cursor holding one whole piece.
 */
#include "trial/packed_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "trial/spill_file.h"

namespace {

/// A tail shorter than this stays as it is when packed: deflating it saves less than zlib
/// costs to set up.
constexpr size_t kPackedFrom = 4096;
/// A tail that grows to this size goes into a piece.
constexpr size_t kPieceSize = 64 * 1024;

}  // namespace

void PackedText::Append(const char* data, size_t size) {
  tail_.append(data, size);
  // The whole tail goes at once, so a piece can exceed kPieceSize: 1000 bytes and then 70000 make
  // one of 71000.
  if (tail_.size() >= kPieceSize) PutTail(/*may_spill=*/true);
}

void PackedText::Pack() {
  if (spill_ || tail_.size() < kPackedFrom) {
    tail_.shrink_to_fit();
    return;
  }
  PutTail(/*may_spill=*/false);
}

void PackedText::PutTail(bool may_spill) {
  Piece piece;
  piece.start = pieces_size_;
  piece.size = static_cast<int64_t>(tail_.size());
  if (spill_ && may_spill) piece.spilled = spill_->Append(tail_.data(), tail_.size());
  if (piece.spilled < 0) {
    uLongf length = compressBound(static_cast<uLong>(tail_.size()));
    piece.deflated.resize(length);
    if (compress2(reinterpret_cast<Bytef*>(piece.deflated.data()), &length,
                  reinterpret_cast<const Bytef*>(tail_.data()), static_cast<uLong>(tail_.size()),
                  Z_BEST_SPEED) != Z_OK) {
      throw std::bad_alloc();  // with a buffer of compressBound, zlib fails only for want of memory
    }
    piece.deflated.resize(length);
    piece.deflated.shrink_to_fit();
  }
  // The text changes only from here on, so a failed compression leaves the tail and pieces as they
  // were.
  pieces_size_ += piece.size;
  pieces_.push_back(std::move(piece));
  // The swap gives the tail's memory back, where clear() could keep it.
  std::string().swap(tail_);
}

bool PackedText::Load(size_t index, Cursor* cursor) const {
  // Only the index is compared, so a cursor must stay with one text.
  if (cursor->piece == index) return true;
  const Piece& piece = pieces_[index];
  // The cursor is marked empty before its bytes are overwritten; otherwise a failed load would
  // leave the old index on wrong bytes.
  cursor->piece = SIZE_MAX;
  cursor->bytes.resize(static_cast<size_t>(piece.size));
  if (piece.spilled >= 0) {
    if (!spill_->ReadAt(piece.spilled, cursor->bytes.data(), cursor->bytes.size())) return false;
  } else {
    uLongf length = static_cast<uLongf>(piece.size);
    // The pieces were deflated here: they inflate back unless memory is short.
    if (uncompress(reinterpret_cast<Bytef*>(cursor->bytes.data()), &length,
                   reinterpret_cast<const Bytef*>(piece.deflated.data()),
                   static_cast<uLong>(piece.deflated.size())) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  cursor->piece = index;
  return true;
}

bool PackedText::Read(const std::function<void(const std::string&)>& take) const {
  Cursor cursor;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (!Load(i, &cursor)) return false;
    take(cursor.bytes);
  }
  if (!tail_.empty()) take(tail_);
  return true;
}

size_t PackedText::ReadAt(int64_t pos, char* buffer, size_t count, Cursor* cursor,
                          bool* failed) const {
  size_t done = 0;
  while (done < count && pos >= 0) {
    const int64_t at = pos + static_cast<int64_t>(done);
    size_t n = 0;
    if (at >= pieces_size_) {
      const size_t offset = static_cast<size_t>(at - pieces_size_);
      if (offset >= tail_.size()) break;
      n = std::min(count - done, tail_.size() - offset);
      std::memcpy(buffer + done, tail_.data() + offset, n);
    } else {
      // This finds the first piece that starts after the position, so the one before it holds the
      // byte. With starts 0 and 71000, position 70999 gives index 0 and 71000 gives index 1.
      const auto it = std::upper_bound(
          pieces_.begin(), pieces_.end(), at,
          [](int64_t p, const Piece& piece) { return p < piece.start; });
      const size_t index = static_cast<size_t>(it - pieces_.begin()) - 1;
      const Piece& piece = pieces_[index];
      const int64_t offset = at - piece.start;
      n = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(count - done), piece.size - offset));
      if (piece.spilled >= 0) {
        // A spilled piece is read just where needed, past the cursor.
        if (!spill_->ReadAt(piece.spilled + offset, buffer + done, n)) {
          *failed = true;
          break;
        }
      } else {
        if (!Load(index, cursor)) {
          *failed = true;
          break;
        }
        std::memcpy(buffer + done, cursor->bytes.data() + offset, n);
      }
    }
    done += n;
  }
  return done;
}

std::string PackedText::Text() const {
  std::string out;
  out.reserve(static_cast<size_t>(Size()));
  if (!Read([&](const std::string& part) { out += part; })) return std::string();
  return out;
}
