#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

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
  impl_->keep_listed = keep;
  impl_->listed.clear();
  impl_->listed_dir = nullptr;
  impl_->listed_path.clear();
}

bool RealDisk::IdentitiesOf(const std::string& directory, const std::vector<std::string>& names,
                            std::vector<FileIdentity>* identities, std::vector<uint8_t>* found) {
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return false;
  int error = kIoOk;
  DirectoryNames* listed = impl_->Names(dir, &error);
  if (listed == nullptr) return false;
  std::vector<std::string_view> hosts;
  hosts.reserve(names.size());
  for (const std::string& name : names) {
    NamedEntry entry;
    const bool known = name.find('\0') == std::string::npos && listed->Find(name, &entry);
    hosts.push_back(known && entry.host.size() <= NAME_MAX ? entry.host : std::string_view());
  }
  identities->assign(names.size(), FileIdentity());
  found->assign(names.size(), 0);
  // What the directory's last search stat'ed is told as it found it; only the rest now.
  if (impl_->keep_listed && impl_->listed_dir == dir &&
      impl_->listed_path == DosUpCaseText(directory)) {
    for (size_t i = 0; i < names.size(); ++i) {
      const auto listed_file = impl_->listed.find(names[i]);
      if (listed_file == impl_->listed.end()) continue;
      (*identities)[i] = listed_file->second;
      (*found)[i] = 1;
      hosts[i] = std::string_view();
    }
  }
  const int fd = dir->fd;
  // As GetFileIdentity: the entry itself (a link not followed), a regular file only.
  ForEachPiece(impl_->workers, names.size(), 64, [&](size_t begin, size_t end) {
    char spelled[NAME_MAX + 1];
    for (size_t i = begin; i < end; ++i) {
      const std::string_view host = hosts[i];
      if (host.empty()) continue;
      std::memcpy(spelled, host.data(), host.size());
      spelled[host.size()] = '\0';
      struct stat st;
      if (fstatat(fd, spelled, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        (*identities)[i] = IdentityOf(st);
        (*found)[i] = 1;
      }
    }
  });
  return true;
}
