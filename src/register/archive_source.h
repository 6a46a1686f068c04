#ifndef QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_
#define QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_

#include <string>

struct RunContext;

/// The description line that the file at `path` carries when it is an archive (its
/// FILE_ID.DIZ, else DESC.SDI), read by the run's archive helper, bounded in memory and time,
/// not yet cleaned. Empty for a file that is no archive, a bad archive, a fifo, device or
/// directory (never opened), and a file that cannot be opened: this source never stops the
/// run. The bytes read count against the run's archive budget; once it is spent no archive
/// is opened any more, and one warning tells so. A helper that cannot be started is one
/// warning too, and from then on no archive gives anything.
std::string ArchiveDescription(RunContext& run, const std::string& path);

#endif  // QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_
