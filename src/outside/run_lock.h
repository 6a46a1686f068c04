#ifndef QUILLDEX_OUTSIDE_RUN_LOCK_H_
#define QUILLDEX_OUTSIDE_RUN_LOCK_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/disk_interface.h"

/// The lock file of a directory: its device and inode in decimal, "DEV-INO.lock" (what
/// `stat -c %d-%i` prints, and ".lock").
std::string LockFileName(const DirectoryIdentity& directory);

/// The one directory of the lock files of the user `uid` on this host, so that runs started
/// from any current directory meet there: /run/lock/quilldex for root; for another user
/// `xdg_runtime_dir` (the text of XDG_RUNTIME_DIR, null when unset) followed by /quilldex when
/// it is an absolute path naming a directory (not a link) of that user that no one else may
/// write, else /tmp/quilldex-UID.
std::string LockDirectoryPath(uid_t uid, const char* xdg_runtime_dir);

/// How long a run waits for a directory another run holds: `setting` (the text of
/// QUILLDEX_LOCK_WAIT_SECONDS, null when unset) when it is a whole number of seconds from 0 to
/// 3600, else 60.
int LockWaitSeconds(const char* setting);

/// Why a lock directory is refused: the system's errno, or a reason when none tells it.
struct LockDirectoryRefusal {
  int error = 0;
  std::string reason;
};

/// Opens the lock directory `path` of the user `uid`, making it (mode 0700) when it is
/// missing. It must be a real directory (a link is not followed), owned by `uid` and
/// writable by no one else. Gives its descriptor, or -1 with `*refusal` filled.
int OpenLockDirectory(const std::string& path, uid_t uid, LockDirectoryRefusal* refusal);

/// The locks of one run: an exclusive flock on one lock file per directory in the lock
/// directory, each file opened there through the directory's descriptor (O_NOFOLLOW,
/// created mode 0600), so no one but the run's user can take or hold them, and never a lock
/// on the area's own directories. A lock file goes when its last hold does (the next holder,
/// if one waited, sees that and takes a fresh one), so none is left behind but by a crash,
/// and a lock goes with the process however it ends. A directory this run holds already is
/// granted again at once. Safe from several threads at once, each locking directories of
/// its own: a hold may be let go on any thread, and one thread's LockWaiting waits without
/// keeping the others from locking.
class RunLocks {
 public:
  /// A hold on some directories; destroying it lets them go. It must not outlive its locks.
  class Hold {
   public:
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    friend class RunLocks;
    explicit Hold(RunLocks* locks) : locks_(locks) {}
    RunLocks* locks_;
    std::vector<DirectoryIdentity> taken_;
  };

  /// Locks in the lock directory `directory` of the user `uid`, opened (made when missing)
  /// at the first lock; a busy directory is waited for up to `wait`.
  RunLocks(std::string directory, uid_t uid, std::chrono::milliseconds wait);
  ~RunLocks();
  RunLocks(const RunLocks&) = delete;
  RunLocks& operator=(const RunLocks&) = delete;

  /// Opens the lock directory when that has not been done yet. False when it is refused:
  /// then `*refusal` tells why, and every directory is passed over (the run goes on without
  /// locks, as on a file system that has none). Later calls give the first answer.
  bool Prepare(LockDirectoryRefusal* refusal);

  const std::string& directory() const { return directory_; }
  std::chrono::milliseconds wait() const { return wait_; }

  /// Locks all of `directories` or none, without waiting, in an order of their own (so two
  /// runs that name the same two the other way round do not shut each other out). Null when
  /// another holds one, with its index in `*busy_index`. A directory that cannot be locked
  /// (no lock directory, a lock file that cannot be made, no locks on its file system) is
  /// passed over.
  std::unique_ptr<Hold> LockNow(const std::vector<DirectoryIdentity>& directories,
                                size_t* busy_index);

  /// Locks `directory`, trying again until wait() has passed; `between_tries` is called
  /// before each new try (it may throw, which ends the wait). Null when it is still busy.
  /// `*waited` (when given) tells whether another held it at the first try.
  std::unique_ptr<Hold> LockWaiting(const DirectoryIdentity& directory,
                                    const std::function<void()>& between_tries,
                                    bool* waited = nullptr);

 private:
  enum class Try { kTaken, kBusy, kPassedOver };
  struct Held {
    int fd = -1;
    int64_t holds = 0;
  };
  Try TryLock(const DirectoryIdentity& directory);
  void Release(const DirectoryIdentity& directory);
  bool PrepareHeld(LockDirectoryRefusal* refusal);  // with mutex_ held

  std::mutex mutex_;  // over everything below

  std::string directory_;
  uid_t uid_;
  std::chrono::milliseconds wait_;
  bool prepared_ = false;
  LockDirectoryRefusal refusal_;
  int directory_fd_ = -1;
  std::map<DirectoryIdentity, Held> held_;
};

/// RunLocks::LockNow for DOS paths of `disk`: null when busy, with that directory's path as
/// given in `*busy`. A directory the disk cannot identify is passed over.
std::unique_ptr<RunLocks::Hold> LockDirectoriesNow(RunLocks& locks, DiskInterface& disk,
                                                   const std::vector<std::string>& directories,
                                                   std::string* busy);

/// RunLocks::LockWaiting for a DOS path of `disk`; one the disk cannot identify is passed
/// over. When another run held it at first, the disk reads it afresh once it is taken: what
/// was read of it before (a listing read ahead of the walk) may no longer hold.
std::unique_ptr<RunLocks::Hold> LockDirectoryWaiting(RunLocks& locks, DiskInterface& disk,
                                                     const std::string& directory,
                                                     const std::function<void()>& between_tries);

#endif  // QUILLDEX_OUTSIDE_RUN_LOCK_H_
