#include "register/archive_source.h"

#include <memory>

#include "platform/archive_description.h"
#include "platform/disk_interface.h"

std::string ArchiveDescription(DiskInterface& disk, const std::string& path) {
  // Only regular files are read, as for the text pass: a fifo or a device could block.
  const int attr = disk.GetAttributes(path);
  if (attr < 0 || (attr & (kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) return "";
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return "";
  return ReadArchiveDescriptionBounded(*in);
}
