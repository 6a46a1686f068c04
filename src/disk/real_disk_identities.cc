#include <fcntl.h>
#include <unistd.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "disk/entry_stat.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"
#include "dos/dos_names.h"
#include "process/worker_pool.h"

void RealDisk::KeepListedIdentities(bool keep) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const std::thread::id self = std::this_thread::get_id();
  // What this thread's searches kept goes, as a new directory's work begins.
  std::erase_if(impl_->listed, [&](const Impl::Listed& set) { return set.by == self; });
  std::erase(impl_->keeping, self);
  if (keep) impl_->keeping.push_back(self);
}

bool RealDisk::IdentitiesOf(const std::string& directory, const std::vector<std::string>& names,
                            std::vector<FileIdentity>* identities, std::vector<uint8_t>* found) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return false;
  int error = kIoOk;
  DirectoryNames* listed = impl_->Names(dir, &error);
  if (listed == nullptr) return false;
  // The host names, copied: the stats go without the lock.
  std::vector<std::string> hosts(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    NamedEntry entry;
    const bool known = names[i].find('\0') == std::string::npos && listed->Find(names[i], &entry);
    if (known && entry.host.size() <= NAME_MAX) hosts[i] = entry.host;
  }
  identities->assign(names.size(), FileIdentity());
  found->assign(names.size(), 0);
  // What the directory's last search stat'ed is told as it found it, and taken; only the
  // rest now.
  const std::string path = DosUpCaseText(directory);
  const auto kept = std::find_if(impl_->listed.begin(), impl_->listed.end(), [&](const auto& set) {
    return set.dir == dir && set.path == path;
  });
  if (kept != impl_->listed.end()) {
    for (size_t i = 0; i < names.size(); ++i) {
      const auto listed_file = kept->identities.find(names[i]);
      if (listed_file == kept->identities.end()) continue;
      (*identities)[i] = listed_file->second;
      (*found)[i] = 1;
      hosts[i].clear();
    }
    impl_->listed.erase(kept);
  }
  // A descriptor of its own: the pinned one may be closed meanwhile.
  const int pinned = impl_->Open(dir);
  const int fd = pinned < 0 ? -1 : fcntl(pinned, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  WorkerPool* const workers = impl_->workers;
  lock.unlock();
  // As GetFileIdentity: the entry itself (a link not followed), a regular file only.
  ForEachPiece(workers, names.size(), 64, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const std::string& host = hosts[i];
      if (host.empty()) continue;
      struct stat st;
      if (fstatat(fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        (*identities)[i] = IdentityOf(st);
        (*found)[i] = 1;
      }
    }
  });
  close(fd);
  return true;
}
