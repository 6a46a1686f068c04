/*
 * Lists directories, stats entries, renames and exchanges names, takes leases and opens nameless
 * files through calls particular to Linux. Two things outlive a call: a listing buffer for each
 * thread, and a flag for the whole process that turns StatEntryStamped over to fstatat once statx
 * proves unusable. Depending on the function, a failure is told by an errno value, by false or -1,
 * or by a zero time.
 */
#include "disk/host_calls.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

// The Linux forms of the host calls.

bool ReadDirectoryEntries(
    int dir_fd, const std::function<bool(const char* name, EntryKind kind, uint64_t inode)>& each,
    int* error) {
  // One buffer per thread, kept: a big directory is read in few calls.
  constexpr size_t kListingBuffer = 32 * 1024;
  // Listings on one thread share this buffer, so `each` must not start another listing: that would
  // overwrite the entries still being walked here.
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kListingBuffer]);
  // The position stays with the descriptor between calls, and an earlier listing may have stopped
  // part way, so each one rewinds first.
  if (lseek(dir_fd, 0, SEEK_SET) < 0) {
    *error = errno;
    return false;
  }
  for (;;) {
    const ssize_t got = getdents64(dir_fd, buffer.get(), kListingBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return false;
    }
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + at);
      // Records vary in length, so d_reclen leads to the next one. Stepping before the name test
      // lets `continue` pass over "." and ".." without looping on them.
      at += e->d_reclen;
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (!each(name, KindOfListed(e->d_type), static_cast<uint64_t>(e->d_ino))) return true;
    }
  }
}

std::pair<int64_t, int64_t> EntryArrivalTime(int dir_fd, const char* name) {
  struct statx stx;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
            STATX_BTIME | STATX_CTIME, &stx) != 0) {
    return {0, 0};
  }
  // stx_mask tells what the file system filled in; without the birth time bit, stx_btime holds no
  // usable time.
  const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
  return {t.tv_sec, t.tv_nsec};
}

int64_t EntryStamp(int dir_fd, const char* name) {
  struct statx stx;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
            STATX_BTIME | STATX_MTIME, &stx) != 0) {
    return 0;
  }
  const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

/// What fstatat gives, from a statx that asked for the basic stats.
void FromStatx(const struct statx& stx, struct stat* st) {
  *st = {};
  st->st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  st->st_ino = static_cast<ino_t>(stx.stx_ino);
  st->st_mode = static_cast<mode_t>(stx.stx_mode);
  st->st_nlink = static_cast<nlink_t>(stx.stx_nlink);
  st->st_uid = stx.stx_uid;
  st->st_gid = stx.stx_gid;
  st->st_rdev = makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
  st->st_size = static_cast<off_t>(stx.stx_size);
  st->st_blksize = static_cast<blksize_t>(stx.stx_blksize);
  st->st_blocks = static_cast<blkcnt_t>(stx.stx_blocks);
  st->st_atim = {static_cast<time_t>(stx.stx_atime.tv_sec), stx.stx_atime.tv_nsec};
  st->st_mtim = {static_cast<time_t>(stx.stx_mtime.tv_sec), stx.stx_mtime.tv_nsec};
  st->st_ctim = {static_cast<time_t>(stx.stx_ctime.tv_sec), stx.stx_ctime.tv_nsec};
}

// Must choose and pack the time just as EntryStamp does, or one entry would get two different
// stamps.
int64_t StampOfStatx(const struct statx& stx) {
  const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/// False once statx showed that this host has none (an old kernel, or a sandbox that forbids
/// it): the stats are then taken by fstatat, the stamp being the last write.
std::atomic<bool> have_statx{true};

bool StatStamped(int dir_fd, const char* name, int flags, struct stat* st, int64_t* stamp) {
  if (have_statx.load(std::memory_order_relaxed)) {
    struct statx stx;
    if (statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
      FromStatx(stx, st);
      *stamp = StampOfStatx(stx);
      return true;
    }
    // These two errnos are taken as the host's refusal of statx, and this same call then goes on
    // to fstatat. Another errno, such as ENOENT, concerns the entry alone and must not switch
    // statx off.
    if (errno != ENOSYS && errno != EPERM) return false;
    have_statx.store(false, std::memory_order_relaxed);
  }
  if (fstatat(dir_fd, name, st, flags) != 0) return false;
  *stamp = static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool StatEntryStamped(int dir_fd, const char* name, struct stat* st, int64_t* stamp) {
  return StatStamped(dir_fd, name, AT_SYMLINK_NOFOLLOW, st, stamp);
}


int RenameNoReplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: link and unlink do the same for files.
  if (linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
    // The new name exists before the old one goes, so the file is never without a name.
    unlinkat(from_dir, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST || errno == EXDEV) return errno;
  struct stat st;
  if (fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

int ExchangeEntries(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat2(from_dir, from, to_dir, to, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int TakeWriteLease(int fd) { return fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno; }

// While a lease is being broken, F_GETLEASE gives the type it must change to, F_RDLCK or F_UNLCK,
// so the comparison fails as soon as another opener asks.
bool WriteLeaseUnbroken(int fd) { return fcntl(fd, F_GETLEASE) == F_WRLCK; }

int OpenAnonymousFile(const char* dir) {
  // With O_TMPFILE, O_EXCL keeps the file from being linked to a name later, so it vanishes with
  // its last descriptor.
  return open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
}

int OpenMemoryFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }
