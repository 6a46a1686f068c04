#ifndef QUILLDEX_DISK_HOST_RENAME_H_
#define QUILLDEX_DISK_HOST_RENAME_H_

#include <string>

#include "disk/host_calls.h"  // RenameNoReplace

/// Moves a regular file to another file system: copies it beside the target under a
/// hidden work name, keeping its mode and dates, puts the copy in place (replacing the
/// target only when `replace`), and erases the source only after all of that succeeded.
/// On any failure the source is left as it was and no copy remains. Returns a DOS I/O result.
int MoveAcrossFileSystems(int from_dir, const std::string& from, int to_dir,
                          const std::string& to, bool replace);

#endif  // QUILLDEX_DISK_HOST_RENAME_H_
