#ifndef QUILLDEX_REGISTER_CLEANING_RULES_H_
#define QUILLDEX_REGISTER_CLEANING_RULES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"

class DiskInterface;
class InputFile;

/// The temporary copy of a text file being cleaned, in the current directory.
inline constexpr const char* kTempFileName = "tempfile.$$$";

/// The two passes over the head of a text file.
enum class TextPass {
  kScan,   // a file without an old description: description, delete and remove rules
  kCheck,  // with /C, a file that has one: the delete and remove rules only
};

/// What a pass found in a text file.
struct TextFindings {
  /// kScan: the text after a description line's pattern and blanks (or, with /F, the first
  /// line looked at); empty when there is none.
  std::string description;
  /// A delete pattern was found: the file is to be erased.
  bool erase = false;
  /// Lines that begin with a remove pattern: the file is (or, from ExamineText, would be)
  /// rewritten without them. 0 for a file to be erased.
  int64_t lines_removed = 0;
  /// kScan: the description is the first line looked at (/F), not a description line.
  bool first_line = false;
  /// The delete pattern that condemned the file, when `erase`.
  std::string delete_pattern;
  /// The remove patterns that cut the removed lines, each once, in the order first met.
  std::vector<std::string> remove_patterns;
};

/// Looks at the head of an open text file by the settings' patterns and tells what it
/// found, reading only: blank and one-character lines are passed over in a scan, and the
/// pass ends after ten examined lines that stay, or at a delete pattern.
TextFindings ExamineText(InputFile& in, const RunSettings& settings, TextPass pass);

/// ExamineText over a file of the area, which is then rewritten without the removed lines
/// (through the temporary copy) unless it is to be erased. A fifo, device or directory is
/// never opened and gives nothing. Stops the run with FatalError 7 when the file cannot be
/// opened and 4 when the rewrite fails; the text is then back under its own name, or kept in
/// the temporary copy when even that fails.
TextFindings ScanTextFile(DiskInterface& disk, const RunSettings& settings,
                          const std::string& path);

/// The same with TextPass::kCheck.
TextFindings CheckTextFileLines(DiskInterface& disk, const RunSettings& settings,
                                const std::string& path);

#endif  // QUILLDEX_REGISTER_CLEANING_RULES_H_
