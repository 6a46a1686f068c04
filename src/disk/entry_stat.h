#ifndef QUILLDEX_DISK_ENTRY_STAT_H_
#define QUILLDEX_DISK_ENTRY_STAT_H_

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_interface.h"
#include "disk/host_directory.h"

// What the real disk makes of a host entry's stat: its DOS attributes, size, date and
// identity.

inline bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

inline bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.'; }

/// What a search and the attribute test report of one host entry.
struct EntryStat {
  uint8_t attr = 0;
  int64_t size = 0;
  time_t mtime = 0;
  bool regular = false;  ///< a regular file, or a link to one
  bool link = false;     ///< a symbolic link
  /// The stamp the names store keeps of the entry itself (a link's own), taken in the same
  /// stat (see StatEntryStamped).
  int64_t stamp = 0;
  /// A regular file itself (no link): its identity, as GetFileIdentity tells it.
  bool identified = false;
  FileIdentity identity;
};

/// Stats the entry `name` of the directory open as `dir_fd`, in one call (a link: and its
/// target in a second). A link shows its target's kind,
/// size and date, but is itself never read-only: it can always be replaced or erased, which
/// never touches its target. False when the entry is gone.
bool StatEntry(int dir_fd, const char* name, EntryStat* out);
bool StatEntry(int dir_fd, const std::string& name, EntryStat* out);
/// StatEntry for a host name held as a view: false, as gone, for one no host name can be.
bool StatEntry(int dir_fd, std::string_view name, EntryStat* out);

class WorkerPool;

/// The one stat of each entry of a listing, taken while it is read (see DirectoryNames::Load)
/// and kept by the names' index, for the search that reads it and for the names store, which
/// takes each entry's stamp from it.
struct ListedStats {
  enum : uint8_t { kGone = 0, kStated = 1, kNotStated = 2 };
  /// False: an entry that the listing shows as a directory is not stat'ed (a search for files
  /// wants nothing of it).
  bool directories = true;
  /// A listing of more entries is not stat'ed, so that its stats do not all take room at once:
  /// `state` then stays empty.
  size_t most = SIZE_MAX;
  WorkerPool* workers = nullptr;  ///< the threads the stats go over; none: the caller's
  std::vector<EntryStat> stats;
  std::vector<uint8_t> state;  ///< kStated, kGone (gone before its stat) or kNotStated

  /// True when the stats are those of a listing of `count` entries.
  bool Taken(size_t count) const { return state.size() == count; }
};

/// True when a search for `attr_set` lists an entry with these attributes.
inline bool Wanted(uint8_t attr, uint8_t attr_set) {
  const uint8_t kSelecting = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attr & kSelecting & ~attr_set) == 0;
}

/// True for an entry that the listing already shows a search for `attr_set` does not want,
/// so that it needs no stat: hidden goes by the name alone, and a directory stays one.
inline bool SurelyUnwanted(std::string_view host, EntryKind kind, uint8_t attr_set) {
  if (IsHiddenName(host) && !(attr_set & kAttrHidden)) return true;
  return kind == EntryKind::kDirectory && !(attr_set & kAttrDirectory);
}

/// The packed DOS date and time of a moment, in local time. The files of a directory mostly
/// come from a few hours: the local hour last converted is kept (when the clock runs evenly
/// through all of it), and a moment within it needs no conversion.
uint32_t DosTimeOf(time_t when);

/// The identity of a file as fstat gave it.
FileIdentity IdentityOf(const struct stat& st);

#endif  // QUILLDEX_DISK_ENTRY_STAT_H_
