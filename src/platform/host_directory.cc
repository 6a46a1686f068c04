#include "platform/host_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/name_store.h"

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

/// The stamp the store keeps of an entry (see StoredName): its birth time, else its last
/// write; 0 when it cannot be read.
int64_t StampOf(int dir_fd, std::string_view host) {
  struct statx stx;
  const std::string name(host);
  if (statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
            STATX_BTIME | STATX_MTIME, &stx) != 0) {
    return 0;
  }
  const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/// What the store kept of one directory, matched with its entries as listed now (in byte
/// order of their host names). An entry holds the name kept for its host name and inode;
/// else the name kept for its inode under a host name that is gone (it was renamed on the
/// host, or is another link of the same file); else the name kept for its host name under
/// an inode that is gone (it was put in place anew under its own name, as the program's own
/// cleaning does).
class KeptNames {
 public:
  template <class HostAt, class InodeAt>
  void Read(const NameStore& store, int dir_fd, size_t count, const HostAt& host_at,
            const InodeAt& inode_at) {
    struct stat st;
    if (fstat(dir_fd, &st) != 0) return;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
    known_ = true;
    if (!store.Read(device_, inode_, &kept_)) return;
    const std::vector<StoredName>& names = kept_.names;
    if (names.empty()) return;
    held_.assign(count, -1);
    used_.assign(names.size(), 0);
    // Host name and inode both, the two lists merged in their common order.
    std::vector<std::pair<uint32_t, uint32_t>> same_host;  // (entry, name) of another inode
    size_t unmatched = 0;
    for (size_t k = 0, r = 0; k < count; ++k) {
      const std::string_view host = host_at(k);
      while (r < names.size() && names[r].host < host) ++r;
      if (r < names.size() && names[r].host == host) {
        if (names[r].inode == inode_at(k)) {
          Hold(k, r);
          continue;
        }
        same_host.emplace_back(static_cast<uint32_t>(k), static_cast<uint32_t>(r));
      }
      ++unmatched;
    }
    // By inode, among the names kept for host names that are gone.
    if (unmatched > 0 && held_count_ < names.size()) {
      std::unordered_map<uint64_t, uint32_t> by_inode;
      for (uint32_t r = 0; r < names.size(); ++r) {
        if (!used_[r]) by_inode.emplace(names[r].inode, r);
      }
      for (size_t k = 0; k < count; ++k) {
        if (held_[k] >= 0) continue;
        const auto it = by_inode.find(inode_at(k));
        if (it == by_inode.end() || used_[it->second]) continue;
        // A freed inode is soon taken again, by the program's own new files too: only the
        // same stamp shows the same file.
        const int64_t stamp = names[it->second].stamp;
        if (stamp != 0 && StampOf(dir_fd, host_at(k)) == stamp) Hold(k, it->second);
      }
    }
    for (const auto& [k, r] : same_host) {
      if (held_[k] < 0 && !used_[r]) Hold(k, r);
    }
  }

  bool any() const { return held_count_ > 0; }

  /// The name entry k held at the last run; empty when it is new.
  std::string_view HeldBy(size_t k) const {
    if (held_.empty() || held_[k] < 0) return std::string_view();
    const StoredName& name = kept_.names[static_cast<size_t>(held_[k])];
    return name.dos.empty() ? name.host : name.dos;
  }

