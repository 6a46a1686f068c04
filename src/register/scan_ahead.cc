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
  // With no scanner started the builder scans every file itself.
  ahead->scans_.StartReaders(pool, scanners);
  return ahead;
}

ScanAhead::ScanAhead(VirusScanner& scanner, std::unique_ptr<ConcurrentReads> reads,
                     std::vector<size_t> entries, size_t window)
    : scanner_(scanner),
      reads_(std::move(reads)),
      scans_(std::move(entries), window,
             [this](size_t index, ScannedFile* scanned) { return Scan(index, scanned); }) {}

ScanAhead::~ScanAhead() = default;

bool ScanAhead::Scan(size_t index, ScannedFile* scanned) {
  // The file is opened, scanned and closed on this thread.
  try {
    std::unique_ptr<InputFile> in = reads_->Open(index, &scanned->identity);
    if (!in) return false;
    scanned->verdict = scanner_.Scan(*in);
    return true;
  } catch (...) {
    return false;  // the builder scans it itself
  }
}

const ScannedFile* ScanAhead::TakeFor(size_t entry) { return scans_.TakeFor(entry); }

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
