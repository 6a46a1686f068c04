#include "archive_client/archive_signature.h"

#include <stdio.h>

#include <bit>
#include <string>

#include "disk/disk_interface.h"

namespace {

bool StartsWith(std::string_view bytes, std::string_view prefix, size_t at = 0) {
  return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
}

uint32_t Le32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

/// An LZH header: its method ("-lh5-", "-lzs-", "-pm0-" ...) two bytes in.
bool IsLzhHeader(std::string_view head) {
  return head.size() >= 7 && head[2] == '-' && head[6] == '-' &&
         (head[3] == 'l' || head[3] == 'p');
}

/// A raw LZMA stream: its properties byte and a dictionary size as encoders write them
/// (a power of two, or a small multiple of one).
bool IsLzmaHeader(std::string_view head) {
  if (head.size() < 13 || static_cast<unsigned char>(head[0]) > (4 * 5 + 4) * 9 + 8) return false;
  const uint32_t dictionary = Le32(head, 1);
  return dictionary >= 4096 && std::popcount(dictionary) <= 2;
}

/// A tar header: the POSIX magic, or an old one whose checksum holds (summed either way).
bool IsTarHeader(std::string_view head) {
  if (head.size() < 512) return false;
  if (StartsWith(head, "ustar", 257)) return true;
  uint32_t stored = 0;
  bool digits = false;
  for (size_t i = 148; i < 156; ++i) {
    const char c = head[i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + static_cast<uint32_t>(c - '0');
      digits = true;
    } else if (c == ' ' || c == '\0') {
      if (digits) break;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  int64_t unsigned_sum = 0, signed_sum = 0;
  for (size_t i = 0; i < 512; ++i) {
    const char c = (i >= 148 && i < 156) ? ' ' : head[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  return stored == unsigned_sum || stored == signed_sum;
}

}  // namespace

bool HeadMayBeArchive(std::string_view head) {
  using namespace std::string_view_literals;
  static constexpr std::string_view kSignatures[] = {
      "PK\x03\x04"sv,                // ZIP local header
      "PK\x05\x06"sv,                // ZIP without members
      "PK\x07\x08"sv,                // ZIP split marker
      "Rar!\x1a\x07"sv,              // RAR 1.5 to 5
      "7z\xbc\xaf\x27\x1c"sv,        // 7-Zip
      "MSCF"sv,                      // CAB
      "\x1f\x8b"sv,                  // gzip
      "\x1f\x9d"sv,                  // compress
      "BZh"sv,                       // bzip2
      "\xfd" "7zXZ\x00"sv,           // xz
      "LZIP"sv,                      // lzip
      "\x28\xb5\x2f\xfd"sv,          // zstd
      "MZ"sv,                        // a DOS or Windows program: maybe self-extracting
      "\x7f" "ELF"sv,                // a Unix program: likewise
  };
  for (std::string_view signature : kSignatures) {
    if (StartsWith(head, signature)) return true;
  }
  return IsLzhHeader(head) || IsTarHeader(head) || IsLzmaHeader(head);
}

bool TailMayBeZip(std::string_view tail) {
  return tail.find("PK\x05\x06") != std::string_view::npos;
}

bool FileMayBeArchive(InputFile& in, int64_t size) {
  std::string bytes(kArchiveHeadBytes, '\0');
  if (in.Seek(0, SEEK_SET) != 0) return true;
  bytes.resize(in.ReadBytes(bytes.data(), bytes.size()));
  if (in.Error() != 0) return true;
  if (HeadMayBeArchive(bytes)) return true;
  if (size <= static_cast<int64_t>(bytes.size())) return TailMayBeZip(bytes);
  const int64_t from = size > static_cast<int64_t>(kArchiveTailBytes)
                           ? size - static_cast<int64_t>(kArchiveTailBytes)
                           : 0;
  if (in.Seek(from, SEEK_SET) != from) return true;
  bytes.assign(kArchiveTailBytes, '\0');
  bytes.resize(in.ReadBytes(bytes.data(), bytes.size()));
  if (in.Error() != 0) return true;
  return TailMayBeZip(bytes);
}
