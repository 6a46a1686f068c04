#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "disk/entry_stat.h"
#include "disk/file_lease.h"
#include "disk/host_calls.h"
#include "disk/host_files.h"
#include "disk/host_rename.h"
#include "disk/kept_file.h"
#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"

// Renaming, replacing and erasing: a rename never replaces, a replacement is one step (across
// file systems a copy put in place), a cleaned copy replaces its original only while no one
// else has it open and it is as it was read.

int RealDisk::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located source = impl_->Locate(from);
  if (source.error != kIoOk) return source.error;
  if (!source.exists) return kIoFileNotFound;
  if (source.name.empty()) return kIoAccessDenied;
  Impl::Located target = impl_->Locate(to);
  if (target.error != kIoOk) return target.error;
  Impl::DropAhead(source.dir);
  Impl::DropAhead(target.dir);
  if (source.drive != target.drive) return kIoNotSameDevice;
  if (target.exists) {
    bool same = target.dir == source.dir && target.name == source.name;
    if (same) return kIoOk;
    // A work name in the area held by a link, fifo or the like is stale: it goes. A file
    // there may be an earlier run's copy and is kept (the caller tries another name).
    struct stat st;
    if (!IsWorkFileName(target.spelled) || target.dir == impl_->CwdNode() ||
        fstatat(target.dir->fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) ||
        unlinkat(target.dir->fd, target.name.c_str(), 0) != 0) {
      return kIoFileExists;
    }
    target.names->Remove(target.name);
  }
  if (HasWildcards(target.spelled)) return kIoPathNotFound;
  const int from_fd = impl_->Open(source.dir), to_fd = impl_->Open(target.dir);
  if (from_fd < 0 || to_fd < 0) return kIoPathNotFound;
  struct stat source_stat;
  int64_t source_stamp = 0;
  if (!StatEntryStamped(from_fd, source.name.c_str(), &source_stat, &source_stamp)) {
    source.names->Remove(source.name);
    return kIoFileNotFound;
  }
  int error = RenameNoReplace(from_fd, source.name, to_fd, target.name);
  bool copied = false;
  if (error == EXDEV) {
    if (!S_ISREG(source_stat.st_mode)) return kIoNotSameDevice;
    int result = MoveAcrossFileSystems(from_fd, source.name, to_fd, target.name, false);
    if (result != kIoOk) return result;
    error = 0;
    copied = true;
  }
  if (error != 0) return IoResultFromErrno(error);
  if (std::string dos; source.names->DosNameOf(source.name, &dos)) {
    source.dir->vacated[dos] = DirNode::Vacated{source.name, KeptFrom(source_stat)};
  }
  source.names->Remove(source.name);
  target.names->Add(target.name, source.kind);
  // The same file under its new name (a copy: another one, stat'ed when the names are kept).
  target.names->NotePlaced(target.name, copied ? 0 : static_cast<uint64_t>(source_stat.st_ino),
                           copied ? 0 : source_stamp);
  if (S_ISDIR(source_stat.st_mode)) impl_->DropChild(source.dir, source.name);  // moved
  return kIoOk;
}

int RealDisk::Replace(const std::string& from, const std::string& to) {
  return ReplaceFile(from, to, /*original=*/false, nullptr);
}

int RealDisk::ReplaceOriginal(const std::string& from, const std::string& to,
                              const FileIdentity* was) {
  return ReplaceFile(from, to, /*original=*/true, was);
}

