/*
 * Opens host files with a check of what was really opened, and settles which permission bits a new
 * file inherits from the one it replaces. KeptFrom captures the old file's stat, OwnOnly narrows
 * it by owner and write bits, and KeepWhatItWas puts the bits on the new descriptor.
 */
#include "disk/kept_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/disk_interface.h"
#include "disk/entry_stat.h"
#include "disk/host_files.h"
#include "dos/dos_names.h"

const ProcessIds& ThisProcess() {
  static const ProcessIds ids = [] {
    // The umask can be read only by setting it, so it is put straight back.
    const mode_t mask = umask(0);
    umask(mask);
    return ProcessIds{geteuid(), getegid(), mask};
  }();
  return ids;
}

int OpenRegular(int dir_fd, const std::string& name, int flags, bool for_writing, int* fd,
                int64_t* size, mode_t mode, nlink_t* links) {
  errno = 0;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    *fd = openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
    return *fd < 0 ? IoResultFromErrno(errno) : kIoOk;
  }
  *fd = openat(dir_fd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return IoResultFromErrno(errno);
  struct stat st;
  int result = kIoOk;
  // Asks the descriptor, not the name, so the answer holds for the very file opened.
  if (fstat(*fd, &st) != 0) {
    result = IoResultFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    // No file to read or write: the reason the operator is told.
    result = IoResultFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  } else if (for_writing && ReadOnlyMode(st.st_mode)) {
    result = IoResultFromErrno(EACCES);
  }
  if (result != kIoOk) {
    close(*fd);
    *fd = -1;
    return result;
  }
  if (size != nullptr) *size = st.st_size;
  if (links != nullptr) *links = st.st_nlink;
  return kIoOk;
}

KeptFile KeptFrom(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return KeptFile();
  return KeptFile{true, st.st_mode, st.st_uid, st.st_gid};
}

KeptFile OwnOnly(const KeptFile& kept) {
  if (!kept.known || kept.uid != ThisProcess().euid) return KeptFile();
  KeptFile own = kept;
  own.mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  return own;
}

void KeepWhatItWas(int fd, const KeptFile& kept) {
  if (!kept.known) return;
  const ProcessIds& self = ThisProcess();
  // Creation already dropped the umask's bits, so only a mode that overlaps them needs restoring:
  // 0664 under umask 022 was created as 0644, while 0644 loses nothing.
  if ((kept.mode & 0777 & self.umask) != 0) fchmod(fd, kept.mode & 0777);
}

bool IsWorkFileName(const std::string& spelled) {
  std::string upper = DosUpCaseText(spelled);
  if (upper == ".REGISTER.NEW" || upper == ".GREAT.NEW") return true;
  return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".$$$") == 0;
}
