#include "register/entry_collection.h"

#include <algorithm>

#include "console/status_screen.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "platform/memory.h"
#include "register/register_format.h"
#include "run/run_settings.h"
#include "run/stops.h"

namespace {

/// Room for two entries: checked before the list and before each entry.
constexpr size_t kEntryReserve = 94;

bool LeftOut(const std::string& name) {
  const RunSettings& settings = Settings();
  if (name == kRegisterFileName) return true;
  if (settings.Mode == ListMode::kAsc) {
    if (name == settings.GreatNameAsc) return true;
  } else if (name == settings.GreatNameBin || name == settings.NewsFileName) {
    return true;
  }
  return settings.ExcludeBinary && IsBinaryFile(name);
}

/// Name order: character codes from the left, a leading part before the longer name.
bool NameBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
  return std::lexicographical_compare(
      a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

}  // namespace

std::vector<DirectoryEntry> CollectEntries(const std::string& directory) {
  if (!MemoryAvailable(kEntryReserve)) FatalError(1);
  std::vector<DirectoryEntry> entries;

  std::vector<SearchRec> found;
  const int listed = Dos().disk->FindEntries(directory + "\\*.*", kSearchFiles, &found);
  // A directory that is there but cannot be read would get an empty register in place of
  // its old one.
  if (listed != kIoOk && listed != kIoNoMoreFiles && listed != kIoFileNotFound &&
      Dos().disk->GetAttributes(directory) >= 0) {
    Settings().StepCode = 2;
    FatalError(2);
  }
  for (SearchRec& rec : found) {
    if (LeftOut(rec.name)) continue;
    if (!MemoryAvailable(kEntryReserve)) FatalError(1);
    DirectoryEntry entry;
    entry.name = std::move(rec.name);
    entry.attributes = rec.attr;
    entry.dateTime = rec.time;
    entry.size = rec.size;
    entries.push_back(std::move(entry));
    CountAndShow('F');
  }

  // The search already lists by name; a stable sort keeps equal names in the order found,
  // as inserting each one after its equals would.
  if (!std::is_sorted(entries.begin(), entries.end(), NameBefore)) {
    std::stable_sort(entries.begin(), entries.end(), NameBefore);
  }
  return entries;
}

bool IsBinaryFile(const std::string& name) {
  static const char* const kBinaryKinds[] = {"ARJ", "COM", "EXE", "LZH", "PAK", "ZIP", "ARC",
                                             "SQZ", "GIF", "OBJ", "TPU", "RAR", "JPG", "MPG"};
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  for (const char* kind : kBinaryKinds) {
    if (extension == kind) return true;
  }
  return false;
}
