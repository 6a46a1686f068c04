#ifndef QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_PROTOCOL_H_
#define QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the program and its archive helper (quilldex-archive) say to each other over the
// SOCK_SEQPACKET socket the helper finds as descriptor kArchiveHelperSocket. One message each
// way at a time:
//
//   helper, once started:  kHelperReady, or kHelperFailed and the errno (4 bytes)
//   program, per archive:  kRequest and the most bytes the helper may read (8 bytes), with
//                          the archive's descriptor passed along (SCM_RIGHTS)
//   helper, per archive:   kReplyRead or kReplyCut, the bytes it read (8 bytes), the line
//
// Numbers are little-endian. kReplyCut: the read stopped at its limit of bytes, so the
// archive gave nothing. The helper ends when the socket closes.

inline constexpr int kArchiveHelperSocket = 3;

inline constexpr char kHelperReady = '!';
inline constexpr char kHelperFailed = '-';
inline constexpr char kRequest = 'R';
inline constexpr char kReplyRead = '+';
inline constexpr char kReplyCut = '>';

/// A description line is at most this long (the reader's bound on a description file).
inline constexpr size_t kArchiveLineMaxBytes = 64 * 1024;
inline constexpr size_t kRequestBytes = 1 + 8;
inline constexpr size_t kReplyHeadBytes = 1 + 8;
inline constexpr size_t kReplyMaxBytes = kReplyHeadBytes + kArchiveLineMaxBytes;

/// The memory an archive's reading may take beyond the helper's own image: libarchive itself
/// bounds neither some kinds' (a 7-Zip index, a ZIP's central directory, LZMA and xz
/// dictionaries) nor the time a compression bomb takes.
inline constexpr uint64_t kArchiveReadMemoryBytes = uint64_t{256} << 20;
/// The wall clock one archive may take.
inline constexpr int kArchiveReadMilliseconds = 3000;

inline void PutNumber(uint64_t value, char* to, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) to[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline uint64_t GetNumber(const char* from, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    value |= uint64_t{static_cast<unsigned char>(from[i])} << (8 * i);
  }
  return value;
}

#endif  // QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_PROTOCOL_H_
