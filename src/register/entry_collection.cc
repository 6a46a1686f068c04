#include "register/entry_collection.h"

#include <algorithm>

#include "console/status_screen.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "disk/disk_interface.h"
#include "dos/memory.h"
#include "register/left_out.h"
#include "register/register_format.h"

namespace {

/// Room for two entries: checked before the list and before each entry.
constexpr size_t kEntryReserve = 94;

bool LeftOut(const RunSettings& settings, const std::string& name) {
  if (name == kRegisterFileName) return true;
  if (settings.mode == ListMode::kAsc) {
    if (name == settings.great_name_asc) return true;
  } else if (name == settings.great_name_bin || name == settings.news_file_name) {
    return true;
  }
  return settings.exclude_binary && IsBinaryFile(name);
}

/// Name order: character codes from the left, a leading part before the longer name.
bool NameBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
  const std::string_view x = a.name.view(), y = b.name.view();
  return std::lexicographical_compare(
      x.begin(), x.end(), y.begin(), y.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

}  // namespace

std::vector<DirectoryEntry> CollectEntries(RunContext& run, const std::string& directory) {
  if (!MemoryAvailable(kEntryReserve)) FatalError(FatalCode::kNoMemory);
  // The search's entries go straight into the list, so that a big directory is not held
  // twice.
  struct Collect : EntryVisitor {
    RunContext& run;
    std::vector<DirectoryEntry> entries;
    explicit Collect(RunContext& r) : run(r) {}
    void Expect(size_t count) override { entries.reserve(count); }
    void Take(SearchRec& rec) override {
      if (LeftOut(run.settings, rec.name)) return;
      if (!MemoryAvailable(kEntryReserve)) FatalError(FatalCode::kNoMemory);
      DirectoryEntry entry;
      entry.name = EntryName(rec.name);
      entry.attributes = rec.attr;
      entry.date_time = rec.time;
      entry.size = rec.size;
      entries.push_back(std::move(entry));
      CountAndShow(run.screen, run.counters, Counter::kFound);
    }
  } collect(run);
  const int listed = VisitEntriesOf(run.disk, directory + "\\*.*", kSearchFiles, collect);
  std::vector<DirectoryEntry> entries = std::move(collect.entries);
  // A directory that is there but cannot be read would get an empty register in place of
  // its old one: it is left out (a failing disk stops the run). One that went gives no
  // entries; its register then cannot be written, and it is dropped.
  if (listed != kIoOk && listed != kIoNoMoreFiles && listed != kIoFileNotFound &&
      run.disk.GetAttributes(directory) >= 0) {
    LeaveDirectoryOut(listed, directory, "", FatalCode::kRegisterFile, /*step_code=*/2);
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