int RealDisk::ReplaceFile(const std::string& from, const std::string& to, bool original,
                          const FileIdentity* was) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located target = impl_->Locate(to);
  if (target.error != kIoOk) return target.error;
  Impl::Located source = impl_->Locate(from);
  if (source.error != kIoOk) return source.error;
  Impl::DropAhead(source.dir);
  Impl::DropAhead(target.dir);
  if (!source.exists) return kIoFileNotFound;
  if (source.name.empty() || target.name.empty()) return kIoAccessDenied;
  if (source.drive != target.drive) return kIoNotSameDevice;
  if (target.dir == source.dir && target.name == source.name) return kIoOk;
  if (!target.exists && HasWildcards(target.spelled)) return kIoPathNotFound;
  const int from_fd = impl_->Open(source.dir), to_fd = impl_->Open(target.dir);
  if (from_fd < 0 || to_fd < 0) return kIoPathNotFound;
  struct stat from_st;
  int64_t from_stamp = 0;
  if (!StatEntryStamped(from_fd, source.name.c_str(), &from_st, &from_stamp)) {
    return kIoFileNotFound;
  }
  // Another process may have swapped or changed the work file since the run closed it.
  if (!impl_->StillOwnWork(*source.dir, source.name, source.spelled, from_st)) {
    return kIoSharingViolation;
  }
  if (!S_ISREG(from_st.st_mode)) return kIoAccessDenied;
  // A cleaned file's original, held open (the only descriptor of it this process has) from
  // its check to its replacement, so that it is the file checked that is replaced.
  int original_fd = -1;
  struct OriginalGuard {
    int* fd;
    ~OriginalGuard() {
      if (*fd >= 0) close(*fd);
    }
  } original_guard{&original_fd};
  KeptFile kept;
  struct stat st;
  // What the new file replaces is never followed: a link, fifo or device under that name
  // is no file of the run's and is replaced itself; a directory or read-only file stays.
  if (original) {
    // The original is stat'ed through the descriptor that holds it, opened without
    // following a link and never blocking: no look-up by its name before.
    original_fd = openat(to_fd, target.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Gone meanwhile (a cleaned copy never brings it back), or a link.
    if (original_fd < 0 || fstat(original_fd, &st) != 0) return kIoSharingViolation;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode))) {
      return kIoAccessDenied;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (was != nullptr && !(IdentityOf(st) == *was))) {
      return kIoSharingViolation;  // not the file that was read
    }
    // A cleaned file stays the uploader's: it takes over the original's permission bits
    // and, as root, its owner and group.
    kept = KeptFrom(st);
  } else if (fstatat(to_fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A read-only file of another user's is no register of the run's to keep: planted to
    // keep the run from writing its own, it is replaced like any other.
    const bool kept_read_only = S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode) &&
                                st.st_uid == ThisProcess().euid;
    if (S_ISDIR(st.st_mode) || kept_read_only) return kIoAccessDenied;
    // Anything else the run writes stays its own, with the permission bits of a file of its
    // own that it replaces.
    kept = OwnOnly(KeptFrom(st));
  }
  const bool owner_kept = !original || ThisProcess().euid != 0 ||
                          (kept.uid == from_st.st_uid && kept.gid == from_st.st_gid);
  // Mostly the new file has them already, and nothing is to be set. They are set through a
  // descriptor of the new file itself, never through a name that a link could hold.
  if (kept.known && (!owner_kept || (from_st.st_mode & 0777) != (kept.mode & 0777))) {
    int fd = openat(from_fd, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat own;
    if (fd >= 0 && fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_ino == from_st.st_ino) {
      if (!owner_kept && (kept.uid != own.st_uid || kept.gid != own.st_gid) &&
          fchown(fd, kept.uid, kept.gid) != 0) {
        // The new file stays the program's own.
      }
      // The new file was made with the mode of no file in particular: compared with what
      // it has, not with what the umask took.
      if ((own.st_mode & 0777) != (kept.mode & 0777)) fchmod(fd, kept.mode & 0777);
    }
    if (fd >= 0) close(fd);
  }
  int error = 0;
  if (original_fd >= 0) {
    error = ReplaceUnlessOpened(from_fd, source.name.c_str(), to_fd, target.name.c_str(),
                                original_fd, st);
    if (error == EBUSY) return kIoSharingViolation;  // the copy stays, for the caller
  } else if (renameat(from_fd, source.name.c_str(), to_fd, target.name.c_str()) != 0) {
    error = errno;
  }
  bool copied = false;
  if (error != 0) {
    if (error != EXDEV) return IoResultFromErrno(error);
    int result = MoveAcrossFileSystems(from_fd, source.name, to_fd, target.name, true);
    if (result != kIoOk) return result;
    copied = true;
  }
  source.names->Remove(source.name);
  target.names->Add(target.name, EntryKind::kOther);
  target.names->NotePlaced(target.name, copied ? 0 : static_cast<uint64_t>(from_st.st_ino),
                           copied ? 0 : from_stamp);
  return kIoOk;
}

int RealDisk::Erase(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(path);
  if (at.error != kIoOk) return at.error;
  Impl::DropAhead(at.dir);
  if (!at.exists) return kIoFileNotFound;
  if (at.name.empty()) return kIoAccessDenied;
  EntryStat st;
  if (!StatEntry(at.dir->fd, at.name, &st)) {
    at.names->Remove(at.name);
    return kIoFileNotFound;
  }
  if (!st.regular || (st.attr & kAttrReadOnly)) return kIoAccessDenied;
  // A link goes itself, never its target.
  if (unlinkat(at.dir->fd, at.name.c_str(), 0) != 0) return IoResultFromErrno(errno);
  at.names->Remove(at.name);
  return kIoOk;
}

