#include "platform/host_directory.h"

#include <dirent.h>
#include <errno.h>

#include <algorithm>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace {

EntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryKind::kDirectory;
    case DT_LNK: return EntryKind::kLink;
    case DT_UNKNOWN: return EntryKind::kUnknown;
    default: return EntryKind::kOther;
  }
}

}  // namespace

bool DirectoryNames::Load(const std::string& host_dir, int* error) {
  by_dos_.clear();
  dos_of_host_.clear();
  DIR* dir = opendir(host_dir.c_str());
  if (dir == nullptr) {
    *error = errno;
    return false;
  }
  std::vector<NamedEntry> found;
  errno = 0;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") found.push_back({std::move(name), KindOf(e->d_type)});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const NamedEntry& a, const NamedEntry& b) { return a.host < b.host; });
  std::vector<std::string> hosts;
  hosts.reserve(found.size());
  for (const NamedEntry& e : found) hosts.push_back(e.host);
  std::vector<std::string> names = AssignDosNames(hosts);
  by_dos_.reserve(found.size());
  dos_of_host_.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    dos_of_host_.emplace(found[i].host, names[i]);
    by_dos_.emplace(std::move(names[i]), std::move(found[i]));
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
  by_dos_.erase(it->second);
  dos_of_host_.erase(it);
}
