#include "disk/host_calls.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

// The plain POSIX forms of the host calls, for a host other than Linux: no birth time, no
// exchange, no leases, no anonymous files; the callers take the weaker way each names.

bool ReadDirectoryEntries(
    int dir_fd, const std::function<bool(const char* name, EntryKind kind, uint64_t inode)>& each,
    int* error) {
  // readdir takes over the descriptor it is given: it gets a duplicate, and the directory
  // keeps its own.
  const int fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    *error = errno;
    close(fd);
    return false;
  }
  rewinddir(dir);  // the duplicate shares the position: from the start
  bool listed = true;
  for (;;) {
    errno = 0;
    const struct dirent* e = readdir(dir);
    if (e == nullptr) {
      if (errno != 0) {
        *error = errno;
        listed = false;
      }
      break;
    }
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
#ifdef DT_UNKNOWN
    const unsigned char type = e->d_type;
#else
    const unsigned char type = 0;  // DT_UNKNOWN: every entry is looked at
#endif
    if (!each(name, KindOfListed(type), static_cast<uint64_t>(e->d_ino))) break;
  }
  closedir(dir);
  return listed;
}

std::pair<int64_t, int64_t> EntryArrivalTime(int dir_fd, const char* name) {
  // No birth time: the inode's change time, which a chmod or a rename moves on too.
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {0, 0};
  return {static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

int64_t EntryStamp(int dir_fd, const char* name) {
  // No birth time: the last write.
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool StatEntryStamped(int dir_fd, const char* name, struct stat* st, int64_t* stamp) {
  if (fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *stamp = static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec;
  return true;
}


int RenameNoReplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // A link fails where the name is taken, so nothing is ever replaced; no test is made
  // before a rename that another process could outrun.
  if (linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
    unlinkat(from_dir, from.c_str(), 0);
    return 0;
  }
  const int error = errno;
  struct stat st;
  if ((error != EPERM && error != EACCES) ||
      fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    return error;
  }
  // A directory cannot be linked: the name is taken first by an empty directory of the
  // run's own, which only the rename then replaces (a rename replaces no entry but an empty
  // directory; whatever else took the name meanwhile makes it fail).
  if (mkdirat(to_dir, to.c_str(), 0700) != 0) return errno;
  if (renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0) return 0;
  const int failed = errno;
  unlinkat(to_dir, to.c_str(), AT_REMOVEDIR);
  return failed;
}

int ExchangeEntries(int, const char*, int, const char*) { return ENOSYS; }

int TakeWriteLease(int) { return ENOSYS; }

bool WriteLeaseUnbroken(int) { return false; }

int OpenAnonymousFile(const char*) {
  errno = EOPNOTSUPP;
  return -1;
}

int OpenMemoryFile(const char*) {
  // An exclusive random name in the temporary directory, gone at once.
  const char* tmpdir = getenv("TMPDIR");
  std::string name = std::string(tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp") +
                     "/.quilldex-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  unlink(name.c_str());
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}
