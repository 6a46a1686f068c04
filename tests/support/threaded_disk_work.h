#ifndef QUILLDEX_TESTS_SUPPORT_THREADED_DISK_WORK_H_
#define QUILLDEX_TESTS_SUPPORT_THREADED_DISK_WORK_H_

#include <functional>
#include <string>
#include <vector>

#include "disk/disk_interface.h"

/// A disk's work as several builders do it at once, for tests of disks used from several
/// threads. The tree (MakeThreadedTree, under a host directory that is drive C:) holds
/// kBuilders directories C:\AREA\Dn, each worked in by a thread of its own, and kWalked
/// directories C:\AREA\Wn, each with sub-directories, that one more thread lists, reads
/// ahead and lets go of meanwhile.
namespace threaded_disk {

inline constexpr int kBuilders = 4;
inline constexpr int kWalked = 3;

/// Makes the tree under `root` (a host directory, empty).
void MakeTree(const std::string& root);

/// What the threads told, one text for each: a builder's for its directory, then the
/// walker's. A builder's text holds only what must be alike however the threads go (names,
/// sizes, contents, results, whether identities agreed), nothing of the host's numbers.
struct Transcripts {
  std::vector<std::string> texts;
};

/// Runs the work on `disk` (over a tree MakeTree made): each builder's rounds, and the
/// walker's, on threads of their own at once when `at_once`, else one after another on the
/// calling thread. `last_error` gives the calling thread's last error (null: not asked).
Transcripts Run(DiskInterface& disk, bool at_once, const std::function<IoError()>& last_error);

}  // namespace threaded_disk

#endif  // QUILLDEX_TESTS_SUPPORT_THREADED_DISK_WORK_H_
