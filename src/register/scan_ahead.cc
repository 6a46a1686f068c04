#include "register/scan_ahead.h"

#include <algorithm>

#include "process/worker_pool.h"

namespace {

/// How many files each scanner may be ahead of the builder: a verdict is small, and a scan
/// takes long enough that a few files each keep the scanners busy while the builder works.
constexpr size_t kFilesAheadPerScanner = 4;

/// The most connections to the scanner at once: its daemon serves a few at a time and
/// queues the rest.
constexpr size_t kMostScanners = 8;

}  // namespace

size_t ScanAhead::ScannersFor(size_t threads) {
  return std::clamp<size_t>(threads / 2, 1, kMostScanners);
}

std::unique_ptr<ScanAhead> ScanAhead::Start(WorkerPool& pool, DiskInterface& disk,
                                            VirusScanner& scanner, const std::string& directory,
                                            std::vector<ScanAheadJob> jobs) {
  if (jobs.empty() || pool.size() == 0) return nullptr;
  std::vector<std::string> names;
  std::vector<size_t> entries;
  names.reserve(jobs.size());
  entries.reserve(jobs.size());
  for (ScanAheadJob& job : jobs) {
    names.push_back(std::move(job.name));
    entries.push_back(job.entry);
  }
  DiskSpeedHints* hints = disk.speed_hints();
  if (!hints) return nullptr;
  std::unique_ptr<ConcurrentReads> reads = hints->ReadConcurrently(directory, names);
  if (!reads) return nullptr;
  const size_t scanners = std::min(ScannersFor(pool.size()), entries.size());
  std::unique_ptr<ScanAhead> ahead(new ScanAhead(scanner, std::move(reads), std::move(entries),
                                                 kFilesAheadPerScanner * scanners));
  for (size_t i = 0; i < scanners; ++i) {
    {
      std::lock_guard<std::mutex> lock(ahead->mutex_);
      ++ahead->scanners_;
    }
    try {
      ScanAhead* self = ahead.get();
      pool.Submit([self] { self->ScanJobs(); });
    } catch (...) {
      // One scanner fewer; with none at all the builder scans every file itself.
      std::lock_guard<std::mutex> lock(ahead->mutex_);
      --ahead->scanners_;
      break;
    }
  }
  return ahead;
}

ScanAhead::ScanAhead(VirusScanner& scanner, std::unique_ptr<ConcurrentReads> reads,
                     std::vector<size_t> entries, size_t window)
    : scanner_(scanner),
      reads_(std::move(reads)),
      entries_(std::move(entries)),
      window_(std::max<size_t>(window, 2)) {
  // Jobs from next_taken_ - 1 (the one the builder uses) to next_taken_ + window_ - 1 are
  // live at once: the ring holds one more than the window, each job in a slot of its own.
  slots_.resize(std::min(window_ + 1, entries_.size()));
}

ScanAhead::~ScanAhead() {
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = true;
  room_.notify_all();
  finished_.wait(lock, [this] { return scanners_ == 0; });
}

void ScanAhead::ScanJobs() {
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
    Scan(index, &slot);
    lock.lock();
    slot.done = true;
    if (waiting_for_ == index) finished_.notify_one();
  }
  // Notified under the lock: once scanners_ is 0 the destructor may end this object.
  if (--scanners_ == 0) finished_.notify_one();
}

void ScanAhead::Scan(size_t index, Slot* slot) {
  // The slot is this scanner's alone until it is marked done. The file is opened, scanned
  // and closed on this thread.
  try {
    std::unique_ptr<InputFile> in = reads_->Open(index, &slot->scanned.identity);
    if (in) {
      slot->scanned.verdict = scanner_.Scan(*in);
      slot->usable = true;
    }
  } catch (...) {
    slot->usable = false;  // the builder scans it itself
  }
}

const ScannedFile* ScanAhead::TakeFor(size_t entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each job is waited for in turn, also one passed over, so that no scanner still writes
  // to a slot that the ring hands out again.
  while (next_taken_ < entries_.size() && entries_[next_taken_] <= entry) {
    const size_t index = next_taken_++;
    room_.notify_all();
    if (index >= next_out_) {
      // No scanner has begun it: the builder scans it itself rather than wait for one.
      next_out_ = index + 1;
      if (entries_[index] == entry) return nullptr;
      continue;
    }
    Slot& slot = SlotOf(index);
    waiting_for_ = index;
    finished_.wait(lock, [&slot] { return slot.done; });
    waiting_for_ = SIZE_MAX;
    if (entries_[index] == entry) return slot.usable ? &slot.scanned : nullptr;
  }
  return nullptr;
}

ScanVerdict ScanAhead::InOrder(ScanVerdict verdict) {
  if (!scanner_done_.empty()) {
    ScanVerdict failed;
    failed.outcome = ScanVerdict::kFailed;
    failed.error = scanner_done_;
    failed.scanner_done = true;
    return failed;
  }
  if (verdict.outcome == ScanVerdict::kFailed && verdict.scanner_done) {
    scanner_done_ = verdict.error;
  }
  return verdict;
}
