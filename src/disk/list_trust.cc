// Whose file a description list may be.

#include <fcntl.h>
#include <sys/stat.h>

#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"

bool RealDisk::OwnedByRunOrDirectoryOwner(const InputFile& file, const std::string& directory) {
  if (OwnedByRun(file)) return true;
  const int fd = file.HostDescriptor();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_nlink != 1) {
    return false;
  }
  // The directory's owner as the host names it now, through the pinned directory that holds
  // it (no path looked up from the top, no link followed); only its owner is read.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(directory);
  if (at.error != kIoOk || at.dir == nullptr || at.dir->fd < 0) return false;
  struct stat dir;
  const bool stated = at.name.empty()
                          ? fstat(at.dir->fd, &dir) == 0
                          : fstatat(at.dir->fd, at.name.c_str(), &dir, AT_SYMLINK_NOFOLLOW) == 0;
  return stated && S_ISDIR(dir.st_mode) && dir.st_uid == st.st_uid;
}
