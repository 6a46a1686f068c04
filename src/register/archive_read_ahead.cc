/*
 * Reads a directory's files as archives on pool threads, so that the builder finds readings ready
 * when it reaches them. Start checks that reading ahead is possible and sets the readers going;
 * they run Read for each job, and TakeFor hands the results over by entry. A null from either
 * Start or TakeFor leaves the reading to the builder.
 */
#include "register/archive_read_ahead.h"

#include <stdio.h>

#include <algorithm>

#include "archive_client/archive_signature.h"
#include "process/worker_pool.h"

namespace {

/// Files each reader may be ahead of the builder.
constexpr size_t kFilesAheadPerReader = 4;

}  // namespace

std::unique_ptr<ArchiveReadAhead> ArchiveReadAhead::Start(
    WorkerPool& pool, DiskInterface& disk, ArchiveHelper& helper, const std::string& directory,
    std::vector<size_t> entries, std::vector<std::string> names, int64_t byte_limit) {
  // Two files per reader at least: with 8 threads, 4 helper processes and 7 entries this gives 3
  // readers, and so a window of 12 files.
  const size_t readers = std::min<size_t>({pool.size(), static_cast<size_t>(helper.processes()),
                                           entries.size() / 2});
  if (readers < 2 || byte_limit <= 0) return nullptr;
  DiskSpeedHints* hints = disk.speed_hints();
  if (!hints) return nullptr;
  std::unique_ptr<ConcurrentReads> reads = hints->ReadConcurrently(directory, names);
  if (!reads) return nullptr;
  std::unique_ptr<ArchiveReadAhead> ahead(new ArchiveReadAhead(
      helper, std::move(reads), std::move(entries), byte_limit, kFilesAheadPerReader * readers));
  // Readers begin only once the object is whole, since their jobs call Read through its pointer.
  ahead->readings_.StartReaders(pool, readers);
  return ahead;
}

ArchiveReadAhead::ArchiveReadAhead(ArchiveHelper& helper, std::unique_ptr<ConcurrentReads> reads,
                                   std::vector<size_t> entries, int64_t byte_limit,
                                   size_t window)
    : helper_(helper),
      reads_(std::move(reads)),
      byte_limit_(byte_limit),
      readings_(std::move(entries), window,
                [this](size_t index, ArchiveReading* reading) { return Read(index, reading); }) {}

ArchiveReadAhead::~ArchiveReadAhead() = default;

bool ArchiveReadAhead::Read(size_t index, ArchiveReading* reading) {
  try {
    // `index` is a place in `names`, not a builder's entry, so `names` and `entries` must run
    // parallel.
    std::unique_ptr<InputFile> in = reads_->Open(index, &reading->identity);
    if (!in) return false;
    const int64_t size = in->Seek(0, SEEK_END);
    // A file whose size cannot be told (negative) skips this look and goes to the helper.
    if (size >= 0 && !FileMayBeArchive(*in, size)) {
      reading->no_archive = true;
      return true;
    }
    reading->read = helper_.Read(*in, byte_limit_, /*tell_start_failure=*/false);
    // A cut reading or a helper that gave none is refused, so the builder's own attempt decides on
    // the warnings.
    return reading->read.status == ArchiveRead::Status::kRead ||
           reading->read.status == ArchiveRead::Status::kFailed;
  } catch (...) {
    return false;  // the builder reads it itself
  }
}

const ArchiveReading* ArchiveReadAhead::TakeFor(size_t entry) { return readings_.TakeFor(entry); }
