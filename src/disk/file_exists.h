#ifndef QUILLDEX_DISK_FILE_EXISTS_H_
#define QUILLDEX_DISK_FILE_EXISTS_H_

#include <string>

class DiskInterface;

/// True when a search for the path, files and directories, finds an entry.
bool FileExists(DiskInterface& disk, const std::string& path);

#endif  // QUILLDEX_DISK_FILE_EXISTS_H_
