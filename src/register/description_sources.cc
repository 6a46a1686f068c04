/*
 * Looks up a file's description in a label file or in an old register. LoadLabelFile must run
 * before LookUpLabel: it turns the records into "path*label" texts and maps each path to its first
 * entry, so a look-up is one hash search, not a scan. Both look-ups leave the caller's description
 * alone when they find none.
 */
#include "register/description_sources.h"

#include <cstring>
#include <memory>

#include "core/stops.h"
#include "disk/disk_interface.h"
#include "register/left_out.h"
#include "register/old_register.h"
#include "register/register_format.h"

namespace {

// A label record: the path, the label, and bytes that are not read.
constexpr size_t kRecordSize = 128;
// The path fills bytes 0 to 79 and the label 80 to 119, leaving 8 of the 128 unused.
constexpr size_t kPathWidth = 80;
constexpr size_t kLabelWidth = 40;

/// A field's text: up to its first 0 byte, or the whole field.
std::string FieldText(const char* field, size_t width) {
  const void* zero = std::memchr(field, 0, width);
  size_t length = zero ? static_cast<const char*>(zero) - field : width;
  return std::string(field, length);
}

}  // namespace

void LoadLabelFile(DiskInterface& disk, const std::string& path, LabelList* labels) {
  int result = kIoOk;
  std::unique_ptr<InputFile> file = disk.OpenRead(path, &result);
  if (!file) FatalError(FatalCode::kLabelFile, 0, CauseOf(disk, path, result));

  ReleaseLabelList(labels);
  char record[kRecordSize];
  while (file->ReadBytes(record, kRecordSize) == kRecordSize) {
    std::string entry = FieldText(record, kPathWidth) + "*" +
                        FieldText(record + kPathWidth, kLabelWidth);
    // Added before it is indexed, so that Count is the new entry's own index from 1. For a
    // repeated path, emplace keeps the earlier index.
    if (labels->entries.Add(entry) != StringList::kAdded) {
      file.reset();
      FatalError(FatalCode::kNoMemory);
    }
    // A path may itself hold a "*": the entry's path part ends at its first one.
    labels->first_of.emplace(entry.substr(0, entry.find('*')), labels->entries.Count());
  }
}

// Swapping with an empty map also gives back the bucket memory, which clear may keep.
void ReleaseLabelList(LabelList* labels) {
  labels->entries.Destroy();
  std::unordered_map<std::string, size_t>().swap(labels->first_of);
}

void LookUpLabel(const LabelList& labels, const std::string& directory, const std::string& name,
                 std::string* description) {
  auto match = labels.first_of.find(directory + "\\" + name);
  if (match == labels.first_of.end()) return;
  const std::string& entry = labels.entries.Element(match->second);
  *description = entry.substr(entry.find('*') + 1);
}

bool LookUpOldDescription(const OldRegister& old_register, const std::string& name,
                          std::string* description) {
  const size_t first = old_register.lines.FirstLineOf(name);
  // Line numbers start at 1, so 0 means no match. True from here leaves the description as it was.
  if (first == 0) return old_register.bare.FirstLineOf(name) != 0;
  *description = std::string(old_register.lines.Description(first));
  return true;
}
