#include "register/description_sources.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "register/old_register.h"
#include "register/register_format.h"
#include "run/run_settings.h"
#include "run/stops.h"

namespace {

// A label record: the path, the label, and bytes that are not read.
constexpr size_t kRecordSize = 128;
constexpr size_t kPathWidth = 80;
constexpr size_t kLabelWidth = 40;

StringList label_list;
/// Path part of each label entry -> index (from 1) of the first entry with that path.
std::unordered_map<std::string, size_t> first_label_of;

/// A field's text: up to its first 0 byte, or the whole field.
std::string FieldText(const char* field, size_t width) {
  const void* zero = std::memchr(field, 0, width);
  size_t length = zero ? static_cast<const char*>(zero) - field : width;
  return std::string(field, length);
}

}  // namespace

void LoadLabelFile(const std::string& path) {
  int result = kIoOk;
  std::unique_ptr<InputFile> file = Dos().disk->OpenRead(path, &result);
  if (!file) FatalError(6);

  ReleaseLabelList();
  char record[kRecordSize];
  while (file->ReadBytes(record, kRecordSize) == kRecordSize) {
    std::string entry = FieldText(record, kPathWidth) + "*" +
                        FieldText(record + kPathWidth, kLabelWidth);
    if (label_list.Add(entry) != StringList::kAdded) {
      file.reset();
      FatalError(1);
    }
    // A path may itself hold a "*": the entry's path part ends at its first one.
    first_label_of.emplace(entry.substr(0, entry.find('*')), label_list.Count());
  }
  Settings().LabelsLoaded = true;
}

const StringList& LabelList() { return label_list; }

void ReleaseLabelList() {
  label_list.Destroy();
  std::unordered_map<std::string, size_t>().swap(first_label_of);
}

void LookUpLabel(const std::string& directory, const std::string& name,
                 std::string* description) {
  auto match = first_label_of.find(directory + "\\" + name);
  if (match == first_label_of.end()) return;
  const std::string& entry = label_list.Element(match->second);
  *description = entry.substr(entry.find('*') + 1);
}

void LookUpOldDescription(const OldRegister& old_register, const std::string& name,
                          std::string* description) {
  auto match = old_register.first_line_of.find(name);
  if (match == old_register.first_line_of.end()) return;
  const std::string& line = old_register.lines.Element(match->second);
  const size_t prefix = kEntryPrefixLength;
  *description = line.size() > prefix ? line.substr(prefix) : std::string();
}
