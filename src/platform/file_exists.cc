/*
 * A path exists when a search finds a file or directory; failed searches say no.
 */
#include "platform/file_exists.h"

#include <vector>

#include "platform/disk_interface.h"

bool FileExists(DiskInterface& disk, const std::string& path) {
  if (path.empty()) return false;
  std::vector<SearchRec> entries;
  return disk.FindEntries(path, kSearchFilesAndDirs, &entries) == kIoOk && !entries.empty();
}
