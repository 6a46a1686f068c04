#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/entry_stat.h"
#include "disk/host_files.h"
#include "disk/kept_file.h"
#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"

// Reading and writing files: opening them never through a link the run did not choose, the
// work files the disk made (put in place only while their names hold them whole), the
// concurrent reads of a directory's files, and what tells a file the run's own.

namespace {

/// A directory's files for readers on other threads: a descriptor of its own for the pinned
/// directory (so that closing the pinned one to spare descriptors does not touch it) and the
/// host names, fixed when it is made: views into the directory's names, which it holds, so
/// that a directory of long names does not cost them twice. Every open goes through that
/// descriptor, never through a link, and never blocks.
class PinnedDirectoryReads : public ConcurrentReads {
 public:
  PinnedDirectoryReads(int dir_fd, std::vector<std::string_view> hosts, TextStore::Hold hold)
      : dir_fd_(dir_fd), hosts_(std::move(hosts)), hold_(std::move(hold)) {}
  ~PinnedDirectoryReads() override { close(dir_fd_); }
  PinnedDirectoryReads(const PinnedDirectoryReads&) = delete;
  PinnedDirectoryReads& operator=(const PinnedDirectoryReads&) = delete;

  std::unique_ptr<InputFile> Open(size_t index, FileIdentity* identity) override {
    if (index >= hosts_.size() || hosts_[index].empty()) return nullptr;
    const std::string_view host = hosts_[index];
    char spelled[NAME_MAX + 1];
    if (host.size() > NAME_MAX) return nullptr;
    std::memcpy(spelled, host.data(), host.size());
    spelled[host.size()] = '\0';
    const int fd = openat(dir_fd_, spelled, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // A file of several names is read as a link is: not at all (the ordinary way tells).
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
      close(fd);
      return nullptr;
    }
    // O_NONBLOCK means nothing to a regular file's reads: it can stay.
    *identity = IdentityOf(st);
    return std::make_unique<HostInputFile>(fd, static_cast<int64_t>(st.st_size));
  }

 private:
  const int dir_fd_;
  const std::vector<std::string_view> hosts_;
  const TextStore::Hold hold_;  // what the views lie in
};

}  // namespace

