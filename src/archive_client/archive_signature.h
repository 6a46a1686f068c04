#ifndef QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_SIGNATURE_H_
#define QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_SIGNATURE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

class InputFile;

/// The bytes of a file's start that tell whether the helper could read it as an archive.
inline constexpr size_t kArchiveHeadBytes = 512;
/// The bytes of a file's end that hold a ZIP end-of-central-directory record when it has one:
/// the record (22 bytes) and the longest comment after it.
inline constexpr size_t kArchiveTailBytes = 64 * 1024 + 22;

/// True when `head`, the first bytes of a file (up to kArchiveHeadBytes), begins as an
/// archive or a compressed stream that the helper reads could begin: a ZIP, LZH, RAR, 7-Zip
/// or CAB header, a tar header, a gzip, bzip2, xz, lzma, lzip, zstd or compress stream, or a
/// program (MZ, ELF) that may carry one of them after itself. Errs on the side of yes: a
/// file it says no to, the helper would find no archive in.
bool HeadMayBeArchive(std::string_view head);

/// True when `tail`, the last bytes of a file (up to kArchiveTailBytes), holds a ZIP
/// end-of-central-directory record: a ZIP behind any prefix (a self-extracting one).
bool TailMayBeZip(std::string_view tail);

/// Whether the file open as `in` (its size `size`) may be an archive, by HeadMayBeArchive
/// and TailMayBeZip; reads at most its head and its tail. A file that cannot be read is
/// taken to be one (the helper then tells). The read position is unspecified after.
bool FileMayBeArchive(InputFile& in, int64_t size);

#endif  // QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_SIGNATURE_H_
