#ifndef QUILLDEX_CORE_RUN_EVENTS_H_
#define QUILLDEX_CORE_RUN_EVENTS_H_

#include <cstdint>
#include <string>
#include <vector>

struct RunStop;

/// Why a file was erased from the area.
enum class EraseCause {
  kExpired,        // older than its directory's lifetime
  kDeletePattern,  // a text file holding a delete pattern
  kVirus,          // a new file the virus scanner found infected
};

/// An erased file and why it went.
struct ErasedFile {
  std::string path;       ///< full DOS path
  std::string host_path;  ///< the host path it had (empty when the disk cannot tell)
  EraseCause cause = EraseCause::kExpired;
  std::string pattern;      ///< kDeletePattern: the pattern that matched; kVirus: the signature
  bool quarantined = false;  ///< moved to the quarantine, not erased
  int lifetime_months = 0;  ///< kExpired: its directory's lifetime
  uint32_t date = 0;        ///< kExpired: the file's packed DOS date and time
};

/// Where a file the old register did not describe got its description from.
enum class DescriptionSource {
  kNone,       // nowhere: it is registered without one
  kTextLine,   // a description line of the text
  kFirstLine,  // the text's first line (/F)
  kLabelFile,  // the label file
  kArchive,    // the description file inside an archive (/D)
  kOperator,   // typed by the operator (/U)
  kFilesBbs,   // the directory's FILES.BBS: a description the area already had
  kDescriptIon,  // the directory's DESCRIPT.ION: likewise
};

/// Why a rule did not act on a file that it matched.
enum class LeftAloneReason {
  kReadOnly,  // read-only files are never rewritten, renamed or erased
  kBinary,    // no line is ever cut from a binary-kind file
  kLink,      // a link is never written through
  kChanging,  // open in another process, or changed while it was read: taken up next run
};

/// Something the run could not do but went on without. A warning that `output_lost` marks
/// (a register, result file, posting, log or news file that was not written, a file that
/// could not be read) makes a run that ends in order end with kOutputMissingExitCode.
struct RunWarning {
  std::string text = {};       ///< what happened, CP437, as one line ("Directory left out")
  std::string path = {};       ///< full DOS path it concerns; empty when none
  std::string host_path = {};  ///< its host path (empty when the disk cannot tell)
  int error = 0;               ///< the system's errno behind it; 0 when there is none
  std::string reason = {};     ///< why, when no errno tells it ("owned by another user")
  bool output_lost = true;
};

/// What a run does to the area, told as it happens to whoever keeps track of it (the news
/// file, the run log). Paths are full DOS paths. Every method does nothing unless
/// overridden, so this class itself is the listener that ignores everything.
class RunEvents {
 public:
  virtual ~RunEvents() = default;

  /// A file was erased.
  virtual void FileErased(const ErasedFile& /*file*/) {}
  /// A text file was rewritten without `lines` of its lines; `patterns` are the remove
  /// patterns that matched them, each once, in the order first met.
  virtual void FileCleaned(const std::string& /*path*/, int64_t /*lines*/,
                           const std::vector<std::string>& /*patterns*/) {}
  /// A file was registered that the old register did not list, or listed without the
  /// description it has now. `own_name` is its directory's name (empty for the main
  /// directory), `entry_line` the line just written for it in the register, and `source`
  /// where its description came from (kNone: it has none, and it does not count as a new
  /// file; a file listed before that still has none is not told again).
  virtual void NewFile(const std::string& /*own_name*/, const std::string& /*path*/,
                       const std::string& /*entry_line*/, DescriptionSource /*source*/) {}
  /// A file was registered again with the description its old register gave it.
  virtual void FileKept(const std::string& /*path*/) {}
  /// A file the old register did not describe was registered with the description a list
  /// of its directory gives it (`source`: kFilesBbs or kDescriptIon): the area had it
  /// already, so the file is no new one.
  virtual void FileAdopted(const std::string& /*path*/, DescriptionSource /*source*/) {}
  /// A rule matched the file but left it as it is: a read-only file not erased (by its
  /// lifetime or a delete pattern) or not cleaned, or a binary-kind file whose lines a
  /// remove pattern matched.
  virtual void FileLeftAlone(const std::string& /*path*/, LeftAloneReason /*reason*/) {}
  /// The register of `directory` is complete under its work name, the file of `device` and
  /// `inode`, and is put in place next; a run that is killed can tell afterwards whether it
  /// was.
  virtual void RegisterComplete(const std::string& /*directory*/, uint64_t /*device*/,
                                uint64_t /*inode*/) {}
  /// The register of `directory` is in place (written anew, or left as it was).
  virtual void RegisterInPlace(const std::string& /*directory*/) {}
  /// The run met something it could not do and went on (see RunWarning).
  virtual void Warning(const RunWarning& /*warning*/) {}
  /// A file or directory that was listed was gone (removed, or renamed) when the run came
  /// to it, `error` the system's errno that told so: it is left out of the register, as if
  /// it had not been listed, and the run goes on. Nothing was lost: no warning.
  virtual void FileDropped(const std::string& /*path*/, int /*error*/) {}
  /// The run ended early through a stop.
  virtual void RunStopped(const RunStop& /*stop*/) {}
  /// The run ended at a safe point after the termination signal `signal` (SIGTERM, SIGHUP
  /// or SIGQUIT) asked it to.
  virtual void RunEndedBySignal(int /*signal*/) {}
  /// The run ended in order.
  virtual void RunEnded() {}
};

#endif  // QUILLDEX_CORE_RUN_EVENTS_H_
