#include "platform/host_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace {

/// When an entry came into its directory: its birth time where the file system records
/// one, else its inode change time.
std::pair<int64_t, int64_t> ArrivalTime(int dir_fd, const std::string& host) {
  struct statx stx;
  if (statx(dir_fd, host.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
            STATX_BTIME | STATX_CTIME, &stx) != 0) {
    return {0, 0};
  }
  const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
  return {t.tv_sec, t.tv_nsec};
}

}  // namespace

EntryKind KindOfListed(unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryKind::kDirectory;
    case DT_LNK: return EntryKind::kLink;
    case DT_UNKNOWN: return EntryKind::kUnknown;
    default: return EntryKind::kOther;
  }
}

bool ListDirectory(int dir_fd, const std::function<bool(const char* name, EntryKind kind)>& each,
                   int* error) {
  // One buffer per thread, kept: a big directory is read in few calls.
  constexpr size_t kListingBuffer = 128 * 1024;
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kListingBuffer]);
  if (lseek(dir_fd, 0, SEEK_SET) < 0) {
    *error = errno;
    return false;
  }
  for (;;) {
    const ssize_t got = getdents64(dir_fd, buffer.get(), kListingBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return false;
    }
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (!each(name, KindOfListed(e->d_type))) return true;
    }
  }
}

bool DirectoryNames::Load(int dir_fd, int* error) {
  std::vector<NamedEntry> found;
  found.reserve(listing_.size());
  const bool listed = ListDirectory(
      dir_fd,
      [&](const char* name, EntryKind kind) {
        found.push_back({name, kind});
        return true;
      },
      error);
  if (!listed) {
    by_dos_.clear();
    dos_of_host_.clear();
    named_ = false;
    return false;
  }

  // The names depend on nothing but the listing: when the host lists the same entries in
  // the same order and the changes made since were all undone, they stand as they are.
  const auto same = [](const NamedEntry& a, const NamedEntry& b) {
    return a.kind == b.kind && a.host == b.host;
  };
  if (named_ && Unchanged() &&
      std::equal(found.begin(), found.end(), listing_.begin(), listing_.end(), same)) {
    touched_.clear();
    return true;
  }

  by_dos_.clear();
  dos_of_host_.clear();
  touched_.clear();
  listing_ = found;
  // Sorted through an index, so that the sort moves no strings.
  std::vector<uint32_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return found[a].host < found[b].host; });
  std::vector<std::string> hosts;
  hosts.reserve(found.size());
  for (uint32_t i : order) hosts.push_back(found[i].host);
  std::vector<std::string> names = AssignDosNames(
      hosts, [&](size_t i) { return ArrivalTime(dir_fd, hosts[i]); });
  by_dos_.reserve(found.size());
  dos_of_host_.reserve(found.size());
  for (size_t k = 0; k < order.size(); ++k) {
    NamedEntry& entry = found[order[k]];
    dos_of_host_.emplace(entry.host, names[k]);
    by_dos_.emplace(std::move(names[k]), std::move(entry));
  }
  named_ = true;
  return true;
}

DirectoryNames::EntryState DirectoryNames::StateOf(const std::string& host) const {
  auto it = dos_of_host_.find(host);
  if (it == dos_of_host_.end()) return std::nullopt;
  auto entry = by_dos_.find(it->second);
  return std::make_pair(it->second, entry == by_dos_.end() ? EntryKind::kUnknown
                                                           : entry->second.kind);
}

void DirectoryNames::Touch(const std::string& host) {
  if (!touched_.count(host)) touched_.emplace(host, StateOf(host));
}

bool DirectoryNames::Unchanged() const {
  for (const auto& [host, state] : touched_) {
    if (StateOf(host) != state) return false;
  }
  return true;
}

const std::pair<const std::string, NamedEntry>* DirectoryNames::Find(
    const std::string& component) const {
  auto it = by_dos_.find(DosUpCaseText(component));
  if (it != by_dos_.end()) return &*it;
  auto host = dos_of_host_.find(Cp437ToUtf8(component, false));
  if (host == dos_of_host_.end()) return nullptr;
  it = by_dos_.find(host->second);
  return it == by_dos_.end() ? nullptr : &*it;
}

const std::string* DirectoryNames::DosNameOf(const std::string& host) const {
  auto it = dos_of_host_.find(host);
  return it == dos_of_host_.end() ? nullptr : &it->second;
}

std::string DirectoryNames::Add(const std::string& host, EntryKind kind) {
  if (const std::string* known = DosNameOf(host)) return *known;
  Touch(host);
  std::string name = PlainDosName(host);
  if (name.empty() || by_dos_.count(name)) {
    for (int attempt = 0;; ++attempt) {
      name = DosAlias(host, attempt);
      if (!by_dos_.count(name)) break;
    }
  }
  dos_of_host_.emplace(host, name);
  by_dos_.emplace(name, NamedEntry{host, kind});
  return name;
}

void DirectoryNames::Remove(const std::string& host) {
  auto it = dos_of_host_.find(host);
  if (it == dos_of_host_.end()) return;
  Touch(host);
  by_dos_.erase(it->second);
  dos_of_host_.erase(it);
}
