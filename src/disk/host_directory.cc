#include "disk/host_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

#include "disk/entry_stat.h"
#include "disk/host_calls.h"
#include "dos/cp437.h"
#include "dos/dos_names.h"
#include "disk/name_store.h"
#include "process/worker_pool.h"

namespace {

/// The stamp the store keeps of an entry (see StoredName, EntryStamp); 0 when it cannot be
/// read.
int64_t StampOf(int dir_fd, std::string_view host) {
  const std::string name(host);
  return EntryStamp(dir_fd, name.c_str());
}

/// What the store kept of one directory, matched with its entries as listed now (in byte
/// order of their host names) while the store's file is read: a few bytes an entry, the kept
/// lines themselves only for the host names that are not listed. An entry holds the name kept
/// for its host name and inode; else the name kept for its inode under a host name that is
/// gone, with the same stamp (it was renamed on the host, or is another link of the same
/// file); else the name kept for its host name under an inode that is gone (it was put in
/// place anew under its own name, as the program's own cleaning does).
class KeptNames {
 public:
  template <class HostAt, class InodeAt, class IsDirectory, class StampAt>
  void Read(const NameStore& store, int dir_fd, size_t count, const HostAt& host_at,
            const InodeAt& inode_at, const IsDirectory& is_directory, const StampAt& stamp_at) {
    struct stat st;
    if (fstat(dir_fd, &st) != 0) return;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
    known_ = true;
    held_.assign(count, kNew);
    stamps_.assign(count, 0);
    // The kept lines and the listing merged in their common order.
    size_t k = 0;
    const bool sound = store.Read(device_, inode_, [&](const StoredName& kept) {
      while (k < count && host_at(k) < kept.host) ++k;
      if (k < count && host_at(k) == kept.host && kept.inode == inode_at(k)) {
        if (kept.directory != is_directory(k)) differs_ = true;
        Hold(k, kept.dos, kept.stamp);
        if (kept.stamp == 0) unstamped_.push_back(k);
        ++k;
        return;
      }
      Loose loose;
      loose.host.assign(kept.host);
      loose.dos.assign(kept.dos);
      loose.inode = kept.inode;
      loose.stamp = kept.stamp;
      loose.directory = kept.directory;
      if (k < count && host_at(k) == kept.host) loose.same_host = static_cast<int64_t>(k);
      loose_.push_back(std::move(loose));
    });
    if (!sound) {  // lost: every entry is new
      held_.assign(count, kNew);
      unstamped_.clear();
      aliases_.clear();
      loose_.clear();
      held_count_ = 0;
      differs_ = true;
      return;
    }
    if (loose_.empty()) return;
    differs_ = true;
    // By inode, among the names kept for host names that are not listed (or not so).
    std::unordered_map<uint64_t, size_t> by_inode;
    for (size_t r = 0; r < loose_.size(); ++r) by_inode.emplace(loose_[r].inode, r);
    for (size_t e = 0; e < count && held_count_ < count; ++e) {
      if (held_[e] != kNew) continue;
      const auto it = by_inode.find(inode_at(e));
      if (it == by_inode.end()) continue;
      Loose& loose = loose_[it->second];
      // A freed inode is soon taken again, by the program's own new files too: only the
      // same stamp shows the same file.
      if (loose.used || loose.stamp == 0 || stamp_at(e) != loose.stamp) continue;
      loose.used = true;
      Hold(e, loose.dos, loose.stamp);
    }
    for (Loose& loose : loose_) {
      if (loose.used || loose.same_host < 0 || held_[loose.same_host] != kNew) continue;
      loose.used = true;
      loose.refreshed = true;
      Hold(static_cast<size_t>(loose.same_host), loose.dos, 0);
    }
  }

  bool any() const { return held_count_ > 0; }

  /// The name entry k held at the last run; empty when it is new.
  std::string_view HeldBy(size_t k, std::string_view host) const {
    if (held_.empty()) return std::string_view();
    switch (held_[k]) {
      case kNew: return std::string_view();
      case kOwnName: return host;
      default: {
        const auto it = std::lower_bound(
            aliases_.begin(), aliases_.end(), k,
            [](const std::pair<size_t, DosName>& a, size_t key) { return a.first < key; });
        return it->second.view();
      }
    }
  }

