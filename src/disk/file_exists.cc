/*
 * Looks a path up among files and directories; empty finds nothing.
 */
#include "disk/file_exists.h"

#include "disk/disk_interface.h"

bool FileExists(DiskInterface& disk, const std::string& path) {
  if (path.empty()) return false;
  return HasEntryOf(disk, path, kSearchFilesAndDirs);
}
