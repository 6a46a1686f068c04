#ifndef QUILLDEX_DISK_PINNED_DIRECTORY_H_
#define QUILLDEX_DISK_PINNED_DIRECTORY_H_

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/entry_stat.h"
#include "disk/host_directory.h"
#include "disk/kept_file.h"
#include "disk/name_store.h"

/// A directory listed, named and stat'ed ahead of the walk on a lent thread, through a
/// descriptor of its own, for the search that the walk makes there next. Whoever comes first
/// takes it: a thread that starts it, or the search, which then reads the directory itself.
struct ListingAhead {
  enum State : int { kQueued, kRunning, kDone, kDropped };
  /// A bigger directory is read when its turn comes, so that few are held at once.
  static constexpr size_t kMostEntries = 65536;

  std::atomic<int> state{kQueued};
  int fd = -1;         ///< the directory, opened anew as "." of the pinned descriptor
  bool named = false;  ///< the listing was read and named
  std::unique_ptr<DirectoryNames> names;
  std::shared_ptr<const NameStore> store;  ///< where the names given last time are kept
  ListedStats listed;  ///< each entry's stat, by the names' index
  /// Every index of `names` in byte order of the DOS names, so that the search that takes
  /// the listing sorts nothing; empty when the listing's own order is that already.
  std::vector<uint32_t> dos_order;

  ListingAhead() = default;
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;
  ~ListingAhead() {
    if (fd >= 0) close(fd);
  }

  /// Lists, names and stats the directory, unless the search took it first.
  void Run();
};

/// One directory of a drive, pinned: opened once, without following a link, and kept open,
/// so that every operation in it reaches this directory whatever happens to its path.
struct DirNode {
  DirNode* parent = nullptr;  ///< null for a drive's root
  uint32_t depth = 0;         ///< directories above it up to its drive's root
  std::string host;           ///< the host name in the parent; for a root its host path
  int fd = -1;                ///< -1 while closed (never opened, or closed to spare descriptors)
  bool identified = false;    ///< dev and ino hold the directory first opened
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t used = 0;          ///< when last used, for closing the least used
  std::unique_ptr<DirectoryNames> names;  ///< null until read
  /// A thread reads its listing without the disk's lock (see RealDisk::Impl::ListingRead):
  /// `names` is that thread's meanwhile, and whoever wants them waits.
  bool being_read = false;
  /// A wildcard search read the directory and no sub-directory search has used it since.
  bool listing_fresh = false;
  /// Its listing read ahead, until its first wildcard search takes it; dropped when this
  /// layer changes the directory or reads it again before.
  std::shared_ptr<ListingAhead> ahead;
  /// Its sub-directories by host name in the walk's order (the last sub-directory search's),
  /// and how many of them had their listing started ahead.
  std::vector<std::string> walk_order;
  size_t ahead_upto = 0;
  size_t walk_position = SIZE_MAX;  ///< its place in the parent's walk_order
  std::unordered_map<std::string, std::unique_ptr<DirNode>> children;  ///< by host name
  /// Files that a rename took away, by DOS name: a file created again under that DOS name
  /// gets back the host name it had (a text file rewritten in place keeps its host
  /// spelling, "notes.txt" or "long file name.txt"), and its mode, owner and group.
  struct Vacated {
    std::string host;
    KeptFile kept;
  };
  std::unordered_map<std::string, Vacated> vacated;

  ~DirNode() {
    if (fd >= 0) close(fd);
  }
};

#endif  // QUILLDEX_DISK_PINNED_DIRECTORY_H_