  /// Keeps the names now given when they differ from those kept, and forgets what was kept
  /// of sub-directories that are gone.
  /// True when the store holds these names now (written, or kept as they were).
  template <class HostAt, class InodeAt, class IsDirectory, class NameAt, class StampAt>
  bool Keep(const NameStore& store, size_t count, const HostAt& host_at,
            const InodeAt& inode_at, const IsDirectory& is_directory, const NameAt& name_at,
            const StampAt& stamp_at) {
    if (!known_ || !store.writable()) return false;
    // An entry put in place anew under its own name (a register rewritten) needs no new
    // line: its host name holds the name all the same, and its old inode and stamp match no
    // other file.
    bool same = !differs_ && held_count_ == count;
    // A line kept without a stamp (none was known when it was written) gets the one the
    // stats now give.
    for (size_t u = 0; same && u < unstamped_.size(); ++u) same = stamp_at(unstamped_[u]) == 0;
    if (same || (held_count_ == count && OnlyRefreshed())) {
      same = true;
      for (size_t k = 0; same && k < count; ++k) same = HeldBy(k, host_at(k)) == name_at(k);
      if (same) return true;
    }
    const bool written = store.Write(device_, inode_, count, [&](size_t k) {
      StoredName now;
      now.host = host_at(k);
      now.inode = inode_at(k);
      now.directory = is_directory(k);
      // The stamp of the same file is known; another one's is read.
      now.stamp = stamps_.empty() || stamps_[k] == 0 ? stamp_at(k) : stamps_[k];
      const std::string_view dos = name_at(k);
      if (dos != now.host) now.dos = dos;
      return now;
    });
    // A sub-directory whose inode is listed no more is gone, and what was kept of it too.
    std::unordered_set<uint64_t> listed;
    for (const Loose& loose : loose_) {
      if (loose.used || !loose.directory) continue;
      if (listed.empty()) {
        for (size_t k = 0; k < count; ++k) listed.insert(inode_at(k));
      }
      if (listed.count(loose.inode) == 0) store.Forget(device_, loose.inode);
    }
    return written;
  }

  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

 private:
  static constexpr uint8_t kNew = 0, kOwnName = 1, kAlias = 2;

  /// A kept line whose host name and inode are not listed together.
  struct Loose {
    std::string host, dos;
    uint64_t inode = 0;
    int64_t stamp = 0;
    bool directory = false;
    int64_t same_host = -1;  ///< the entry listed under its host name, with another inode
    bool used = false;       ///< an entry holds its name
    bool refreshed = false;  ///< by its host name: only its inode changed
  };

  /// True when every kept line not matched whole only lost its inode to a new one under the
  /// same host name.
  bool OnlyRefreshed() const {
    for (const Loose& loose : loose_) {
      if (!loose.refreshed) return false;
    }
    return true;
  }

  void Hold(size_t k, std::string_view dos, int64_t stamp) {
    if (dos.empty()) {
      held_[k] = kOwnName;
    } else {
      held_[k] = kAlias;
      DosName name;
      name.Set(dos.substr(0, sizeof name.text));
      // Entries are held in order, but for the few found again by inode or host name.
      const auto at = std::lower_bound(
          aliases_.begin(), aliases_.end(), k,
          [](const std::pair<size_t, DosName>& a, size_t key) { return a.first < key; });
      aliases_.insert(at, {k, name});
    }
    stamps_[k] = stamp;
    ++held_count_;
  }

  std::vector<size_t> unstamped_;  ///< entries held by a line without a stamp
  bool known_ = false;  ///< device_ and inode_ name the directory
  uint64_t device_ = 0, inode_ = 0;
  std::vector<uint8_t> held_;    ///< by entry: kNew, kOwnName or kAlias
  std::vector<int64_t> stamps_;  ///< by entry: the kept stamp of the same file, or 0
  std::vector<std::pair<size_t, DosName>> aliases_;  ///< the names held that are no host name
  std::vector<Loose> loose_;
  size_t held_count_ = 0;
  bool differs_ = false;  ///< the kept lines are not the listing's
};

}  // namespace

