#ifndef QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_
#define QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_

#include <string>

class DiskInterface;

/// The description line that the file at `path` carries when it is an archive (its
/// FILE_ID.DIZ, else DESC.SDI), read by a helper bounded in memory and time, not yet
/// cleaned. Empty for a file that is no archive, a bad archive, a fifo, device or directory
/// (never opened), and a file that cannot be opened: this source never stops the run.
std::string ArchiveDescription(DiskInterface& disk, const std::string& path);

#endif  // QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_
