#include "disk/host_directory.h"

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
#include <vector>

#include "disk/host_calls.h"
#include "dos/cp437.h"
#include "dos/dos_names.h"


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
  return ReadDirectoryEntries(dir_fd, each, error);
}

void DirectoryNames::Changed() {
  // Names are read on several threads at once (ahead of the walk).
  static std::atomic<uint64_t> versions{0};
  version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool DirectoryNames::Load(int dir_fd, int* error, size_t most) {
  Changed();
  // The listing as the host gives it: the names one after another, and a slot for each.
  TextStore listed_text;
  std::vector<Slot> listed;
  if (named_) listed.reserve(listed_);
  bool too_many = false;
  const bool read = ListDirectory(
      dir_fd,
      [&](const char* name, EntryKind kind) {
        if (listed.size() == most) {
          too_many = true;
          return false;
        }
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
  std::vector<DosName> names = AssignDosNames(count, sorted_host, [&](size_t k) {
    return EntryArrivalTime(dir_fd, std::string(sorted_host(k)).c_str());
  });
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