bool RealDisk::Impl::IdentityOfDir(const DirNode& dir, dev_t* dev, ino_t* ino) {
  if (!dir.identified) {
    struct stat st;
    if (dir.fd < 0 || fstat(dir.fd, &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
  }
  *dev = dir.dev;
  *ino = dir.ino;
  return true;
}

bool RealDisk::Impl::StillOwnWork(const DirNode& dir, const std::string& name,
                                  const std::string& spelled, const struct stat& now) {
  if (!IsWorkFileName(spelled)) return true;
  dev_t dir_dev = 0;
  ino_t dir_ino = 0;
  if (!IdentityOfDir(dir, &dir_dev, &dir_ino)) return false;
  auto it = work_files.find({dir_dev, dir_ino, name});
  if (it == work_files.end()) return true;  // none of this disk's making
  const WorkFile made = it->second;
  work_files.erase(it);
  return now.st_dev == made.dev && now.st_ino == made.ino && made.written->closed_whole &&
         now.st_size == made.written->bytes && now.st_nlink == 1;
}

std::unique_ptr<InputFile> RealDisk::OpenRead(const std::string& path, int* result) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(path);
  if (!Impl::IsExistingFile(at, result)) return nullptr;
  const bool follow = impl_->FollowsLinks(at);
  int fd = -1;
  int64_t size = -1;
  nlink_t links = 1;
  *result = OpenRegular(at.dir->fd, at.name, O_RDONLY | (follow ? 0 : O_NOFOLLOW), false, &fd,
                        &size, 0666, &links);
  if (*result != kIoOk) {
    // A link in the area is listed, but what it points to is none of the run's business:
    // it reads as a file without content.
    if (!follow && errno == ELOOP) {
      *result = kIoOk;
      return std::make_unique<HostInputFile>(-1);
    }
    if (*result == kIoFileNotFound) at.names->Remove(at.name);
    return nullptr;
  }
  // A regular file of several names is read as a link is: another of its names may lie
  // outside the area, made by an uploader to have the run publish what it holds.
  if (!follow && links > 1) {
    close(fd);
    return std::make_unique<HostInputFile>(-1);
  }
  return std::make_unique<HostInputFile>(fd, size);
}

std::unique_ptr<OutputFile> RealDisk::Create(const std::string& path, int* result) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(path);
  *result = at.error;
  if (*result != kIoOk) return nullptr;
  Impl::DropAhead(at.dir);
  if (at.name.empty() || (!at.exists && HasWildcards(at.spelled))) {
    *result = at.name.empty() ? kIoAccessDenied : kIoPathNotFound;
    return nullptr;
  }
  const int dir_fd = at.dir->fd;
  KeptFile kept;
  if (!at.exists) {
    auto old = at.dir->vacated.find(DosUpCaseText(at.spelled));
    if (old != at.dir->vacated.end() && old->second.host == at.name) {
      kept = OwnOnly(old->second.kept);
    }
  }
  int fd = -1;
  if (impl_->FollowsLinks(at)) {
    // The operator's own file in the current directory: created over, a link followed.
    if (!at.exists) {
      *result = OpenRegular(dir_fd, at.name, O_RDWR | O_CREAT | O_EXCL, true, &fd, nullptr,
                            CreateMode(kept));
      if (*result == kIoOk) {
        KeepWhatItWas(fd, kept);
        at.names->Add(at.name, EntryKind::kOther);
        return std::make_unique<HostOutputFile>(fd);
      }
      if (*result != kIoFileExists) return nullptr;
      // Made behind this layer's back since the directory was read: create over it.
      at.names->Add(at.name, EntryKind::kUnknown);
    }
    *result = OpenRegular(dir_fd, at.name, O_WRONLY, true, &fd);
    if (*result != kIoOk) return nullptr;
    if (ftruncate(fd, 0) != 0) {
      *result = IoResultFromErrno(errno);
      close(fd);
      return nullptr;
    }
    return std::make_unique<HostOutputFile>(fd);
  }

  // Anywhere else, and for a work file everywhere, the new file is the program's own: it is
  // created exclusively, never through a link, and what holds the name is removed first (a
  // link itself, never its target). A directory is never removed; a read-only file only
  // when it holds a work name.
  // Open for reading too: a work file is read back through its own descriptor.
  const int kExclusive = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  *result = at.exists ? kIoFileExists
                      : OpenRegular(dir_fd, at.name, kExclusive, true, &fd, nullptr,
                                    CreateMode(kept, 0644));
  if (*result == kIoFileExists) {
    struct stat st;
    if (fstatat(dir_fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const bool work = IsWorkFileName(at.spelled);
      if (S_ISDIR(st.st_mode) || (!work && S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode))) {
        *result = kIoAccessDenied;
        return nullptr;
      }
      if (!work) kept = OwnOnly(KeptFrom(st));
      if (unlinkat(dir_fd, at.name.c_str(), 0) != 0) {
        *result = IoResultFromErrno(errno);
        return nullptr;
      }
    }
    *result = OpenRegular(dir_fd, at.name, kExclusive, true, &fd, nullptr,
                          CreateMode(kept, 0644));
  }
  if (*result != kIoOk) {
    if (at.exists) at.names->Remove(at.name);
    return nullptr;
  }
  KeepWhatItWas(fd, kept);
  at.names->Add(at.name, EntryKind::kOther);
  // Another file than the one read holds the name: stat'ed when the names are kept.
  if (at.exists) at.names->NotePlaced(at.name, 0, 0);
  if (IsWorkFileName(at.spelled)) {
    // Noted, so that it is put in place only while its name still holds it whole.
    dev_t dir_dev = 0;
    ino_t dir_ino = 0;
    struct stat own;
    if (Impl::IdentityOfDir(*at.dir, &dir_dev, &dir_ino) && fstat(fd, &own) == 0) {
      auto note = std::make_shared<WrittenNote>();
      impl_->work_files[{dir_dev, dir_ino, at.name}] =
          Impl::WorkFile{own.st_dev, own.st_ino, note};
      return std::make_unique<HostOutputFile>(fd, std::move(note));
    }
  }
  return std::make_unique<HostOutputFile>(fd);
}

std::unique_ptr<OutputFile> RealDisk::OpenAppend(const std::string& path, int* result) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(path);
  if (!Impl::IsExistingFile(at, result)) return nullptr;
  Impl::DropAhead(at.dir);
  const int nofollow = impl_->FollowsLinks(at) ? 0 : O_NOFOLLOW;
  int fd = -1;
  *result = OpenRegular(at.dir->fd, at.name, O_WRONLY | O_APPEND | nofollow, true, &fd);
  if (*result != kIoOk) return nullptr;
  return std::make_unique<HostOutputFile>(fd);
}

std::unique_ptr<ConcurrentReads> RealDisk::ReadConcurrently(
    const std::string& directory, const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return nullptr;
  int error = kIoOk;
  DirectoryNames* listed = impl_->Names(dir, &error);
  if (listed == nullptr) return nullptr;
  std::vector<std::string_view> hosts;
  hosts.reserve(names.size());
  for (const std::string& name : names) {
    NamedEntry entry;
    const bool found = name.find('\0') == std::string::npos && listed->Find(name, &entry);
    hosts.push_back(found ? entry.host : std::string_view());
  }
  const int pinned = impl_->Open(dir);
  const int fd = pinned < 0 ? -1 : fcntl(pinned, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::make_unique<PinnedDirectoryReads>(fd, std::move(hosts), listed->HoldNames());
}

bool RealDisk::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(path);
  int result = kIoOk;
  if (!Impl::IsExistingFile(at, &result)) return false;
  struct stat st;
  if (fstatat(at.dir->fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) at.names->Remove(at.name);  // gone behind this layer's back
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  *identity = IdentityOf(st);
  return true;
}

bool RealDisk::OwnedByRun(const InputFile& file) {
  // A file without a descriptor is a link's or a file of several names: nothing of it read.
  const int fd = file.HostDescriptor();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ThisProcess().euid &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_nlink == 1;
}
