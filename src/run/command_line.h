#ifndef QUILLDEX_RUN_COMMAND_LINE_H_
#define QUILLDEX_RUN_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"

class DiskInterface;
class Screen;

/// Reads every program parameter (UTF-8 bytes, as the host gave them) in order into the
/// command-line group of the settings. Returns only when every parameter was accepted; a
/// refusal ends the run (MessageStop).
void ReadCommandLine(const std::vector<std::string>& parameters, DiskInterface& disk,
                     RunSettings* settings);

/// Splits one upper-cased piece into a path and option words and applies them.
void ParseParameter(const std::string& piece, DiskInterface& disk, RunSettings* settings);

/// Applies one option word such as "/U" or "-B".
void HandleOption(const std::string& word, RunSettings* settings);

/// Removes trailing "\", takes the current drive for an empty path, and tells whether
/// something in the directory matches path + "\*.*". The path stays normalised.
bool IsLegalDirectory(DiskInterface& disk, std::string* path);

/// Clears the screen and writes the usage text; the run then ends in order.
void ShowUsage(Screen& screen);

/// The usage text's lines (CP437).
std::vector<std::string> UsageLines();

/// The parameters this build adds to the design's: each a whole parameter of its own,
/// taken out before the design's parsing sees the rest.
struct CommandExtensions {
  bool dry_run = false;  // --dry-run: a trial run that changes nothing
  bool help = false;     // --help: the usage text and these extensions to standard output
  bool version = false;  // --version: the version line to standard output
  /// --archive-budget=BYTES: the bytes of archives /D reads in the whole run.
  int64_t archive_budget = kDefaultArchiveBudget;
  /// The first extension parameter whose value is no good ("--archive-budget=lots"), as
  /// given; empty when there is none. The run refuses it as it refuses a bad option.
  std::string refused;
  std::string html_dir;    // --html DIR: the host directory the web site of the area goes to
  std::string html_files;  // --html-files URL: the address the area's files are served under
  std::string quarantine_dir;       // --quarantine DIR: condemned files go there, not erased
  bool quarantine_expired = false;  // --quarantine-expired: expired files go there too
  std::string quarantine_days;      // --quarantine-days N: its files kept N days
  bool scan = false;                // --scan: new files go through the virus scanner
  std::string scan_socket;          // --scan-socket PATH: the scanner's socket
  bool files_bbs = false;     // --files-bbs: write each directory's FILES.BBS
  bool descript_ion = false;  // --descript-ion: write each directory's DESCRIPT.ION
  bool rescan = false;        // --rescan: examine every file again, whatever earlier runs found
  std::string error;       // why the extensions cannot be taken (an option without its value)
};

/// Takes every --dry-run, --help, --version and --archive-budget=... out of `parameters`
/// and tells which came (of several budgets, the last); also --html and --html-files, each
/// followed by its value as the next parameter or after "=" (--html=DIR), the last one given
/// counting.
CommandExtensions TakeExtensions(std::vector<std::string>* parameters);

/// The bytes that an --archive-budget value gives: a number, K, M or G (any case) after it
/// for KiB, MiB or GiB; false for anything else or more than fits in 63 bits.
bool ParseByteCount(const std::string& text, int64_t* bytes);

/// Refuses a parameter as the design refuses an unknown option (MessageStop).
[[noreturn]] void RefuseParameter(const std::string& parameter);

/// The lines that --help adds after the usage text, one for each extension.
std::vector<std::string> ExtensionLines();

#endif  // QUILLDEX_RUN_COMMAND_LINE_H_
