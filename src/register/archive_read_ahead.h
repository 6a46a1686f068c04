#ifndef QUILLDEX_REGISTER_ARCHIVE_READ_AHEAD_H_
#define QUILLDEX_REGISTER_ARCHIVE_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive_client/archive_helper.h"
#include "disk/disk_interface.h"
#include "register/ordered_read_ahead.h"

class WorkerPool;

/// What a reader ahead of the builder found looking at a file as an archive.
struct ArchiveReading {
  FileIdentity identity;    ///< of the file it read
  bool no_archive = false;  ///< its first and last bytes begin and end no archive
  ArchiveRead read;         ///< otherwise, what the helper gave, read with the limit given
};

/// Looks at a directory's files as archives (for /D) on a pool of threads ahead of the
/// builder, each reader with a helper process of its own (as many as the helper allows),
/// never more than a window of files ahead. The builder takes the readings in its own order
/// and alone acts on them (the budget, the warnings), so that what the run does does not
/// depend on how many threads read. A reader only reads; ending this object lets no more
/// reading begin and waits for the reads under way.
class ArchiveReadAhead {
 public:
  /// Starts reading the files `names` (DOS names, at the builder's entries `entries`, both
  /// ascending) of `directory`, each with at most `byte_limit` bytes; null when there are
  /// too few, the helper reads one at a time, or the disk cannot open files from other
  /// threads.
  static std::unique_ptr<ArchiveReadAhead> Start(WorkerPool& pool, DiskInterface& disk,
                                                 ArchiveHelper& helper,
                                                 const std::string& directory,
                                                 std::vector<size_t> entries,
                                                 std::vector<std::string> names,
                                                 int64_t byte_limit);
  ~ArchiveReadAhead();
  ArchiveReadAhead(const ArchiveReadAhead&) = delete;
  ArchiveReadAhead& operator=(const ArchiveReadAhead&) = delete;

  /// The reading of the file at `entry` once it is made; null when that file was not to be
  /// read ahead, could not be, or no reader has begun it (the builder then reads it itself).
  /// Entries are asked for in ascending order; a reading stays valid until the next call.
  const ArchiveReading* TakeFor(size_t entry);

 private:
  ArchiveReadAhead(ArchiveHelper& helper, std::unique_ptr<ConcurrentReads> reads,
                   std::vector<size_t> entries, int64_t byte_limit, size_t window);
  /// Reads job `index` on a reader's thread: true when the reading may be used.
  bool Read(size_t index, ArchiveReading* reading);

  ArchiveHelper& helper_;
  std::unique_ptr<ConcurrentReads> reads_;
  const int64_t byte_limit_;
  OrderedReadAhead<ArchiveReading> readings_;  // last: its readers end before what they use
};

#endif  // QUILLDEX_REGISTER_ARCHIVE_READ_AHEAD_H_
