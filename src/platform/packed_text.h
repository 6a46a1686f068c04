#ifndef QUILLDEX_PLATFORM_PACKED_TEXT_H_
#define QUILLDEX_PLATFORM_PACKED_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Bytes kept in memory compactly: appended to a tail that is deflated (zlib) into a piece of
/// its own whenever it grows large, so that a long text never stands in memory whole.
class PackedText {
 public:
  /// Adds bytes at the end.
  void Append(const std::string& text);
  /// Deflates the tail too when that saves memory (once no more bytes are expected soon).
  void Pack();
  /// The number of bytes held.
  int64_t Size() const { return pieces_size_ + static_cast<int64_t>(tail_.size()); }
  /// Hands the bytes, in order, to `take` in parts of at most a piece each.
  void Read(const std::function<void(const std::string&)>& take) const;
  /// All the bytes.
  std::string Text() const;

 private:
  std::vector<std::string> pieces_;  // each: the bytes' size (8 bytes), then their deflated form
  int64_t pieces_size_ = 0;
  std::string tail_;
};

#endif  // QUILLDEX_PLATFORM_PACKED_TEXT_H_
