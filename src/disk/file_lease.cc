#include "disk/file_lease.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "disk/host_calls.h"

namespace {

constexpr int kLeaseTries = 5;
constexpr long kLeasePauseNanoseconds = 2 * 1000 * 1000;

/// A broken lease is told by a signal (SIGIO unless set otherwise), whose default action
/// would end the run: it is ignored. The lease's state is asked with WriteLeaseUnbroken
/// instead.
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
bool Unbroken(int fd) { return WriteLeaseUnbroken(fd); }

int PlainReplace(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

/// True when the file open as `fd` was written to, or its inode changed, since `checked`.
bool ChangedSince(int fd, const struct stat& checked) {
  struct stat now;
  return fstat(fd, &now) != 0 || now.st_size != checked.st_size ||
         now.st_mtim.tv_sec != checked.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != checked.st_mtim.tv_nsec ||
         now.st_ctim.tv_sec != checked.st_ctim.tv_sec ||
         now.st_ctim.tv_nsec != checked.st_ctim.tv_nsec;
}

}  // namespace

int ReplaceUnlessOpened(int from_dir, const char* from, int to_dir, const char* to,
                        int original_fd, const struct stat& checked) {
  if (!kHostHasWriteLeases) {
    // No lease tells of another opener: the weaker rule, a change test right before the
    // rename, finds a writer that wrote since the check, not one that only holds it open.
    if (ChangedSince(original_fd, checked)) return EBUSY;
    return PlainReplace(from_dir, from, to_dir, to);
  }
  IgnoreLeaseBreakSignal();
  // A refusal may be a moment's: the kernel also refuses while another thread of the run
  // looks the name up or holds the file for an instant. A few short tries tell that from
  // an opener that stays.
  int lease = TakeWriteLease(original_fd);
  for (int tries = 0; (lease == EAGAIN || lease == EBUSY) && tries < kLeaseTries; ++tries) {
    const struct timespec pause = {0, kLeasePauseNanoseconds};
    nanosleep(&pause, nullptr);
    lease = TakeWriteLease(original_fd);
  }
  if (lease != 0) {
    // Open elsewhere (a writer, a reader, another run).
    if (lease == EAGAIN || lease == EBUSY) return EBUSY;
    return PlainReplace(from_dir, from, to_dir, to);  // no leases here
  }
  // Written to between the check and the lease (opened and closed again meanwhile). The
  // lease goes with the descriptor, which the caller closes next: no call lets it go before.
  if (ChangedSince(original_fd, checked)) return EBUSY;
  int error = 0;
  // Exchanged, the original stays whole under the work name until the lease shows that
  // nobody opened it meanwhile; then it goes. An opener that came first gets it back.
  if (const int exchanged = ExchangeEntries(from_dir, from, to_dir, to); exchanged == 0) {
    if (Unbroken(original_fd)) {
      unlinkat(from_dir, from, 0);
    } else if (ExchangeEntries(from_dir, from, to_dir, to) == 0) {
      error = EBUSY;
    }
    // Should it not go back, the new file stays in place: the original is left whole under
    // the work name, never erased with a copy.
  } else if (exchanged == EINVAL || exchanged == ENOSYS) {
    error = Unbroken(original_fd) ? PlainReplace(from_dir, from, to_dir, to) : EBUSY;
  } else {
    error = exchanged;
  }
  return error;
}