  /// Keeps the names now given when they differ from those kept, and forgets what was kept
  /// of sub-directories that are gone.
  template <class HostAt, class InodeAt, class IsDirectory, class NameAt>
  void Keep(const NameStore& store, int dir_fd, size_t count, const HostAt& host_at, const InodeAt& inode_at,
            const IsDirectory& is_directory, const NameAt& name_at) {
    if (!known_ || !store.writable()) return;
    const std::vector<StoredName>& names = kept_.names;
    bool same = held_count_ == count && names.size() == count;
    for (size_t k = 0; same && k < count; ++k) {
      const StoredName& kept = names[static_cast<size_t>(held_[k])];
      const std::string_view host = host_at(k), dos = name_at(k);
      same = kept.host == host && kept.inode == inode_at(k) &&
             kept.directory == is_directory(k) && (kept.dos.empty() ? host : kept.dos) == dos;
    }
    if (same) return;
    std::vector<StoredName> now(count);
    for (size_t k = 0; k < count; ++k) {
      now[k].host = host_at(k);
      now[k].inode = inode_at(k);
      now[k].directory = is_directory(k);
      // The stamp of the same file is known; another one's is read.
      const StoredName* kept =
          held_.empty() || held_[k] < 0 ? nullptr : &names[static_cast<size_t>(held_[k])];
      now[k].stamp =
          kept && kept->inode == now[k].inode ? kept->stamp : StampOf(dir_fd, now[k].host);
      const std::string_view dos = name_at(k);
      if (dos != now[k].host) now[k].dos = dos;
    }
    store.Write(device_, inode_, now);
    // A sub-directory whose inode is listed no more is gone, and what was kept of it too.
    std::unordered_set<uint64_t> listed;
    for (size_t r = 0; r < names.size(); ++r) {
      if (used_.empty() || used_[r] || !names[r].directory) continue;
      if (listed.empty()) {
        for (size_t k = 0; k < count; ++k) listed.insert(inode_at(k));
      }
      if (listed.count(names[r].inode) == 0) store.Forget(device_, names[r].inode);
    }
  }

 private:
  void Hold(size_t k, size_t r) {
    held_[k] = static_cast<int32_t>(r);
    used_[r] = 1;
    ++held_count_;
  }

  bool known_ = false;  ///< device_ and inode_ name the directory
  uint64_t device_ = 0, inode_ = 0;
  StoredDirectory kept_;
  std::vector<int32_t> held_;  ///< by entry: the kept name it holds, or -1
  std::vector<uint8_t> used_;  ///< by kept name: an entry holds it
  size_t held_count_ = 0;
};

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
  return ListDirectoryInodes(
      dir_fd, [&](const char* name, EntryKind kind, uint64_t) { return each(name, kind); },
      error);
}

bool ListDirectoryInodes(
    int dir_fd, const std::function<bool(const char* name, EntryKind kind, uint64_t inode)>& each,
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
      if (!each(name, KindOfListed(e->d_type), static_cast<uint64_t>(e->d_ino))) return true;
    }
  }
}