/// The room kept after a host name for its DOS name.
constexpr size_t kDosNameRoom = sizeof(DosName::text);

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
  return ReadDirectoryEntries(dir_fd, each, error);
}

void DirectoryNames::Changed() {
  // Names are read on several threads at once (ahead of the walk).
  static std::atomic<uint64_t> versions{0};
  version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool DirectoryNames::Load(int dir_fd, int* error, size_t most, const NameStore* store,
                          ListedStats* stats, bool stamps_now) {
  Changed();
  // The listing as the host gives it: the names one after another, and a slot for each
  // (and its inode, for the store).
  TextStore listed_text;
  std::vector<Slot> listed;
  std::vector<uint64_t> inodes;
  if (named_) listed.reserve(listed_);
  bool too_many = false;
  std::string spelled;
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
        spelled.assign(name, slot.host_size);
        // A name that is no DOS name gets one: room for it is kept right after the name.
        if (!IsValidDosName(spelled)) spelled.append(kDosNameRoom, '\0');
        slot.host_at = listed_text.Add(spelled);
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
  // Each entry's one stat, by the index the names give it (their byte order).
  if (stats) {
    stats->stats.clear();
    stats->state.clear();
    if (count <= stats->most) {
      stats->stats.resize(count);
      stats->state.assign(count, ListedStats::kNotStated);
      ForEachPiece(stats->workers, count, 64, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
          if (!stats->directories && listed[order[k]].kind == EntryKind::kDirectory) continue;
          stats->state[k] = StatEntry(dir_fd, sorted_host(k), &stats->stats[k])
                                ? ListedStats::kStated
                                : ListedStats::kGone;
        }
      });
    }
  }
  // The stamp the store keeps of an entry: from its stat, else read now (always so for a
  // directory, which a search for files does not stat), or left unknown (0) for the stats
  // of a search to come.
  bool deferred = false;
  const auto stamp_at = [&](size_t k) -> int64_t {
    if (stats && stats->Taken(count)) {
      if (stats->state[k] == ListedStats::kStated) return stats->stats[k].stamp;
      if (stats->state[k] == ListedStats::kGone) return 0;
    }
    if (stamps_now || listed[order[k]].kind == EntryKind::kDirectory) {
      return StampOf(dir_fd, sorted_host(k));
    }
    deferred = true;
    return 0;
  };
  // A stamp that tells a renamed file from another that took its inode is always read.
  const auto stamp_now = [&](size_t k) -> int64_t {
    if (stats && stats->Taken(count) && stats->state[k] != ListedStats::kNotStated) {
      return stats->state[k] == ListedStats::kStated ? stats->stats[k].stamp : 0;
    }
    return StampOf(dir_fd, sorted_host(k));
  };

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
  const auto inode_at = [&](size_t k) { return inodes[order[k]]; };
  const auto is_directory = [&](size_t k) {
    return listed[order[k]].kind == EntryKind::kDirectory;
  };
  if (store) kept.Read(*store, dir_fd, count, sorted_host, inode_at, is_directory, stamp_now);
  std::vector<DosName> names = AssignDosNames(
      count, sorted_host,
      [&](size_t k) { return EntryArrivalTime(dir_fd, std::string(sorted_host(k)).c_str()); },
      kept.any() ? HeldNameAt([&](size_t k) { return kept.HeldBy(k, sorted_host(k)); })
                 : HeldNameAt());
  if (store) {
    store_current_ = kept.Keep(*store, count, sorted_host, inode_at, is_directory,
                               [&](size_t k) { return names[k].view(); }, stamp_at);
    store_device_ = kept.device();
    store_inode_ = kept.inode();
    stamps_wanted_ = store_current_ && deferred;
  }
  std::vector<uint64_t>().swap(inodes);
  slots_.reserve(count + count / 16 + 16);  // room for the entries the run adds
  bool hosts_are_dos = true;
  for (size_t k = 0; k < count; ++k) {
    Slot slot = listed[order[k]];
    const std::string_view host = sorted_host(k), dos = names[k].view();
    if (dos != host) {
      hosts_are_dos = false;
      spelled.assign(host);
      if (!IsValidDosName(spelled)) {
        text_.Write(slot.host_at + slot.host_size, dos);  // into the room kept for it
        slot.dos_size = static_cast<uint8_t>(dos.size()) & 0x7F;
      } else {
        KeepNames(host, dos, &text_, &slot);  // a DOS name held in place of its own
      }
    }
    slots_.push_back(slot);
  }
  std::vector<DosName>().swap(names);
  std::vector<uint32_t>().swap(order);
  std::vector<Slot>().swap(listed);
  hosts_are_dos_ = hosts_are_dos;
  named_ = true;
  listed_ = static_cast<uint32_t>(count);
  // Names that are all DOS names are found in the sorted slots themselves.
  if (!hosts_are_dos) BuildTables();
  return true;
}

