// Whose file a description list may be.

#include <fcntl.h>
#include <sys/stat.h>

#include "disk/real_disk.h"

bool RealDisk::OwnedByRunOrDirectoryOwner(const InputFile& file, const std::string& directory) {
  if (OwnedByRun(file)) return true;
  const int fd = file.HostDescriptor();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_nlink != 1) {
    return false;
  }
  // The directory's owner as the host names it now; only its owner is read.
  const std::string host = HostPathOf(directory);
  struct stat dir;
  if (host.empty() || fstatat(AT_FDCWD, host.c_str(), &dir, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return S_ISDIR(dir.st_mode) && dir.st_uid == st.st_uid;
}
