#ifndef QUILLDEX_RUN_RUN_DRIVER_H_
#define QUILLDEX_RUN_RUN_DRIVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_events.h"
#include "core/stops.h"
#include "core/settings.h"

struct DosServices;
class PackedText;

/// What a crash report needs of the run at any instant: the settings as they have been read
/// so far, and the step code of a fatal stop once it is being shown. The caller keeps it.
struct RunRecord {
  RunSettings settings;
  int step_code = 0;
  std::string stop_text;  // the line a stop that is not fatal showed; empty otherwise
  /// The stop's line for standard error, UTF-8 ("quilldex: " and the text, then what it
  /// concerns and why); empty when the run ended in order.
  std::string stop_line;
  /// The run's first kWarningLinesShown warnings, each one line of UTF-8 for standard error
  /// ("quilldex: " and the text, then what it concerns and why); `more_warnings` counts the
  /// rest.
  std::vector<std::string> warning_lines;
  int64_t more_warnings = 0;
};

/// A stop's line for standard error, as WarningLine makes a warning's.
std::string StopLine(const std::string& text, const StopCause& cause);

/// How many warnings go to standard error before the rest are only counted.
inline constexpr size_t kWarningLinesShown = 20;

/// The warning as one line for standard error, UTF-8: "quilldex: TEXT (PATH, HOST: REASON)",
/// each part in parentheses only when known.
std::string WarningLine(const RunWarning& warning);

/// How the program was started, beyond the parameters the run reads.
struct RunOptions {
  /// The parameters as given, for the run log (the run's parameters when empty).
  std::vector<std::string> command_line;
  /// A trial run: the run log's lines are added here instead of to the log file.
  PackedText* trial_events = nullptr;
  /// The extensions' settings (--archive-budget) and the first one refused, if any.
  int64_t archive_budget = kDefaultArchiveBudget;
  bool files_bbs = false;     // --files-bbs
  bool descript_ion = false;  // --descript-ion
  std::string refused_extension;
  /// --rescan: what earlier runs examined is not taken; every file is examined again.
  bool rescan = false;
  /// --html: the host directory the area's web site goes to; empty: no site.
  std::string html_dir;
  /// --html-files: the address the area's files are served under, ending in "/"; empty:
  /// the site links no file.
  std::string html_files;
  /// --quarantine: the host directory condemned files are moved to; empty: they are erased.
  /// --quarantine-expired sends expired files there too; --quarantine-days N (>= 0) removes
  /// what came in more than N days ago.
  std::string quarantine_dir;
  bool quarantine_expired = false;
  int quarantine_days = -1;
  /// --scan: every file new to its register goes through the scanner at this socket first.
  bool scan = false;
  std::string scan_socket;
};

/// The whole run over the machine `host`, phase after phase, with its ends caught: shows the
/// stop that ended it, runs the exit handler for every end and gives the exit code. The run
/// starts from a fresh record and keeps it up to date. The program's main and the whole-run
/// tests call this. Every run that gets past the command line is told in the run log.
int RunProgram(const DosServices& host, const std::vector<std::string>& parameters,
               RunRecord* record, const RunOptions& options = RunOptions());

#endif  // QUILLDEX_RUN_RUN_DRIVER_H_
