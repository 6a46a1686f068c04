/*
 * Moves a regular file to a directory on another file system, where a plain rename cannot go, by
 * copying and then deleting the source. The copy grows under a temporary name in the target
 * directory and gets its real name only once it is whole and synced. The source is removed last,
 * so a failure before that leaves it in place.
 */
#include "disk/host_rename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "disk/disk_interface.h"
#include "disk/host_calls.h"
#include "disk/host_files.h"

int MoveAcrossFileSystems(int from_dir, const std::string& from, int to_dir,
                          const std::string& to, bool replace) {
  // O_NONBLOCK keeps the open from waiting on a fifo without a writer; the fstat below then turns
  // away whatever is not a regular file.
  int in = openat(from_dir, from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return IoResultFromErrno(errno);
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return kIoAccessDenied;
  }
  static unsigned counter = 0;
  std::string work = ".quilldex-move-" + std::to_string(getpid()) + "-" +
                     std::to_string(++counter);
  int out = openat(to_dir, work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600);
  if (out < 0) {
    // Kept before close, which may change errno.
    int error = errno;
    close(in);
    return IoResultFromErrno(error);
  }
  int result = kIoOk;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = kIoReadFault;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && result == kIoOk;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) result = kIoWriteFault;
      else done += w;
    }
    if (result != kIoOk) break;
  }
  close(in);
  if (result == kIoOk) {
    // Set after the last write, which would otherwise renew the modification time.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (geteuid() == 0 && fchown(out, st.st_uid, st.st_gid) != 0) {
      // The copy stays the program's own.
    }
    fchmod(out, st.st_mode & 0777);
    futimens(out, times);
    if (fsync(out) != 0) result = kIoWriteFault;
  }
  if (close(out) != 0 && result == kIoOk) result = kIoWriteFault;
  if (result == kIoOk) {
    // Both names lie in `to_dir`, so this rename stays within one file system.
    int error = replace ? (renameat(to_dir, work.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno)
                        : RenameNoReplace(to_dir, work, to_dir, to);
    if (error != 0) result = IoResultFromErrno(error);
  }
  if (result != kIoOk) {
    unlinkat(to_dir, work.c_str(), 0);
    return result;
  }
  if (unlinkat(from_dir, from.c_str(), 0) != 0) {
    // The source cannot go: take the copy back so that the file is not doubled.
    int error = errno;
    // With `replace` the former target is already gone, so the copy stays.
    if (!replace) unlinkat(to_dir, to.c_str(), 0);
    return IoResultFromErrno(error);
  }
  return kIoOk;
}
