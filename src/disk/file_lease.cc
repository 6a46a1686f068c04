#include "disk/file_lease.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>

namespace {

#ifdef F_SETLEASE
/// A broken lease is told by a signal (SIGIO unless set otherwise), whose default action
/// would end the run: it is ignored. The lease's state is asked with F_GETLEASE instead.
void IgnoreLeaseBreakSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction now;
    if (sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

/// Still held, and nobody asked for it: nobody opened the file since it was taken.
bool Unbroken(int fd) { return fcntl(fd, F_GETLEASE) == F_WRLCK; }
#endif

int PlainReplace(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace

int ReplaceUnlessOpened(int from_dir, const char* from, int to_dir, const char* to,
                        int original_fd, const struct stat& checked) {
#ifdef F_SETLEASE
  IgnoreLeaseBreakSignal();
  if (fcntl(original_fd, F_SETLEASE, F_WRLCK) != 0) {
    // Open elsewhere (a writer, a reader, another run).
    if (errno == EAGAIN || errno == EBUSY) return EBUSY;
    return PlainReplace(from_dir, from, to_dir, to);  // no leases here
  }
  // Written to between the check and the lease (opened and closed again meanwhile).
  struct stat now;
  if (fstat(original_fd, &now) != 0 || now.st_size != checked.st_size ||
      now.st_mtim.tv_sec != checked.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != checked.st_mtim.tv_nsec ||
      now.st_ctim.tv_sec != checked.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != checked.st_ctim.tv_nsec) {
    fcntl(original_fd, F_SETLEASE, F_UNLCK);
    return EBUSY;
  }
  int error = 0;
  // Exchanged, the original stays whole under the work name until the lease shows that
  // nobody opened it meanwhile; then it goes. An opener that came first gets it back.
  if (renameat2(from_dir, from, to_dir, to, RENAME_EXCHANGE) == 0) {
    if (Unbroken(original_fd)) {
      unlinkat(from_dir, from, 0);
    } else if (renameat2(from_dir, from, to_dir, to, RENAME_EXCHANGE) == 0) {
      error = EBUSY;
    }
    // Should it not go back, the new file stays in place: the original is left whole under
    // the work name, never erased with a copy.
  } else if (errno == EINVAL || errno == ENOSYS) {
    error = Unbroken(original_fd) ? PlainReplace(from_dir, from, to_dir, to) : EBUSY;
  } else {
    error = errno;
  }
  fcntl(original_fd, F_SETLEASE, F_UNLCK);
  return error;
#else
  (void)original_fd;
  (void)checked;
  return PlainReplace(from_dir, from, to_dir, to);
#endif
}
