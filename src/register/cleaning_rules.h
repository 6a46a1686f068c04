#ifndef QUILLDEX_REGISTER_CLEANING_RULES_H_
#define QUILLDEX_REGISTER_CLEANING_RULES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/run_events.h"
#include "core/settings.h"
#include "disk/disk_interface.h"

/// The cleaned copy of a text file is written under this hidden work name in the file's own
/// directory, and put in place of the file with one rename once it is whole. A copy left by
/// a run that was killed is no file of the area: the next run removes it.
inline constexpr const char* kCleanedCopyName = ".QUILLDEX.$$$";

/// A file whose first bytes hold a NUL byte is of a binary kind, whatever its name.
inline constexpr size_t kBinaryHeadBytes = 4096;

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
  /// rewritten without them. 0 for a file to be erased, and for one that may not be cut.
  int64_t lines_removed = 0;
  /// kScan: the description is the first line looked at (/F), not a description line.
  bool first_line = false;
  /// The delete pattern that condemned the file, when `erase`.
  std::string delete_pattern;
  /// The remove patterns that cut the removed lines, each once, in the order first met.
  std::vector<std::string> remove_patterns;
  /// The file's head holds a NUL byte: it is of a binary kind (kScan then looks no further).
  bool binary = false;
  /// Set when the remove rules matched lines of a file that may not be cut (a read-only or
  /// binary-kind file): the lines stay, examined as they stand.
  std::optional<LeftAloneReason> lines_left;
  /// kScan: the lines read hold no control character but TAB, LF, FF, CR and Ctrl-Z (an
  /// empty file too). No archive begins so: it need not be opened again to look for one.
  bool plain_text = false;
  /// ScanTextFile, CheckTextFileLines: the file did not open, with this DOS result (it went,
  /// or may not be read); nothing else is found then. kIoOk when it was read.
  int open_result = kIoOk;
  /// ScanTextFile, CheckTextFileLines: the identity the file had just before it was read,
  /// when the reading took it (`identified`).
  bool identified = false;
  FileIdentity identity;
};

/// What a pass over a file found before the run came to that file (a reader ahead of it),
/// and the identity of the file it read.
struct TextReading {
  TextPass pass = TextPass::kScan;
  TextFindings findings;
  FileIdentity identity;
  /// When the findings cut lines from the file and the reader kept it: the file as its
  /// rewrite writes it (see CleanedText), so that the rewrite need not read it again.
  std::optional<std::string> cleaned;
};

/// The file open as `in`, read from its start, as a rewrite writes it: without the lines the
/// pass cuts (ExamineAreaText's rules for a file that may be cut), the rest as it stands.
/// Gives the pass's findings in `*found`; false when the file is to be erased, more than
/// `most` bytes long, or cannot be read whole. Reads only: the readers ahead call it.
bool CleanedText(InputFile& in, const RunSettings& settings, TextPass pass, size_t most,
                 std::string* bytes, TextFindings* found);

/// Looks at the head of an open text file by the settings' patterns and tells what it
/// found, reading only: blank and one-character lines are passed over in a scan, and the
/// pass ends after ten examined lines that stay, or at a delete pattern. Without `may_cut`
/// the remove rules take nothing out: a line they match is examined like any other and
/// counted in `lines_left`.
TextFindings ExamineText(InputFile& in, const RunSettings& settings, TextPass pass,
                         bool may_cut = true);

/// True when the first kBinaryHeadBytes of the file, read from its current position, hold a
/// NUL byte.
bool HeadHoldsNul(InputFile& in);

/// What a pass over a file of the area finds, `in` read from its start, the file's kind and
/// attribute known (`binary`: by its name or by HeadHoldsNul): a scan of a binary-kind file
/// reads nothing and gives only `binary`; no line is cut from a binary-kind or read-only file.
TextFindings ExamineAreaText(InputFile& in, const RunSettings& settings, TextPass pass,
                             bool binary, bool read_only);

/// The same for a file just opened whose kind its name does not tell (`binary_kind` false)
/// or does: looks at its head first, then reads it again from its start. False when it
/// cannot go back to the start; `found->binary` then tells what the head showed, and the
/// caller goes on with ExamineAreaText on the file opened anew. Reads only and touches
/// nothing of the run: the readers ahead of the builder call it too, so that what they find
/// is what the builder would.
bool ExamineAreaFile(InputFile& in, const RunSettings& settings, TextPass pass,
                     bool binary_kind, bool read_only, TextFindings* found);

/// ExamineText over a file of the area, which is then rewritten without the removed lines
/// unless it is to be erased: the cleaned copy is written whole under kCleanedCopyName
/// beside it and then replaces it, so that the file's name holds at every moment the old
/// text or the cleaned one. A read-only file is never rewritten (its lines stay). A file
/// whose head holds a NUL byte is of a binary kind: it gives only `binary`. A fifo, device
/// or directory is never opened and gives nothing. A file that does not open gives only
/// `open_result`, unless the disk itself failed (FatalError 7). A cleaned copy that cannot be
/// made or put in place stops the run with FatalError 4 when the disk failed, else leaves
/// the directory out (DirectoryLeftOut); the file then stays as it was. With `ahead`, a reading of this pass made earlier, the file is
/// not read again while it is still the file that was read (same identity); else it is read
/// now.
TextFindings ScanTextFile(DiskInterface& disk, const RunSettings& settings,
                          const std::string& path, const TextReading* ahead = nullptr);

/// The same with TextPass::kCheck, for a file of any kind; `binary_kind` tells that its name
/// makes it one. A binary-kind file (by name or by content) is examined for the delete
/// rules, but no line is ever cut from it.
TextFindings CheckTextFileLines(DiskInterface& disk, const RunSettings& settings,
                                const std::string& path, bool binary_kind,
                                const TextReading* ahead = nullptr);

#endif  // QUILLDEX_REGISTER_CLEANING_RULES_H_
