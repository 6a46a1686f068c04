#ifndef QUILLDEX_CORE_COUNTERS_H_
#define QUILLDEX_CORE_COUNTERS_H_

#include <cstdint>

/// The six counters of the status screen, each by the letter its field was known by.
enum class Counter : char {
  kFound = 'F',
  kSaved = 'S',
  kNew = 'N',
  kDeleted = 'D',
  kLinesRemoved = 'R',
  kNoDescription = 'M',
};

/// What the run has done so far. Counters and totals are 64-bit so that large areas count
/// right. The six shown on the status screen change through CountAndShow.
struct RunCounters {
  int64_t found = 0;
  int64_t saved = 0;
  int64_t new_files = 0;
  int64_t deleted = 0;
  int64_t lines_removed = 0;
  int64_t no_desc = 0;
  int64_t dir_files = 0;  // of the directory being registered
  int64_t dir_bytes = 0;
  int64_t area_files = 0;
  int64_t area_bytes = 0;
  int64_t area_dirs = 0;
  int64_t warnings = 0;        // every warning of the run
  int64_t outputs_missing = 0;  // the warnings that make an orderly end kOutputMissingExitCode
  int64_t archive_bytes = 0;    // read of archives for /D, counted against its budget
  int64_t archives_unread = 0;  // left unopened by /D once its budget was spent
};

#endif  // QUILLDEX_CORE_COUNTERS_H_