void DirectoryNames::BuildTables() {
  const auto dos_key = [this](uint32_t i) { return DosOf(i); };
  const auto host_key = [this](uint32_t i) { return HostOf(i); };
  const uint32_t count = static_cast<uint32_t>(slots_.size());
  by_dos_.Reserve(count, dos_key);
  by_host_.Reserve(count, host_key);
  constexpr uint32_t kAhead = 8;  // how far the tables are fetched ahead of their use
  for (uint32_t i = 0; i < count; ++i) {
    if (!slots_[i].live) continue;
    if (i + kAhead < count) {
      by_dos_.Prefetch(DosOf(i + kAhead));
      by_host_.Prefetch(HostOf(i + kAhead));
    }
    by_dos_.Insert(i, dos_key);
    by_host_.Insert(i, host_key);
  }
}

void DirectoryNames::KeepHostsApart() {
  if (!hosts_are_dos_) return;
  hosts_are_dos_ = false;
  BuildTables();
}

uint32_t DirectoryNames::FindSorted(std::string_view name) const {
  uint32_t from = 0, to = static_cast<uint32_t>(slots_.size());
  while (from < to) {
    const uint32_t middle = from + (to - from) / 2;
    if (HostOf(middle) < name) {
      from = middle + 1;
    } else {
      to = middle;
    }
  }
  return from < slots_.size() && HostOf(from) == name ? from : IndexTable::kNone;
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
  store_current_ = false;
  stamps_wanted_ = false;
  placed_.clear();
}

NamedEntry DirectoryNames::At(uint32_t index) const {
  return NamedEntry{DosOf(index), HostOf(index), slots_[index].kind};
}

void DirectoryNames::KeepNames(std::string_view host, std::string_view dos, TextStore* text,
                               Slot* slot) {
  if (dos == host) {
    slot->host_at = text->Add(host);
    slot->dos_size = 0;
    return;
  }
  // One text, so that both lie in one block.
  std::string both;
  both.reserve(host.size() + dos.size());
  both.append(host).append(dos);
  slot->host_at = text->Add(both);
  slot->dos_size = static_cast<uint8_t>(dos.size()) & 0x7F;
}

uint32_t DirectoryNames::AddSlot(std::string_view host, std::string_view dos, EntryKind kind) {
  Slot slot;
  slot.host_size = static_cast<uint16_t>(std::min<size_t>(host.size(), UINT16_MAX));
  KeepNames(host.substr(0, slot.host_size), dos, &text_, &slot);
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
  uint32_t i = hosts_are_dos_ ? FindSorted(DosUpCaseText(component))
                              : by_dos_.Find(DosUpCaseText(component), dos_key);
  if (i == IndexTable::kNone) {
    const std::string host = Cp437ToUtf8(component, false);
    i = hosts_are_dos_ ? FindSorted(host) : by_host_.Find(host, host_key);
    if (i == IndexTable::kNone || !slots_[i].live) return false;
  }
  *entry = At(i);
  return true;
}

