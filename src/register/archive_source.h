#ifndef QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_
#define QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_

#include <cstdint>
#include <string>

struct ArchiveReading;
struct RunContext;

/// What ArchiveDescription learnt of a file, when it gave no description.
struct ArchiveLook {
  /// The file, as it stands, gives none: it is no archive, or the helper read it whole (not
  /// a failure, not the budget). What it holds decides that alone.
  bool known = false;
  int64_t bytes = 0;  ///< with `known`: the bytes of the budget that the reading took
};

/// The description line that the file at `path` carries when it is an archive (its
/// FILE_ID.DIZ, else DESC.SDI), read by the run's archive helper, bounded in memory and time,
/// not yet cleaned. Empty for a file that is no archive, a bad archive, a fifo, device or
/// directory (never opened), and a file that cannot be opened: this source never stops the
/// run. The bytes read count against the run's archive budget; once it is spent no archive
/// is opened any more, and one warning tells so. A helper that cannot be started is one
/// warning too, and from then on no archive gives anything. A file whose first bytes begin
/// no archive the helper reads, and whose last bytes hold no ZIP end record, is not handed
/// to the helper (see FileMayBeArchive) and costs nothing of the budget.
///
/// `known_bytes`: the file is known to give nothing (an earlier run read it, see
/// ExaminedStore), at this cost: it is not opened, and the cost counts as the reading
/// would, unless it is more than the budget has left (the file is then read). `look`, when
/// given, tells what was learnt. `ahead`: the file as a reader ahead of the builder read it
/// (see ArchiveReadAhead), taken as this reading would have been while the file is still
/// the one it read and the reading took no more than the budget has left.
std::string ArchiveDescription(RunContext& run, const std::string& path,
                               const int64_t* known_bytes = nullptr,
                               ArchiveLook* look = nullptr,
                               const ArchiveReading* ahead = nullptr);

#endif  // QUILLDEX_REGISTER_ARCHIVE_SOURCE_H_
