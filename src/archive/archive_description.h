#ifndef QUILLDEX_ARCHIVE_ARCHIVE_DESCRIPTION_H_
#define QUILLDEX_ARCHIVE_ARCHIVE_DESCRIPTION_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_client/archive_protocol.h"
#include "disk/disk_interface.h"

/// Bounds of the search through an archive.
inline constexpr size_t kArchiveDescriptionMaxBytes = kArchiveLineMaxBytes;  ///< bigger: refused
inline constexpr int kArchiveDescriptionMaxEntries = 10000;  ///< entries looked at

/// Reads the description that an archive carries, from `file` as it stands (open and at its
/// start), in memory only. The archive's kind is told by its content: ZIP, LZH/LHA, RAR,
/// 7-Zip, CAB and tar (plain, or compressed by gzip, bzip2, xz, lzma, lzip, compress or
/// zstd). Other files, and archives that cannot be read, give an empty text. A ZIP is read
/// through its central directory, found from the file's end (so a ZIP behind a program stub
/// is read, and one cut short, without its end record, is not); a file that cannot seek
/// gives no ZIP and no 7-Zip.
///
/// The description file is a regular-file entry (no link, no directory) at the archive's top level named FILE_ID.DIZ,
/// else DESC.SDI, in any case of letters: the name alone or after one "./", with no other "/"
/// or "\" in it. Only the first entry of each name is read; a FILE_ID.DIZ that gives no line
/// leaves the DESC.SDI's line, if any. A description file must read back whole, without
/// error, in at most kArchiveDescriptionMaxBytes bytes; otherwise it gives nothing. The
/// walk stops at a FILE_ID.DIZ that gives a line, at the first error, at the archive's end or
/// after kArchiveDescriptionMaxEntries entries.
///
/// The result is the first line (lines end at CR, LF or CR LF) that holds an ASCII letter or
/// digit or a national letter of the code page, without its line end, as the archive stores it
/// (CP437 bytes, not converted): the caller cleans it as every description is cleaned. Never
/// throws; the memory it takes is bounded whatever the file holds.
std::string ReadArchiveDescription(InputFile& file);

#endif  // QUILLDEX_ARCHIVE_ARCHIVE_DESCRIPTION_H_