void DirectoryNames::Changed() {
  // Names are read on several threads at once (ahead of the walk).
  static std::atomic<uint64_t> versions{0};
  version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool DirectoryNames::Load(int dir_fd, int* error, size_t most, const NameStore* store) {
  Changed();
  // The listing as the host gives it: the names one after another, and a slot for each
  // (and its inode, for the store).
  TextStore listed_text;
  std::vector<Slot> listed;
  std::vector<uint64_t> inodes;
  if (named_) listed.reserve(listed_);
  bool too_many = false;
  const bool read = ListDirectoryInodes(
      dir_fd,
      [&](const char* name, EntryKind kind, uint64_t inode) {
        if (listed.size() == most) {
          too_many = true;
          return false;
        }
        if (store) inodes.push_back(inode);
        Slot slot;
        slot.host_size = static_cast<uint16_t>(std::min<size_t>(std::strlen(name), UINT16_MAX));
        slot.host_at = listed_text.Add(std::string_view(name, slot.host_size));
        slot.kind = kind;
        slot.live = true;
        listed.push_back(slot);
        return true;
      },
      error);
  if (too_many) *error = E2BIG;
  if (!read || too_many) {
    Clear();
    return false;
  }
  const TextStore* names_in = &listed_text;
  const auto listed_host = [&](uint32_t i) {
    return names_in->At(listed[i].host_at, listed[i].host_size);
  };

  // Kept in byte order of the host names (sorted through an index, so that no name moves).
  const size_t count = listed.size();
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  const auto by_host = [&](uint32_t a, uint32_t b) { return listed_host(a) < listed_host(b); };
  if (!std::is_sorted(order.begin(), order.end(), by_host)) {
    // Sorted by the first eight bytes of each name, read as one number, and only for equal
    // beginnings by the whole names: most comparisons then touch no name at all.
    std::vector<std::pair<uint64_t, uint32_t>> keyed(count);
    for (uint32_t i = 0; i < count; ++i) {
      const std::string_view host = listed_host(i);
      uint64_t key = 0;
      for (size_t b = 0; b < 8; ++b) {
        key = (key << 8) | (b < host.size() ? static_cast<uint8_t>(host[b]) : 0);
      }
      keyed[i] = {key, i};
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return listed_host(a.second) < listed_host(b.second);
    });
    for (size_t k = 0; k < count; ++k) order[k] = keyed[k].second;
  }
  const auto sorted_host = [&](size_t k) { return listed_host(order[k]); };

  // The names depend on nothing but the listed entries: when the host lists the same ones
  // and the changes made since were all undone, they stand as they are.
  if (named_ && removed_ == 0 && added_ == 0 && count == listed_) {
    bool same = true;
    for (uint32_t k = 0; same && k < count; ++k) {
      same = listed[order[k]].kind == slots_[k].kind && sorted_host(k) == HostOf(k);
    }
    if (same) return true;
  }

  Clear();
  text_ = std::move(listed_text);
  names_in = &text_;
  KeptNames kept;
  if (store) kept.Read(*store, dir_fd, count, sorted_host, [&](size_t k) { return inodes[order[k]]; });
  std::vector<DosName> names = AssignDosNames(
      count, sorted_host,
      [&](size_t k) { return ArrivalTime(dir_fd, std::string(sorted_host(k))); },
      kept.any() ? HeldNameAt([&](size_t k) { return kept.HeldBy(k); }) : HeldNameAt());
  if (store) {
    kept.Keep(*store, dir_fd, count, sorted_host, [&](size_t k) { return inodes[order[k]]; },
              [&](size_t k) { return listed[order[k]].kind == EntryKind::kDirectory; },
              [&](size_t k) { return names[k].view(); });
  }
  std::vector<uint64_t>().swap(inodes);
  slots_.reserve(count + count / 16 + 16);  // room for the entries the run adds
  bool hosts_are_dos = true;
  for (size_t k = 0; k < count; ++k) {
    Slot slot = listed[order[k]];
    const std::string_view dos = names[k].view();
    if (dos != sorted_host(k)) {
      slot.dos_size = static_cast<uint8_t>(dos.size());
      slot.dos_at = text_.Add(dos);
      hosts_are_dos = false;
    }
    slots_.push_back(slot);
  }
  std::vector<DosName>().swap(names);
  std::vector<uint32_t>().swap(order);
  std::vector<Slot>().swap(listed);
  const auto dos_key = [this](uint32_t i) { return DosOf(i); };
  const auto host_key = [this](uint32_t i) { return HostOf(i); };
  by_dos_.Reserve(count, dos_key);
  if (!hosts_are_dos) by_host_.Reserve(count, host_key);
  constexpr uint32_t kAhead = 8;  // how far the tables are fetched ahead of their use
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      by_dos_.Prefetch(DosOf(i + kAhead));
      if (!hosts_are_dos) by_host_.Prefetch(HostOf(i + kAhead));
    }
    by_dos_.Insert(i, dos_key);
    if (!hosts_are_dos) by_host_.Insert(i, host_key);
  }
  hosts_are_dos_ = hosts_are_dos;
  named_ = true;
  listed_ = static_cast<uint32_t>(count);
  return true;
}

void DirectoryNames::KeepHostsApart() {
  if (!hosts_are_dos_) return;
  hosts_are_dos_ = false;
  const auto host_key = [this](uint32_t i) { return HostOf(i); };
  by_host_.Reserve(slots_.size(), host_key);
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].live) by_host_.Insert(i, host_key);
  }
}

void DirectoryNames::Clear() {
  Changed();
  hosts_are_dos_ = false;
  text_.Clear();
  std::vector<Slot>().swap(slots_);
  by_dos_.Clear();
  by_host_.Clear();
  named_ = false;
  listed_ = removed_ = added_ = 0;
}

NamedEntry DirectoryNames::At(uint32_t index) const {
  return NamedEntry{DosOf(index), HostOf(index), slots_[index].kind};
}

