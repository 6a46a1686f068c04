#ifndef QUILLDEX_REGISTER_SCAN_BACKLOG_H_
#define QUILLDEX_REGISTER_SCAN_BACKLOG_H_

#include <mutex>
#include <string>
#include <unordered_set>

#include "disk/disk_interface.h"

/// The files a failed scan left listed unscanned, kept in the current directory under this
/// name (one full DOS path a line, CR LF), so that the next run scans them again although
/// the register now lists them. Removed once it is empty.
inline constexpr const char* kScanBacklogName = "QUILLDEX.SCN";
/// Its work copy, put in its place whole.
inline constexpr const char* kScanBacklogWorkName = "QUILLDEX.SC$";

/// What is left to scan from earlier runs, and what this run leaves to the next. Pending,
/// Scanned, Failed and empty may be called from several threads at once; Load comes before
/// them and Save after them. What Save writes does not depend on the order of the calls.
class ScanBacklog {
 public:
  /// Reads the backlog a run left (none when the file is missing).
  void Load(DiskInterface& disk);
  /// True when no file is left to scan from earlier runs, nor from this one so far.
  bool empty() const;
  /// True when an earlier run could not scan the file at `path`.
  bool Pending(const std::string& path) const;
  /// The file was scanned this run (or went): it is no longer left.
  void Scanned(const std::string& path);
  /// The file could not be scanned this run: the next one tries again.
  void Failed(const std::string& path);
  /// Writes what is left for files still there; false when it could not be written.
  bool Save(DiskInterface& disk);

 private:
  mutable std::mutex mutex_;  // guards what follows
  std::unordered_set<std::string> left_;
  bool changed_ = false;
};

#endif  // QUILLDEX_REGISTER_SCAN_BACKLOG_H_
