#ifndef QUILLDEX_PLATFORM_RUN_LOCK_H_
#define QUILLDEX_PLATFORM_RUN_LOCK_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/disk_interface.h"

/// Takes an exclusive flock on each host directory, the directory itself (no lock file is
/// made, so none is ever left behind), without waiting. The directories are opened read-only
/// and a last component that is a link is not followed. One directory named twice (also under
/// two spellings) is locked once, and they are locked in an order of their own, so that two
/// runs that name the same two directories the other way round do not shut each other out.
/// A directory that cannot be opened or whose file system has no locks is passed over. When
/// another open file holds one, every lock taken so far goes again and the result is null,
/// with the index of that directory in `*busy_index`.
std::unique_ptr<DirectoryLock> LockHostDirectories(const std::vector<std::string>& host_paths,
                                                   size_t* busy_index);

#endif  // QUILLDEX_PLATFORM_RUN_LOCK_H_
