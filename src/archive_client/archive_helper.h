#ifndef QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_HELPER_H_
#define QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_HELPER_H_

#include <sys/types.h>

#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "archive_client/archive_protocol.h"

class InputFile;

/// What reading one archive through the helper gave.
struct ArchiveRead {
  enum class Status {
    kRead,         // the helper read it: `line` is its description, empty when it has none
    kCut,          // the helper stopped at the byte limit: no description
    kFailed,       // the helper failed or took too long (it is started again for the next)
    kCannotStart,  // the helper could not be started (`error`); it is not tried again
    kUnavailable,  // the helper could not be started before: nothing was tried
  };
  Status status = Status::kUnavailable;
  std::string line;  ///< the description line as the archive holds it, not yet cleaned
  /// The bytes read of the archive: as the helper counted them, or, when it gave no answer,
  /// the archive's size (at most the limit); 0 when nothing was read.
  int64_t bytes = 0;
  int error = 0;  ///< kCannotStart: the errno of the failure
};

/// The bounds of the helper's reads.
struct ArchiveHelperLimits {
  int milliseconds = kArchiveReadMilliseconds;      ///< wall clock for one archive
  uint64_t memory_bytes = kArchiveReadMemoryBytes;  ///< address space beyond its own image
  /// How many helper processes may read at once, for reads from several threads: each
  /// started when a read finds the others busy.
  int processes = 1;
};

/// The connection to the archive helper, the program quilldex-archive: started when first
/// needed (posix_spawn, joined by a socket pair), given each archive by its descriptor, one
/// archive at a time, and killed and started again when it fails or an archive takes longer
/// than the time bound. A helper that cannot be started at all is not tried again. The
/// helper ends when this goes. Reads from several threads go to as many helper processes
/// as the limits allow, and take turns beyond that. A helper also ends with the thread that
/// started it: threads that read are to outlive their reads, as a worker pool's do (one that
/// finds its helper gone before its archive reached it starts another).
class ArchiveHelper {
 public:
  explicit ArchiveHelper(std::string path, ArchiveHelperLimits limits = ArchiveHelperLimits());
  ~ArchiveHelper();
  ArchiveHelper(const ArchiveHelper&) = delete;
  ArchiveHelper& operator=(const ArchiveHelper&) = delete;

  /// The description of the archive `file` (open; its read position is unspecified after)
  /// reading at most `byte_limit` bytes of it. A file without a host descriptor is copied
  /// to a memory file first, up to kInMemoryArchiveMaxBytes (a longer one fails).
  /// Without `tell_start_failure` (a read ahead of the run's order), a helper that cannot be
  /// started gives kUnavailable, and the next read that tells gives kCannotStart: so the
  /// failure is told at the file it would be told at without reads ahead.
  ArchiveRead Read(InputFile& file, int64_t byte_limit, bool tell_start_failure = true);

  /// The helper's program.
  const std::string& path() const { return path_; }
  /// What tells one build of the helper's program from another: its size and time of last
  /// change, as text; empty when it cannot be looked at.
  std::string ProgramStamp() const;
  /// The first helper process's id, -1 while none runs.
  pid_t pid() const { return connections_[0].pid; }
  /// How many helper processes may read at once.
  int processes() const { return static_cast<int>(connections_.size()); }

  /// Where the helper of this program lies: beside the program's own executable (as in the
  /// build tree), else in the libexec directory of the installation the executable lies in,
  /// else in the libexec directory fixed when the program was configured. The first of
  /// these that exists; the last when none does. Never searched for in PATH.
  static std::string Locate();

 private:
  /// One helper process and its socket, used by one read at a time.
  struct Connection {
    pid_t pid = -1;
    int socket = -1;
    bool busy = false;
  };
  bool Start(Connection& helper, int* error);
  void Stop(Connection& helper);
  /// One request and its reply; `sent` tells whether the request reached the helper.
  bool Exchange(Connection& helper, int fd, int64_t byte_limit, ArchiveRead* read, bool* sent);

  const std::string path_;
  const ArchiveHelperLimits limits_;
  std::mutex mutex_;               // guards which connection is busy, and broken_
  std::condition_variable freed_;  // a connection is no longer busy
  std::vector<Connection> connections_;
  bool broken_ = false;  // it could not be started
  bool untold_ = false;  // ... and no read told so yet
  int start_error_ = 0;  // ... why
};

/// A file without a host descriptor longer than this is not read.
inline constexpr int64_t kInMemoryArchiveMaxBytes = int64_t{64} << 20;

#endif  // QUILLDEX_ARCHIVE_CLIENT_ARCHIVE_HELPER_H_
