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
  const size_t readers = std::min<size_t>({pool.size(), static_cast<size_t>(helper.processes()),
                                           entries.size() / 2});
  if (readers < 2 || byte_limit <= 0) return nullptr;
  DiskSpeedHints* hints = disk.speed_hints();
  if (!hints) return nullptr;
  std::unique_ptr<ConcurrentReads> reads = hints->ReadConcurrently(directory, names);
  if (!reads) return nullptr;
  std::unique_ptr<ArchiveReadAhead> ahead(new ArchiveReadAhead(
      helper, std::move(reads), std::move(entries), byte_limit, kFilesAheadPerReader * readers));
  for (size_t i = 0; i < readers; ++i) {
    {
      std::lock_guard<std::mutex> lock(ahead->mutex_);
      ++ahead->readers_;
    }
    try {
      ArchiveReadAhead* self = ahead.get();
      pool.Submit([self] { self->ReadJobs(); });
    } catch (...) {
      std::lock_guard<std::mutex> lock(ahead->mutex_);
      --ahead->readers_;
      break;
    }
  }
  return ahead;
}

ArchiveReadAhead::ArchiveReadAhead(ArchiveHelper& helper, std::unique_ptr<ConcurrentReads> reads,
                                   std::vector<size_t> entries, int64_t byte_limit,
                                   size_t window)
    : helper_(helper),
      reads_(std::move(reads)),
      entries_(std::move(entries)),
      byte_limit_(byte_limit),
      window_(std::max<size_t>(window, 2)) {
  // As in the text reads ahead: the job the builder holds and the window after it.
  slots_.resize(std::min(window_ + 1, entries_.size()));
}

ArchiveReadAhead::~ArchiveReadAhead() {
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = true;
  room_.notify_all();
  finished_.wait(lock, [this] { return readers_ == 0; });
}

void ArchiveReadAhead::ReadJobs() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock, [this] {
      return ending_ || next_out_ == entries_.size() || next_out_ < next_taken_ + window_;
    });
    if (ending_ || next_out_ == entries_.size()) break;
    const size_t index = next_out_++;
    Slot& slot = SlotOf(index);
    slot = Slot();
    lock.unlock();
    Read(index, &slot);
    lock.lock();
    slot.done = true;
    finished_.notify_all();
  }
  if (--readers_ == 0) finished_.notify_all();
}

void ArchiveReadAhead::Read(size_t index, Slot* slot) {
  // The slot is this reader's alone until it is marked done.
  ArchiveReading& reading = slot->reading;
  try {
    std::unique_ptr<InputFile> in = reads_->Open(index, &reading.identity);
    if (!in) return;
    const int64_t size = in->Seek(0, SEEK_END);
    if (size >= 0 && !FileMayBeArchive(*in, size)) {
      reading.no_archive = true;
      slot->usable = true;
      return;
    }
    reading.read = helper_.Read(*in, byte_limit_, /*tell_start_failure=*/false);
    slot->usable = reading.read.status == ArchiveRead::Status::kRead ||
                   reading.read.status == ArchiveRead::Status::kFailed;
  } catch (...) {
    slot->usable = false;  // the builder reads it itself
  }
}

const ArchiveReading* ArchiveReadAhead::TakeFor(size_t entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_taken_ < entries_.size() && entries_[next_taken_] <= entry) {
    const size_t index = next_taken_++;
    room_.notify_all();
    if (index >= next_out_) {
      // No reader has begun it: the builder reads it itself rather than wait.
      next_out_ = index + 1;
      if (entries_[index] == entry) return nullptr;
      continue;
    }
    Slot& slot = SlotOf(index);
    finished_.wait(lock, [&slot] { return slot.done; });
    if (entries_[index] == entry) return slot.usable ? &slot.reading : nullptr;
  }
  return nullptr;
}
