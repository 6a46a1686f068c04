#ifndef QUILLDEX_TRIAL_PACKED_TEXT_H_
#define QUILLDEX_TRIAL_PACKED_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SpillFile;

/// Bytes kept out of the way: appended to a tail in memory that goes, whenever it grows
/// large, into a piece of its own, written to a spill file when one is given (else, or when
/// that write fails, deflated with zlib in memory), so that a long text never stands in
/// memory whole and a short one costs no more than its bytes.
class PackedText {
 public:
  /// `spill` (may be null) must outlive the text.
  explicit PackedText(SpillFile* spill = nullptr) : spill_(spill) {}

  /// Adds bytes at the end.
  void Append(const std::string& text) { Append(text.data(), text.size()); }
  void Append(const char* data, size_t size);
  /// Called once no more bytes are expected soon: without a spill file the tail is deflated
  /// too when that saves memory; with one a short tail stays as it is, cheaper than a write.
  void Pack();
  /// The number of bytes held.
  int64_t Size() const { return pieces_size_ + static_cast<int64_t>(tail_.size()); }

  /// Hands the bytes, in order, to `take` in parts of at most a piece each. False, after the
  /// parts that could be read, when the spill file fails to give a piece back.
  bool Read(const std::function<void(const std::string&)>& take) const;

  /// What a reader keeps between calls of ReadAt: the piece it inflated last.
  struct Cursor {
    size_t piece = SIZE_MAX;
    std::string bytes;
  };
  /// Copies up to `count` bytes from `pos` on to `buffer`: fewer only at the end, or when the
  /// spill file fails (then `*failed` is set). Bytes appended since stay readable too.
  size_t ReadAt(int64_t pos, char* buffer, size_t count, Cursor* cursor, bool* failed) const;

  /// All the bytes (for tests and small texts); empty when they cannot be read back.
  std::string Text() const;

 private:
  struct Piece {
    int64_t start = 0;      ///< where its bytes begin in the text
    int64_t size = 0;       ///< how many bytes it holds
    int64_t spilled = -1;   ///< where they lie in the spill file, or -1: deflated below
    std::string deflated;
  };
  /// Turns the tail into a piece.
  void PutTail(bool may_spill);
  /// The bytes of piece `index`, through the cursor's copy where it must be inflated.
  bool Load(size_t index, Cursor* cursor) const;

  SpillFile* spill_;
  std::vector<Piece> pieces_;
  int64_t pieces_size_ = 0;
  std::string tail_;
};

#endif  // QUILLDEX_TRIAL_PACKED_TEXT_H_
