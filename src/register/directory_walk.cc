#include "register/directory_walk.h"

#include "platform/disk_interface.h"
#include "platform/dos_services.h"

std::vector<std::string> ListSubDirectories(const std::string& directory) {
  std::vector<SearchRec> entries;
  std::vector<std::string> names;
  if (Dos().disk->FindEntries(directory + "\\*.*", kSearchAll, &entries) != kIoOk) return names;
  for (const SearchRec& entry : entries) {
    if (entry.attr == kAttrDirectory && entry.name != "." && entry.name != "..") {
      names.push_back(entry.name);
    }
  }
  return names;
}

void WalkSubDirectories(const std::string&, ListMode) {}

OutputFile* DirectoryListFile() { return nullptr; }

bool DirectoryListMade() { return false; }
