#ifndef QUILLDEX_REGISTER_SCAN_AHEAD_H_
#define QUILLDEX_REGISTER_SCAN_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_interface.h"
#include "outside/virus_scanner.h"
#include "register/ordered_read_ahead.h"

class WorkerPool;

/// A file of a directory that the register's builder will scan: its place in the builder's
/// list of the directory's files and its DOS name.
struct ScanAheadJob {
  size_t entry = 0;
  std::string name;
};

/// What a scan ahead gave: the verdict and the identity of the file that was scanned.
struct ScannedFile {
  ScanVerdict verdict;
  FileIdentity identity;
};

/// Scans a directory's new files on some of the run's workers ahead of the builder, several
/// at a time (each scan its own connection to the scanner), never more than a window of files
/// ahead of it. The scanners only read; the builder takes the verdicts in its own order and
/// alone acts on them, and uses one only while the file is still the one scanned. Ending this
/// object (also while a stop unwinds the builder) lets no more scans begin and waits for the
/// scans under way, which the scanner's own bounds keep short.
class ScanAhead {
 public:
  /// Starts scanning `jobs` (in ascending entry order) of `directory` with `scanner`; null
  /// when there is nothing to scan or the disk cannot open files from other threads (the
  /// builder then scans each file itself).
  static std::unique_ptr<ScanAhead> Start(WorkerPool& pool, DiskInterface& disk,
                                          VirusScanner& scanner, const std::string& directory,
                                          std::vector<ScanAheadJob> jobs);

  /// The most scans under way at once for a pool of `threads`: half of them (the others
  /// are left to read text files ahead), at least one, at most a few connections.
  static size_t ScannersFor(size_t threads);

  /// Lets no more scans begin and waits for those under way.
  ~ScanAhead();
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;

  /// The scan of the file at `entry`, once it is made; null when that file was not to be
  /// scanned ahead, could not be opened, or no scanner has begun it yet (the builder then
  /// scans it itself rather than wait). Entries are asked for in ascending order; a result
  /// stays valid until the next call.
  const ScannedFile* TakeFor(size_t entry);

  /// The verdict the builder acts on, given the one it has for the next file it scans (its
  /// own scan's or one taken from here), in order: from the first verdict that tells that
  /// the scanner takes no more files, every later one fails as that one did, whatever a scan
  /// begun earlier gave, as when the files are scanned one after the other.
  ScanVerdict InOrder(ScanVerdict verdict);

 private:
  ScanAhead(VirusScanner& scanner, std::unique_ptr<ConcurrentReads> reads,
            std::vector<size_t> entries, size_t window);

  /// Scans job `index` on a scanner's thread: true when the verdict may be used.
  bool Scan(size_t index, ScannedFile* scanned);

  VirusScanner& scanner_;
  std::unique_ptr<ConcurrentReads> reads_;
  std::string scanner_done_;  // the builder's: why the scanner takes no more files
  OrderedReadAhead<ScannedFile> scans_;  // last: its scanners end before what they use
};

#endif  // QUILLDEX_REGISTER_SCAN_AHEAD_H_