bool DirectoryNames::DosNameOf(std::string_view host, std::string* dos) const {
  const uint32_t i = hosts_are_dos_ ? FindSorted(host)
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

void DirectoryNames::NotePlaced(std::string_view host, uint64_t inode, int64_t stamp) {
  const auto it = placed_.find(host);
  if (it != placed_.end()) {
    it->second = {inode, stamp};
  } else {
    placed_.emplace(std::string(host), std::make_pair(inode, stamp));
  }
}

bool DirectoryNames::KeepChanges(const NameStore& store, int dir_fd,
                                 const std::vector<int64_t>* stamps) {
  if (!store_current_ || !store.writable()) return false;
  if (stamps && (!stamps_wanted_ || stamps->size() != listed_)) stamps = nullptr;
  stamps_wanted_ = false;
  // The inode and stamp of each entry read, as the store took them then: its lines and the
  // entries read lie in the same order.
  std::vector<std::pair<uint64_t, int64_t>> kept(listed_, {0, 0});
  std::vector<uint8_t> known(listed_, 0);
  uint32_t k = 0;
  const bool sound = store.Read(store_device_, store_inode_, [&](const StoredName& line) {
    while (k < listed_ && HostOf(k) < line.host) ++k;
    if (k < listed_ && HostOf(k) == line.host) {
      kept[k] = {line.inode, line.stamp};
      known[k] = 1;
      ++k;
    }
  });
  if (!sound) return false;
  // The stamps a search's stats give to lines kept without one.
  size_t filled = 0;
  for (uint32_t i = 0; stamps && i < listed_; ++i) {
    if (known[i] && kept[i].second == 0 && (*stamps)[i] != 0) {
      kept[i].second = (*stamps)[i];
      ++filled;
    }
  }
  if (filled == 0 && !members_changed()) return true;
  // The live entries in byte order of their host names: those read are so already, those
  // added since go in among them.
  std::vector<uint32_t> added;
  for (uint32_t i = listed_; i < slots_.size(); ++i) {
    if (slots_[i].live) added.push_back(i);
  }
  std::sort(added.begin(), added.end(),
            [this](uint32_t a, uint32_t b) { return HostOf(a) < HostOf(b); });
  std::vector<uint32_t> order;
  order.reserve(by_dos_.size());
  size_t a = 0;
  for (uint32_t i = 0; i < listed_; ++i) {
    if (!slots_[i].live) continue;
    while (a < added.size() && HostOf(added[a]) < HostOf(i)) order.push_back(added[a++]);
    order.push_back(i);
  }
  while (a < added.size()) order.push_back(added[a++]);
  // Each entry's inode and stamp: as placed, as kept, else from its one stat now (an entry
  // gone meanwhile is left out).
  std::vector<std::pair<uint64_t, int64_t>> identity(order.size(), {0, 0});
  size_t live = 0;
  for (size_t j = 0; j < order.size(); ++j) {
    const uint32_t i = order[j];
    const std::string_view host = HostOf(i);
    const auto placed = placed_.find(host);
    std::pair<uint64_t, int64_t> id{0, 0};
    if (placed != placed_.end()) {
      id = placed->second;
    } else if (i < listed_ && known[i]) {
      id = kept[i];
    }
    if (id.first == 0) {
      struct stat st;
      int64_t stamp = 0;
      if (host.size() > NAME_MAX ||
          !StatEntryStamped(dir_fd, std::string(host).c_str(), &st, &stamp)) {
        continue;
      }
      id = {static_cast<uint64_t>(st.st_ino), stamp};
    }
    order[live] = i;
    identity[live] = id;
    ++live;
  }
  std::vector<std::pair<uint64_t, int64_t>>().swap(kept);
  return store.Write(store_device_, store_inode_, live, [&](size_t j) {
    const uint32_t i = order[j];
    StoredName now;
    now.host = HostOf(i);
    const std::string_view dos = DosOf(i);
    if (dos != now.host) now.dos = dos;
    now.inode = identity[j].first;
    now.stamp = identity[j].second;
    now.directory = slots_[i].kind == EntryKind::kDirectory;
    return now;
  });
}

void DirectoryNames::Remove(std::string_view host) {
  if (const auto placed = placed_.find(host); placed != placed_.end()) placed_.erase(placed);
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