uint32_t DirectoryNames::AddSlot(std::string_view host, std::string_view dos, EntryKind kind) {
  Slot slot;
  slot.host_size = static_cast<uint16_t>(std::min<size_t>(host.size(), UINT16_MAX));
  slot.host_at = text_.Add(host.substr(0, slot.host_size));
  if (dos != host) {
    slot.dos_size = static_cast<uint8_t>(dos.size());
    slot.dos_at = text_.Add(dos);
  }
  slot.kind = kind;
  slot.live = true;
  // A few entries added to a big directory do not double its slots.
  if (slots_.size() == slots_.capacity()) slots_.reserve(slots_.size() + slots_.size() / 16 + 16);
  slots_.push_back(slot);
  return static_cast<uint32_t>(slots_.size() - 1);
}

bool DirectoryNames::Find(const std::string& component, NamedEntry* entry) const {
  const auto dos_key = [this](uint32_t i) { return DosOf(i); };
  const auto host_key = [this](uint32_t i) { return HostOf(i); };
  uint32_t i = by_dos_.Find(DosUpCaseText(component), dos_key);
  if (i == IndexTable::kNone) {
    const std::string host = Cp437ToUtf8(component, false);
    i = hosts_are_dos_ ? by_dos_.Find(host, dos_key) : by_host_.Find(host, host_key);
    if (i == IndexTable::kNone || !slots_[i].live) return false;
  }
  *entry = At(i);
  return true;
}

bool DirectoryNames::DosNameOf(std::string_view host, std::string* dos) const {
  const uint32_t i = hosts_are_dos_ ? by_dos_.Find(host, [this](uint32_t k) { return DosOf(k); })
                                    : by_host_.Find(host, [this](uint32_t k) { return HostOf(k); });
  if (i == IndexTable::kNone || !slots_[i].live) return false;
  dos->assign(DosOf(i));
  return true;
}

std::string DirectoryNames::Add(const std::string& host, EntryKind kind) {
  if (kind != EntryKind::kOther) Changed();
  KeepHostsApart();
  const auto dos_key = [this](uint32_t i) { return DosOf(i); };
  const auto host_key = [this](uint32_t i) { return HostOf(i); };
  const uint32_t known = by_host_.Find(host, host_key);
  if (known != IndexTable::kNone && slots_[known].live) return std::string(DosOf(known));
  std::string name = PlainDosName(host);
  if (name.empty() || by_dos_.Find(name, dos_key) != IndexTable::kNone) {
    for (int attempt = 0;; ++attempt) {
      name = DosAlias(host, attempt);
      if (by_dos_.Find(name, dos_key) == IndexTable::kNone) break;
    }
  }
  if (known != IndexTable::kNone) {
    // An entry of the listing removed before: back as it was, or now another entry.
    if (DosOf(known) == name && slots_[known].kind == kind) {
      slots_[known].live = true;
      --removed_;
      by_dos_.Insert(known, dos_key);
      return name;
    }
    const uint32_t i = AddSlot(host, name, kind);
    by_host_.Replace(host, i, host_key);
    by_dos_.Insert(i, dos_key);
    ++added_;
    return name;
  }
  const uint32_t i = AddSlot(host, name, kind);
  by_host_.Insert(i, host_key);
  by_dos_.Insert(i, dos_key);
  ++added_;
  return name;
}

void DirectoryNames::Remove(std::string_view host) {
  const auto dos_key = [this](uint32_t i) { return DosOf(i); };
  const auto host_key = [this](uint32_t i) { return HostOf(i); };
  KeepHostsApart();
  const uint32_t i = by_host_.Find(host, host_key);
  if (i == IndexTable::kNone || !slots_[i].live) return;
  if (slots_[i].kind != EntryKind::kOther) Changed();
  by_dos_.Erase(DosOf(i), dos_key);
  slots_[i].live = false;
  if (i < listed_) {
    ++removed_;  // kept by its host name, should it come back as it was
    return;
  }
  --added_;
  by_host_.Erase(HostOf(i), host_key);
  if (i + 1 == slots_.size()) {
    text_.DropFrom(slots_[i].host_at);
    slots_.pop_back();
  }
}
