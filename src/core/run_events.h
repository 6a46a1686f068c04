#ifndef QUILLDEX_CORE_RUN_EVENTS_H_
#define QUILLDEX_CORE_RUN_EVENTS_H_

#include <cstdint>
#include <string>

struct RunStop;

/// Why a file was erased from the area.
enum class EraseCause {
  kExpired,        // older than its directory's lifetime
  kDeletePattern,  // a text file holding a delete pattern
};

/// Why a rule did not act on a file that it matched.
enum class LeftAloneReason {
  kReadOnly,  // read-only files are never rewritten, renamed or erased
  kBinary,    // no line is ever cut from a binary-kind file
  kLink,      // a link is never written through
};

/// What a run does to the area, told as it happens to whoever keeps track of it (the news
/// file). Paths are full DOS paths. Every method does nothing unless overridden, so this
/// class itself is the listener that ignores everything.
class RunEvents {
 public:
  virtual ~RunEvents() = default;

  /// A file was erased.
  virtual void FileErased(const std::string& /*path*/, EraseCause /*cause*/) {}
  /// A text file was rewritten without `lines` of its lines.
  virtual void FileCleaned(const std::string& /*path*/, int64_t /*lines*/) {}
  /// A rule matched the file but left it as it is: a read-only file not erased (by its
  /// lifetime or a delete pattern) or not cleaned, or a binary-kind file whose lines a
  /// remove pattern matched.
  virtual void FileLeftAlone(const std::string& /*path*/, LeftAloneReason /*reason*/) {}
  /// A file got its first description. `own_name` is its directory's name (empty for the
  /// main directory) and `entry_line` the line just written for it in the register.
  virtual void NewFile(const std::string& /*own_name*/, const std::string& /*path*/,
                       const std::string& /*entry_line*/) {}
  /// A file was registered again with the description its old register gave it.
  virtual void FileKept(const std::string& /*path*/) {}
  /// The run ended early through a stop.
  virtual void RunStopped(const RunStop& /*stop*/) {}
  /// The run ended at a safe point after the termination signal `signal` (SIGTERM, SIGHUP
  /// or SIGQUIT) asked it to.
  virtual void RunEndedBySignal(int /*signal*/) {}
  /// The run ended in order.
  virtual void RunEnded() {}
};

#endif  // QUILLDEX_CORE_RUN_EVENTS_H_
