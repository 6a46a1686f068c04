#include "disk/real_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <tuple>

#include "dos/cp437.h"
#include "dos/dos_date.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "disk/file_lease.h"
#include "disk/host_directory.h"
#include "disk/host_files.h"
#include "process/worker_pool.h"
#include "disk/name_store.h"

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

/// An absolute path without "." and ".." and symbolic links, or the path cleaned of
/// trailing slashes when the host cannot resolve it.
std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

/// True when `root` holds `path` (both canonical); `*rest` gets the part below it.
bool Holds(const std::string& root, const std::string& path, std::string* rest) {
  if (root == "/") {
    *rest = path.substr(1);
    return path[0] == '/';
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest->clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  *rest = path.substr(root.size() + 1);
  return true;
}

std::vector<std::string> SplitHost(const std::string& rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    if (slash > start) parts.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.'; }

/// What a search and the attribute test report of one host entry.
struct EntryStat {
  uint8_t attr = 0;
  int64_t size = 0;
  time_t mtime = 0;
  bool regular = false;  ///< a regular file, or a link to one
  bool link = false;     ///< a symbolic link
};

/// Stats the entry `name` of the directory open as `dir_fd`. A link shows its target's kind,
/// size and date, but is itself never read-only: it can always be replaced or erased, which
/// never touches its target. False when the entry is gone.
bool StatEntry(int dir_fd, const char* name, EntryStat* out) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *out = EntryStat();
  out->mtime = st.st_mtime;
  if (S_ISLNK(st.st_mode)) {
    out->link = true;
    struct stat target;
    if (fstatat(dir_fd, name, &target, 0) != 0) {
      out->attr = kAttrSystem;  // broken link
    } else if (S_ISDIR(target.st_mode)) {
      out->attr = kAttrDirectory | kAttrSystem;
      out->mtime = target.st_mtime;
    } else if (S_ISREG(target.st_mode)) {
      out->attr = kAttrArchive;
      out->size = target.st_size;
      out->mtime = target.st_mtime;
      out->regular = true;
    } else {
      out->attr = kAttrSystem;
    }
  } else if (S_ISDIR(st.st_mode)) {
    out->attr = kAttrDirectory | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  } else if (S_ISREG(st.st_mode)) {
    out->attr = kAttrArchive | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
    out->size = st.st_size;
    out->regular = true;
  } else {
    out->attr = kAttrSystem;
  }
  if (IsHiddenName(name)) out->attr |= kAttrHidden;
  return true;
}

bool StatEntry(int dir_fd, const std::string& name, EntryStat* out) {
  return StatEntry(dir_fd, name.c_str(), out);
}

/// StatEntry for a host name held as a view: false, as gone, for one no host name can be.
bool StatEntry(int dir_fd, std::string_view name, EntryStat* out) {
  char spelled[NAME_MAX + 1];
  if (name.size() > NAME_MAX || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(spelled, name.data(), name.size());
  spelled[name.size()] = '\0';
  return StatEntry(dir_fd, spelled, out);
}

/// True when a search for `attr_set` lists an entry with these attributes.
bool Wanted(uint8_t attr, uint8_t attr_set) {
  const uint8_t kSelecting = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attr & kSelecting & ~attr_set) == 0;
}

/// True for an entry that the listing already shows a search for `attr_set` does not want,
/// so that it needs no stat: hidden goes by the name alone, and a directory stays one.
bool SurelyUnwanted(std::string_view host, EntryKind kind, uint8_t attr_set) {
  if (IsHiddenName(host) && !(attr_set & kAttrHidden)) return true;
  return kind == EntryKind::kDirectory && !(attr_set & kAttrDirectory);
}

/// The packed DOS date and time of a moment, in local time. The files of a directory mostly
/// come from a few hours: the local hour last converted is kept (when the clock runs evenly
/// through all of it), and a moment within it needs no conversion.
uint32_t DosTimeOf(time_t when) {
  thread_local bool kept = false;
  thread_local time_t kept_start = 0;
  thread_local DosDateTime kept_hour;
  if (kept && when >= kept_start && when - kept_start < 3600) {
    DosDateTime d = kept_hour;
    d.minute = static_cast<int>((when - kept_start) / 60);
    d.second = static_cast<int>((when - kept_start) % 60);
    return PackDosDateTime(d);
  }
  DosDateTime d;
  if (!LocalTimeOf(when, &d)) return PackDosDateTime(DosDateTime());
  if (d.second > 59) {
    d.second = 59;  // a leap second
    return PackDosDateTime(d);
  }
  // The hour is kept when its first and last seconds show it whole on the clock.
  const time_t start = when - d.minute * 60 - d.second;
  const auto shows = [&](time_t moment, int minute, int second) {
    DosDateTime at;
    return LocalTimeOf(moment, &at) && at.year == d.year && at.month == d.month &&
           at.day == d.day && at.hour == d.hour && at.minute == minute && at.second == second;
  };
  if (shows(start, 0, 0) && shows(start + 3599, 59, 59)) {
    kept = true;
    kept_start = start;
    kept_hour = d;
  }
  return PackDosDateTime(d);
}

/// Renames without ever replacing an existing entry. Returns 0 or an errno.
int RenameNoReplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: link and unlink do the same for files.
  if (linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
    unlinkat(from_dir, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST || errno == EXDEV) return errno;
  struct stat st;
  if (fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

/// Moves a regular file to another file system: copies it beside the target under a
/// hidden work name, keeping its mode and dates, puts the copy in place (replacing the
/// target only when `replace`), and erases the source only after all of that succeeded.
/// On any failure the source is left as it was and no copy remains.
int MoveAcrossFileSystems(int from_dir, const std::string& from, int to_dir,
                          const std::string& to, bool replace) {
  int in = openat(from_dir, from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return IoResultFromErrno(errno);
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return kIoAccessDenied;
  }
  static unsigned counter = 0;
  std::string work = ".quilldex-move-" + std::to_string(getpid()) + "-" +
                     std::to_string(++counter);
  int out = openat(to_dir, work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600);
  if (out < 0) {
    int error = errno;
    close(in);
    return IoResultFromErrno(error);
  }
  int result = kIoOk;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = kIoReadFault;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && result == kIoOk;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) result = kIoWriteFault;
      else done += w;
    }
    if (result != kIoOk) break;
  }
  close(in);
  if (result == kIoOk) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (geteuid() == 0 && fchown(out, st.st_uid, st.st_gid) != 0) {
      // The copy stays the program's own.
    }
    fchmod(out, st.st_mode & 0777);
    futimens(out, times);
    if (fsync(out) != 0) result = kIoWriteFault;
  }
  if (close(out) != 0 && result == kIoOk) result = kIoWriteFault;
  if (result == kIoOk) {
    int error = replace ? (renameat(to_dir, work.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno)
                        : RenameNoReplace(to_dir, work, to_dir, to);
    if (error != 0) result = IoResultFromErrno(error);
  }
  if (result != kIoOk) {
    unlinkat(to_dir, work.c_str(), 0);
    return result;
  }
  if (unlinkat(from_dir, from.c_str(), 0) != 0) {
    // The source cannot go: take the copy back so that the file is not doubled.
    int error = errno;
    if (!replace) unlinkat(to_dir, to.c_str(), 0);
    return IoResultFromErrno(error);
  }
  return kIoOk;
}

/// What the program runs as, read once.
struct ProcessIds {
  uid_t euid;
  gid_t egid;
  mode_t umask;
};

const ProcessIds& ThisProcess() {
  static const ProcessIds ids = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return ProcessIds{geteuid(), getegid(), mask};
  }();
  return ids;
}

/// Opens the entry `name` of the directory open as `dir_fd` without ever blocking (a fifo
/// would) and checks that it is a regular file; `*size` gets its size. For writing, a file
/// without write permission bits is refused also for root. `flags` may hold O_NOFOLLOW. A
/// file created here (O_CREAT | O_EXCL, with `mode`) is new and regular: it needs neither
/// the flag nor the check. An opened file keeps O_NONBLOCK: a regular file reads and writes
/// the same with it (and the host files drop it should a host ever not wait).
int OpenRegular(int dir_fd, const std::string& name, int flags, bool for_writing, int* fd,
                int64_t* size = nullptr, mode_t mode = 0666, nlink_t* links = nullptr) {
  errno = 0;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    *fd = openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
    return *fd < 0 ? IoResultFromErrno(errno) : kIoOk;
  }
  *fd = openat(dir_fd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return IoResultFromErrno(errno);
  struct stat st;
  int result = kIoOk;
  if (fstat(*fd, &st) != 0) {
    result = IoResultFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    // No file to read or write: the reason the operator is told.
    result = IoResultFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  } else if (for_writing && ReadOnlyMode(st.st_mode)) {
    result = IoResultFromErrno(EACCES);
  }
  if (result != kIoOk) {
    close(*fd);
    *fd = -1;
    return result;
  }
  if (size != nullptr) *size = st.st_size;
  if (links != nullptr) *links = st.st_nlink;
  return kIoOk;
}

/// What a new file takes over from the file it stands in for.
struct KeptFile {
  bool known = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

KeptFile KeptFrom(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return KeptFile();
  return KeptFile{true, st.st_mode, st.st_uid, st.st_gid};
}

/// What a file the run writes for itself takes over from the file it stands in for: the
/// permission bits of a file of the run's own user only. Another user's file (one planted
/// under a register's or the news file's name) gives it nothing, so that its planter can
/// neither own nor write what the run writes there. Group and others never get the write
/// bits (the run's next run would not trust a register open to their writes).
KeptFile OwnOnly(const KeptFile& kept);

/// The permission bits to create a new file with: those of the file it stands in for.
/// A file the run makes in the area for itself (not the operator's, in the current
/// directory) is never open to others' writes: `fresh` is 0644 there, else 0666.
mode_t CreateMode(const KeptFile& kept, mode_t fresh = 0666) {
  return kept.known ? (kept.mode & 0777) : fresh;
}

KeptFile OwnOnly(const KeptFile& kept) {
  if (!kept.known || kept.uid != ThisProcess().euid) return KeptFile();
  KeptFile own = kept;
  own.mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  return own;
}

/// Gives a new file, created with CreateMode, the permission bits of the file it stands in
/// for (see OwnOnly); it stays the run's own. Only what differs is changed.
void KeepWhatItWas(int fd, const KeptFile& kept) {
  if (!kept.known) return;
  const ProcessIds& self = ThisProcess();
  if ((kept.mode & 0777 & self.umask) != 0) fchmod(fd, kept.mode & 0777);
}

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
  std::vector<EntryStat> stats;  ///< by the names' index
  std::vector<uint8_t> found;    ///< 0: the entry went before its stat

  ListingAhead() = default;
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;
  ~ListingAhead() {
    if (fd >= 0) close(fd);
  }

  void Run() {
    int queued = kQueued;
    if (!state.compare_exchange_strong(queued, kRunning)) return;
    int error = 0;
    try {
      names = std::make_unique<DirectoryNames>();
      named = names->Load(fd, &error, kMostEntries, store.get());
      if (named) {
        stats.resize(names->size());
        found.resize(names->size());
        names->ForEach([&](uint32_t i, const NamedEntry& entry) {
          found[i] = StatEntry(fd, entry.host, &stats[i]);
        });
      }
    } catch (const std::bad_alloc&) {
      named = false;  // no room to read ahead: the walk lists the directory itself
    }
    if (!named) names.reset();
    close(fd);
    fd = -1;
    state.store(kDone, std::memory_order_release);
    state.notify_all();
  }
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

/// The program's own work files: a register or great register being written, the
/// directory list, the temporary copy and the old news copies (every name ending in
/// ".$$$"). Such a name is never trusted: whatever else holds it is stale.
bool IsWorkFileName(const std::string& spelled) {
  std::string upper = DosUpCaseText(spelled);
  if (upper == ".REGISTER.NEW" || upper == ".GREAT.NEW") return true;
  return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".$$$") == 0;
}

FileIdentity IdentityOf(const struct stat& st);

}  // namespace

struct RealDisk::Impl {
  std::map<char, std::string> drives;  // canonical host directories
  std::map<char, std::unique_ptr<DirNode>> roots;
  std::vector<std::unique_ptr<DirNode>> dropped;  // see DropChild
  std::string host_cwd;                // canonical
  char current_drive = 0;              // 0: no drive holds the current directory
  std::vector<std::string> cwd_parts;  // host components of the cwd below its drive's root
  DirNode* cwd_node = nullptr;         // found again after ForgetDirectories
  uint64_t clock = 0;
  static constexpr uint64_t kRecentUses = 64;
  size_t open_count = 0;
  size_t open_limit = 256;
  WorkerPool* workers = nullptr;  // lent by the run, for the stats of a search
  /// The work files this disk created, by directory and host name, until put in place.
  struct WorkFile {
    dev_t dev = 0;
    ino_t ino = 0;
    std::shared_ptr<WrittenNote> written;
  };
  std::map<std::tuple<dev_t, ino_t, std::string>, WorkFile> work_files;

  /// True unless `name` in the directory open as `dir_fd` is a work file this disk created
  /// (`spelled` a work name) that the name no longer holds as it was closed, whole: the
  /// same inode, of the size written. The note goes either way: a work file is put in place
  /// once.
  bool StillOwnWork(int dir_fd, const std::string& name, const std::string& spelled,
                    const struct stat& now) {
    if (!IsWorkFileName(spelled)) return true;
    struct stat dir_st;
    if (fstat(dir_fd, &dir_st) != 0) return false;
    auto it = work_files.find({dir_st.st_dev, dir_st.st_ino, name});
    if (it == work_files.end()) return true;  // none of this disk's making
    const WorkFile made = it->second;
    work_files.erase(it);
    return now.st_dev == made.dev && now.st_ino == made.ino && made.written->closed_whole &&
           now.st_size == made.written->bytes && now.st_nlink == 1;
  }

  std::shared_ptr<NameStore> store;  // the names given last time, when they are kept

  /// Where a DOS path leads: the directory that holds its last component and that
  /// component's host name.
  struct Located {
    int error = kIoOk;
    char drive = 0;
    DirNode* dir = nullptr;       // directory holding the target
    bool dir_is_root = false;     // dir is its drive's root
    std::string name;             // host name of the target; empty: the target is dir itself
    std::string spelled;          // the last component as the program gave it
    bool exists = false;          // the last component matched an entry (or names dir)
    EntryKind kind = EntryKind::kUnknown;
    DirectoryNames* names = nullptr;  // dir's names
  };

  DirNode* Root(char drive) {
    std::unique_ptr<DirNode>& root = roots[drive];
    if (!root) {
      root = std::make_unique<DirNode>();
      root->host = drives[drive];
    }
    return root.get();
  }

  DirNode* Child(DirNode* dir, const std::string& host) {
    std::unique_ptr<DirNode>& child = dir->children[host];
    if (!child) {
      child = std::make_unique<DirNode>();
      child->parent = dir;
      child->depth = dir->depth + 1;
      child->host = host;
    }
    return child.get();
  }

  /// Drops what is known of the sub-directory `host` of `dir` and of everything below it,
  /// and closes them. The records themselves are kept until the directories are forgotten,
  /// as an operation under way may still hold one.
  void DropChild(DirNode* dir, const std::string& host) {
    auto it = dir->children.find(host);
    if (it == dir->children.end()) return;
    Forget(it->second.get());
    CloseAll(it->second.get());
    if (IsBelow(cwd_node, it->second.get())) cwd_node = nullptr;
    dropped.push_back(std::move(it->second));
    dir->children.erase(it);
  }

  void CloseAll(DirNode* node) {
    if (node->fd >= 0) {
      close(node->fd);
      node->fd = -1;
      --open_count;
    }
    for (auto& [host, child] : node->children) CloseAll(child.get());
  }

  static bool IsBelow(const DirNode* node, const DirNode* top) {
    for (; node != nullptr; node = node->parent) {
      if (node == top) return true;
    }
    return false;
  }

  /// The descriptor of a directory, opened when it is not open: a root as the drive's host
  /// directory, any other relative to its parent, never through a link, and only when it
  /// is still the directory first opened under that name. -1 (errno set) when it cannot be.
  /// A directory is marked used once it is open, after the ones above it that it needed:
  /// of a chain opened again, the deepest ones, which a walk on its way back up needs
  /// first, are the last to be closed again.
  int Open(DirNode* dir) {
    if (dir->fd >= 0) {
      dir->used = ++clock;
      return dir->fd;
    }
    int fd = -1;
    if (dir->parent == nullptr) {
      fd = open(dir->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      int parent = Open(dir->parent);
      if (parent < 0) return -1;
      fd = openat(parent, dir->host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A directory closed to spare descriptors and renamed meanwhile (another entry, or a
      // link, under its name) is the one the run listed all the same: it is found again by
      // its identity among the directories beside it, as if it had stayed open.
      struct stat now;
      if (dir->identified && (fd < 0 || fstat(fd, &now) != 0 || now.st_dev != dir->dev ||
                              now.st_ino != dir->ino)) {
        if (fd >= 0) close(fd);
        fd = FindMoved(parent, *dir);
      }
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || (dir->identified && (st.st_dev != dir->dev || st.st_ino != dir->ino))) {
      close(fd);
      errno = ENOENT;
      return -1;
    }
    dir->identified = true;
    dir->dev = st.st_dev;
    dir->ino = st.st_ino;
    dir->fd = fd;
    dir->used = ++clock;
    if (++open_count > open_limit) CloseLeastUsed(dir);
    return fd;
  }

  /// The directory `dir` (identified) under another name in the directory open as
  /// `parent_fd`, opened without following a link; -1 (errno ENOENT) when it is not there.
  static int FindMoved(int parent_fd, const DirNode& dir) {
    std::string found;
    int error = 0;
    ListDirectory(
        parent_fd,
        [&](const char* name, EntryKind kind) {
          if (kind != EntryKind::kDirectory && kind != EntryKind::kUnknown) return true;
          struct stat st;
          if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
              st.st_dev == dir.dev && st.st_ino == dir.ino) {
            found = name;
            return false;
          }
          return true;
        },
        &error);
    const int fd = found.empty() ? -1
                                 : openat(parent_fd, found.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) errno = ENOENT;
    return fd;
  }

  /// Closes the least used half of the open directories but `keep`: each is opened again,
  /// relative to its parent and checked to be the same directory, when it is wanted.
  void CloseLeastUsed(DirNode* keep) {
    std::vector<DirNode*> open;
    std::vector<DirNode*> stack;
    for (auto& [letter, root] : roots) stack.push_back(root.get());
    while (!stack.empty()) {
      DirNode* node = stack.back();
      stack.pop_back();
      if (node->fd >= 0 && node != keep) open.push_back(node);
      for (auto& [host, child] : node->children) stack.push_back(child.get());
    }
    std::sort(open.begin(), open.end(),
              [](const DirNode* a, const DirNode* b) { return a->used < b->used; });
    for (size_t i = 0; i < open.size() / 2; ++i) {
      if (open[i]->used + kRecentUses > clock) break;  // what the operation at hand holds
      close(open[i]->fd);
      open[i]->fd = -1;
      --open_count;
    }
  }

  DirectoryNames* Names(DirNode* dir, int* error) {
    if (dir->names) return dir->names.get();
    return Reload(dir, error);
  }

  /// How many sub-directories ahead of the walk have their listing read.
  static constexpr size_t kListingsAhead = 4;

  /// Starts reading ahead, on the lent threads, the listings of the sub-directories of
  /// `dir` up to `upto` in the walk's order.
  void ListAhead(DirNode* dir, size_t upto) {
    if (workers == nullptr) return;
    upto = std::min(upto, dir->walk_order.size());
    for (; dir->ahead_upto < upto; ++dir->ahead_upto) {
      auto it = dir->children.find(dir->walk_order[dir->ahead_upto]);
      if (it == dir->children.end()) continue;
      DirNode* child = it->second.get();
      if (child->names || child->ahead || child->fd < 0) continue;
      const int fd = openat(child->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      auto job = std::make_shared<ListingAhead>();
      job->fd = fd;
      job->store = store;
      child->ahead = job;
      workers->Submit([job] { job->Run(); });
    }
  }

  /// The listing read ahead for `dir`, once it is complete; null when there is none to take
  /// (none was started, none could be read, or none started yet: the caller reads it).
  static std::shared_ptr<ListingAhead> TakeAhead(DirNode* dir) {
    std::shared_ptr<ListingAhead> job = std::move(dir->ahead);
    if (!job) return nullptr;
    int queued = ListingAhead::kQueued;
    if (job->state.compare_exchange_strong(queued, ListingAhead::kDropped)) return nullptr;
    for (int now = job->state.load(std::memory_order_acquire); now != ListingAhead::kDone;
         now = job->state.load(std::memory_order_acquire)) {
      job->state.wait(now, std::memory_order_acquire);
    }
    return job->named ? job : nullptr;
  }

  /// Forgets what was read ahead of `dir`: this layer changed it, or reads it again.
  static void DropAhead(DirNode* dir) {
    if (!dir || !dir->ahead) return;
    int queued = ListingAhead::kQueued;
    dir->ahead->state.compare_exchange_strong(queued, ListingAhead::kDropped);
    dir->ahead.reset();
  }

  DirectoryNames* Reload(DirNode* dir, int* error) {
    DropAhead(dir);
    if (!dir->names) dir->names = std::make_unique<DirectoryNames>();
    int fd = Open(dir);
    int host_error = errno;
    if (fd < 0 || !dir->names->Load(fd, &host_error, SIZE_MAX, store.get())) {
      dir->names.reset();
      *error = host_error == EACCES ? kIoAccessDenied : kIoPathNotFound;
      return nullptr;
    }
    return dir->names.get();
  }

  DirNode* CwdNode() {
    if (cwd_node == nullptr && current_drive != 0) {
      DirNode* dir = Root(current_drive);
      for (const std::string& part : cwd_parts) dir = Child(dir, part);
      cwd_node = dir;
    }
    return cwd_node;
  }

  /// One component of a path walked: the sub-directory `part` of `dir`, opened relative to
  /// it and never through a link. Null when there is none.
  DirNode* Step(DirNode* dir, std::string_view part) {
    if (part.find('\0') != std::string_view::npos) return nullptr;
    int error = kIoOk;
    DirectoryNames* names = Names(dir, &error);
    if (names == nullptr) return nullptr;
    NamedEntry entry;
    if (!names->Find(std::string(part), &entry)) return nullptr;
    const std::string host(entry.host);
    // A directory already pinned is the one the run works in, whatever now holds its name.
    auto pinned = dir->children.find(host);
    if (pinned != dir->children.end() && pinned->second->fd >= 0) {
      Open(pinned->second.get());
      return pinned->second.get();
    }
    EntryKind kind = entry.kind;
    if (kind != EntryKind::kDirectory && kind != EntryKind::kUnknown) return nullptr;
    DirNode* child = Child(dir, host);
    if (Open(child) < 0) {
      DropChild(dir, host);
      return nullptr;
    }
    return child;
  }

  /// The directories of the path walked last, found again without a walk: a walk that goes
  /// on from there (one level down, or back up) compares the paths' bytes and walks only
  /// the components that differ, so that the cost of a path in a deep tree is its length,
  /// not a look-up per level. Each step is the end of a component in `text` and the
  /// directory it leads to; `steps[i]` lies `i + 1` levels below `base`. The cursor is
  /// always exactly the last path walked, so that a directory whose names this layer reads
  /// again or changes is its last step (or none), and no step's look-up is stale; a
  /// directory record that goes takes its steps with it (Forget).
  struct WalkCursor {
    DirNode* base = nullptr;  ///< the drive's root or the current directory
    std::string text;
    std::vector<std::pair<size_t, DirNode*>> steps;
  };
  WalkCursor cursor;

  /// A directory record goes, or what it leads to may change: the cursor lets go of it and
  /// of everything below it.
  void Forget(const DirNode* node) {
    if (cursor.base == nullptr) return;
    if (IsBelow(cursor.base, node)) {
      cursor = WalkCursor();
      return;
    }
    const size_t level = node->depth, base = cursor.base->depth;
    if (level > base && level - base - 1 < cursor.steps.size() &&
        cursor.steps[level - base - 1].second == node) {
      cursor.steps.resize(level - base - 1);
    }
  }

  static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

  /// How many bytes `a` and `b` begin with alike: compared in blocks first, as a deep path
  /// mostly goes on as the last one did.
  static size_t CommonPrefix(std::string_view a, std::string_view b) {
    const size_t most = std::min(a.size(), b.size());
    constexpr size_t kBlock = 256;
    size_t same = 0;
    while (same + kBlock <= most && std::memcmp(a.data() + same, b.data() + same, kBlock) == 0) {
      same += kBlock;
    }
    while (same < most && a[same] == b[same]) ++same;
    return same;
  }

  /// Walks the directory path `path` (a DOS path naming a directory), each component
  /// opened relative to the one before and never through a link. What the last walk went
  /// through already is taken from the cursor: the work is the path's length in bytes and
  /// a look-up for each component not walked before.
  /// `open`: the directory's descriptor is wanted (it is opened again when it was closed).
  int WalkTo(std::string_view path, DirNode** out, bool* at_root, bool open = true) {
    char drive = current_drive ? current_drive : 'C';
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
      drive = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
      at = 2;
    }
    if (drives.find(drive) == drives.end()) return kIoInvalidDrive;
    const bool from_root = at < path.size() && IsSeparator(path[at]);
    DirNode* base = Root(drive);
    if (!from_root && drive == current_drive) base = CwdNode();
    DirNode* dir = base;
    if (cursor.base == base) {
      // The components that both paths spell alike, up to a separator in both.
      const size_t same = CommonPrefix(path, cursor.text);
      auto& steps = cursor.steps;
      size_t kept = static_cast<size_t>(
          std::upper_bound(steps.begin(), steps.end(), same,
                           [](size_t value, const auto& step) { return value < step.first; }) -
          steps.begin());
      while (kept > 0 && steps[kept - 1].first < path.size() &&
             !IsSeparator(path[steps[kept - 1].first])) {
        --kept;
      }
      steps.resize(kept);
      if (kept > 0) {
        dir = steps[kept - 1].second;
        at = steps[kept - 1].first;
      }
      if (cursor.text.size() != path.size() || same != path.size()) cursor.text.assign(path);
    } else {
      cursor = WalkCursor();
      cursor.base = base;
      cursor.text.assign(path);
    }
    // Components after a ".." are not kept: their depth no longer tells their step.
    bool keep = true;
    while (at < path.size()) {
      if (IsSeparator(path[at])) {
        ++at;
        continue;
      }
      size_t end = at;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      const std::string_view part = path.substr(at, end - at);
      at = end;
      if (part == ".") continue;
      if (part == "..") {
        if (dir->parent != nullptr) dir = dir->parent;
        keep = false;
        continue;
      }
      dir = Step(dir, part);
      if (dir == nullptr) return kIoPathNotFound;
      if (keep) cursor.steps.emplace_back(end, dir);
    }
    if (open && Open(dir) < 0) return kIoPathNotFound;
    *out = dir;
    *at_root = dir->parent == nullptr;
    return kIoOk;
  }

  /// True when the located path names an existing entry that is not a directory; otherwise
  /// false with `*result` set.
  static bool IsExistingFile(const Located& at, int* result) {
    *result = at.error;
    if (*result != kIoOk) return false;
    if (!at.exists) {
      *result = kIoFileNotFound;
      return false;
    }
    if (at.name.empty()) {
      *result = kIoAccessDenied;
      return false;
    }
    return true;
  }

  Located Locate(const std::string& dos_path) {
    Located at;
    if (dos_path.empty()) {
      at.error = kIoPathNotFound;
      return at;
    }
    // The last component, and the directory path before it. Empty and "." components at
    // the end name what stands before them.
    const size_t prefix = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
    std::string_view path(dos_path);
    size_t cut = std::string_view::npos;
    std::string_view name;
    for (;;) {
      cut = path.find_last_of("\\/");
      if (cut != std::string_view::npos && cut < prefix) cut = std::string_view::npos;
      name = path.substr(cut == std::string_view::npos ? prefix : cut + 1);
      if ((!name.empty() && name != ".") || cut == std::string_view::npos || cut == prefix) break;
      path = path.substr(0, cut);
    }
    at.drive = DriveOf(dos_path);
    if (name.empty() || name == "." || name == "..") {
      // The path names a directory itself: a drive's root, the current directory, or one
      // that ".." leads to.
      at.error = WalkTo(path, &at.dir, &at.dir_is_root);
      if (at.error != kIoOk) return at;
      at.exists = true;
      at.kind = EntryKind::kDirectory;
      return at;
    }
    const size_t dir_end = cut == std::string_view::npos ? prefix : (cut == prefix ? cut + 1 : cut);
    at.error = WalkTo(path.substr(0, dir_end), &at.dir, &at.dir_is_root);
    if (at.error != kIoOk) return at;
    return Finish(std::move(at), std::string(name));
  }

  char DriveOf(const std::string& dos_path) const {
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
      const char c = dos_path[0];
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return current_drive ? current_drive : 'C';
  }

  /// The host path of a located directory.
  std::string HostPathOfDir(const DirNode* dir) { return HostPathOf(dir); }

  /// Locate's end: the last component `spelled` looked up in the located directory.
  Located Finish(Located at, std::string spelled) {
    at.spelled = std::move(spelled);
    if (at.spelled.find('\0') != std::string::npos) {
      at.error = kIoPathNotFound;
      return at;
    }
    at.names = Names(at.dir, &at.error);
    if (at.names == nullptr) {
      at.error = kIoPathNotFound;
      return at;
    }
    if (NamedEntry entry; at.names->Find(at.spelled, &entry)) {
      at.exists = true;
      at.name = entry.host;
      at.kind = entry.kind;
    } else {
      at.name = Cp437ToUtf8(at.spelled, false);
      auto old = at.dir->vacated.find(DosUpCaseText(at.spelled));
      if (old != at.dir->vacated.end()) at.name = old->second.host;
    }
    return at;
  }

  /// True when links in this directory are followed: only in the current directory, whose
  /// files (setup, label, message, result and error files) are the operator's, and never
  /// for a work file.
  bool FollowsLinks(const Located& at) {
    return at.dir == CwdNode() && !IsWorkFileName(at.spelled);
  }

  /// The DOS form of a canonical host directory, on the drive that holds it most closely.
  bool DosFormOf(const std::string& host_dir, std::string* dos) {
    char best = 0;
    std::string best_rest;
    size_t best_length = 0;
    for (const auto& [letter, root] : drives) {
      std::string rest;
      if (Holds(root, host_dir, &rest) && (best == 0 || root.size() > best_length)) {
        best = letter;
        best_rest = rest;
        best_length = root.size();
      }
    }
    if (best == 0) return false;
    DirNode* dir = Root(best);
    std::string out = std::string(1, best) + ":";
    std::vector<std::string> parts = SplitHost(best_rest);
    if (parts.empty()) out += "\\";
    for (const std::string& part : parts) {
      int error = kIoOk;
      DirectoryNames* names = Names(dir, &error);
      std::string name;
      if (names == nullptr || !names->DosNameOf(part, &name)) {
        cursor = WalkCursor();  // what the walks went by may read otherwise now
        names = Reload(dir, &error);  // made outside this layer since it was read
        if (names == nullptr || !names->DosNameOf(part, &name)) return false;
      }
      out += "\\" + name;
      dir = Child(dir, part);
    }
    *dos = out;
    return true;
  }

  /// The host path of a directory, its length counted first so that it is written once.
  static std::string HostPathOf(const DirNode* dir) {
    size_t size = 0;
    const DirNode* root = dir;
    for (; root->parent != nullptr; root = root->parent) size += 1 + root->host.size();
    const bool at_slash = root->host == "/";
    size += at_slash ? 0 : root->host.size();
    if (size == 0) return "/";
    std::string path(size, '/');
    size_t end = size;
    for (const DirNode* node = dir; node->parent != nullptr; node = node->parent) {
      end -= node->host.size();
      path.replace(end, node->host.size(), node->host);
      --end;  // its "/"
    }
    if (!at_slash) path.replace(0, root->host.size(), root->host);
    return path;
  }
};

RealDisk::RealDisk(std::map<char, std::string> drives, std::string host_cwd)
    : impl_(new Impl) {
  ThisProcess();  // read while the program is still alone
  for (auto& [letter, dir] : drives) {
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    impl_->drives[upper] = Canonical(dir);
  }
  impl_->host_cwd = Canonical(host_cwd);
  size_t best_length = 0;
  for (const auto& [letter, root] : impl_->drives) {
    std::string rest;
    if (Holds(root, impl_->host_cwd, &rest) &&
        (impl_->current_drive == 0 || root.size() > best_length)) {
      impl_->current_drive = letter;
      impl_->cwd_parts = SplitHost(rest);
      best_length = root.size();
    }
  }
  // Every directory of a walk stays open: take every descriptor the host allows, and keep
  // some for the files.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    if (limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
      getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t spare = 64;
    rlim_t usable = limit.rlim_cur > 2 * spare ? limit.rlim_cur - spare : limit.rlim_cur / 2;
    impl_->open_limit = static_cast<size_t>(std::min<rlim_t>(usable, 1 << 20));
  }
}

RealDisk::~RealDisk() = default;

std::map<char, std::string> RealDisk::DrivesFromEnvironment() {
  std::map<char, std::string> drives{{'C', "/"}};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("QUILLDEX_DRIVE_") + letter;
    const char* value = getenv(variable.c_str());
    if (value != nullptr && *value != '\0') drives[letter] = value;
  }
  return drives;
}

bool RealDisk::CurrentDirectoryOnDrive(std::string* message) {
  if (impl_->current_drive != 0) return true;
  *message = "QUILLDEX: the current directory " + impl_->host_cwd +
             " lies on no drive; set QUILLDEX_DRIVE_C (or QUILLDEX_DRIVE_X for another "
             "letter X) to a directory that holds it";
  return false;
}

std::string RealDisk::HostPath(const std::string& dos_path) {
  Impl::Located at = impl_->Locate(dos_path);
  if (at.error != kIoOk) return "";
  std::string dir = impl_->HostPathOfDir(at.dir);
  return at.name.empty() ? dir : Join(dir, at.name);
}

std::string RealDisk::HostEntryNameOf(const std::string& dos_path) {
  Impl::Located at = impl_->Locate(dos_path);
  return at.error == kIoOk ? at.name : std::string();
}

void RealDisk::KeepNamesIn(const std::string& host_directory, bool writable) {
  impl_->store = std::make_shared<NameStore>(host_directory, writable);
  ForgetDirectories();
}

void RealDisk::StartKeepingNames() {
  if (impl_->store && !impl_->store->StartWriting(&names_lost_) && names_lost_ == 0) {
    names_lost_ = EIO;
  }
}

void RealDisk::KeepNamesNow() {
  if (!impl_->store || !impl_->store->writable()) return;
  std::vector<DirNode*> stack;
  for (auto& [letter, root] : impl_->roots) stack.push_back(root.get());
  while (!stack.empty()) {
    DirNode* dir = stack.back();
    stack.pop_back();
    if (dir->names && dir->names->members_changed()) {
      int error = kIoOk;
      impl_->Reload(dir, &error);
    }
    for (auto& [host, child] : dir->children) stack.push_back(child.get());
  }
}

void RealDisk::ForgetDirectories() {
  impl_->cursor = Impl::WalkCursor();
  impl_->roots.clear();
  impl_->dropped.clear();
  impl_->cwd_node = nullptr;
  impl_->open_count = 0;
}

std::string RealDisk::CurrentDirectory() {
  std::string dos;
  if (impl_->current_drive != 0 && impl_->DosFormOf(impl_->host_cwd, &dos)) return dos;
  return std::string(1, impl_->current_drive ? impl_->current_drive : 'C') + ":\\";
}

int RealDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                          std::vector<SearchRec>* entries) {
  entries->clear();
  struct Collect : EntryVisitor {
    std::vector<SearchRec>* entries;
    void Expect(size_t count) override { entries->reserve(count); }
    void Take(SearchRec& entry) override { entries->push_back(std::move(entry)); }
  } collect;
  collect.entries = entries;
  return VisitEntries(mask, attr_set, collect);
}

int RealDisk::VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) {
  std::string directory, pattern;
  SplitLastComponent(mask, &directory, &pattern);
  DirNode* dir = nullptr;
  bool at_root = false;
  int result = impl_->WalkTo(directory, &dir, &at_root);
  if (result != kIoOk) return result;
  if (pattern.empty() || pattern.find('\0') != std::string::npos) return kIoNoMoreFiles;
  const int fd = dir->fd;

  // The dots, which go in name order among the rest.
  std::vector<SearchRec> dots;
  if ((attr_set & kAttrDirectory) && !at_root) {
    for (const char* dot : {".", ".."}) {
      struct stat st;
      if (MatchesDosMask(dot, pattern) && fstatat(fd, dot, &st, 0) == 0) {
        dots.push_back(SearchRec{dot, kAttrDirectory, DosTimeOf(st.st_mtime), 0});
      }
    }
  }
  size_t next_dot = 0;
  size_t taken = 0;
  const auto take = [&](SearchRec&& rec) {
    while (next_dot < dots.size() && dots[next_dot].name < rec.name) {
      visitor.Take(dots[next_dot++]);
      ++taken;
    }
    visitor.Take(rec);
    ++taken;
  };

  DirectoryNames* names = nullptr;
  std::vector<std::string> gone;
  if (HasWildcards(pattern)) {
    // A wildcard search reads the directory again, so that it sees every change: the
    // listing read ahead, when this layer changed nothing there since it was started.
    const std::shared_ptr<ListingAhead> ahead = Impl::TakeAhead(dir);
    if (ahead) {
      dir->names = std::move(ahead->names);
      names = dir->names.get();
    } else {
      names = impl_->Reload(dir, &result);
      if (names == nullptr) return result;
    }
    dir->listing_fresh = true;
    // The walk goes on to the next sub-directories of the parent: their listings are read.
    if (dir->parent != nullptr && dir->walk_position != SIZE_MAX) {
      impl_->ListAhead(dir->parent, dir->walk_position + 1 + Impl::kListingsAhead);
    }
    const bool matches_all = pattern == "*.*";
    // The matches are put in name order before the stats, by index; an entry found gone is
    // forgotten only after the loop.
    std::vector<uint32_t> matches;
    matches.reserve(names->size());
    names->ForEach([&](uint32_t i, const NamedEntry& entry) {
      if (SurelyUnwanted(entry.host, entry.kind, attr_set)) return;
      if (matches_all || MatchesDosMask(std::string(entry.dos), pattern)) matches.push_back(i);
    });
    // In host name order already, which mostly is DOS name order too.
    const auto by_dos = [&](uint32_t a, uint32_t b) { return names->At(a).dos < names->At(b).dos; };
    if (!std::is_sorted(matches.begin(), matches.end(), by_dos)) {
      std::sort(matches.begin(), matches.end(), by_dos);
    }
    visitor.Expect(matches.size() + dots.size());
    // The stats, the bulk of a search, go a window at a time over the lent threads; the
    // entries then go to the visitor in order.
    constexpr size_t kStatWindow = 16384;
    constexpr size_t kStatPiece = 64;
    std::vector<EntryStat> stats(ahead ? 0 : std::min(matches.size(), kStatWindow));
    std::vector<uint8_t> found(stats.size());
    for (size_t from = 0; from < matches.size(); from += kStatWindow) {
      const size_t to = std::min(matches.size(), from + kStatWindow);
      if (!ahead) {
        ForEachPiece(impl_->workers, to - from, kStatPiece, [&](size_t begin, size_t end) {
          for (size_t k = begin; k < end; ++k) {
            found[k] = StatEntry(fd, names->At(matches[from + k]).host, &stats[k]);
          }
        });
      }
      for (size_t k = 0; k < to - from; ++k) {
        const uint32_t i = matches[from + k];
        // Stat'ed ahead by the names' index (nothing was added since), else just now.
        const bool present = ahead ? ahead->found[i] != 0 : found[k] != 0;
        const EntryStat& st = ahead ? ahead->stats[i] : stats[k];
        const NamedEntry entry = names->At(i);
        if (!present) {
          gone.emplace_back(entry.host);
        } else if (Wanted(st.attr, attr_set)) {
          take(SearchRec{std::string(entry.dos), st.attr, DosTimeOf(st.mtime), st.size});
        }
      }
    }
  } else {
    names = impl_->Names(dir, &result);
    if (names == nullptr) return result;
    visitor.Expect(1 + dots.size());
    NamedEntry entry;
    if (names->Find(pattern, &entry)) {
      const std::string dos(entry.dos), host(entry.host);
      EntryStat st;
      if (!StatEntry(fd, host, &st)) {
        gone.push_back(host);
      } else if (Wanted(st.attr, attr_set)) {
        take(SearchRec{dos, st.attr, DosTimeOf(st.mtime), st.size});
      }
    }
  }
  for (; next_dot < dots.size(); ++next_dot, ++taken) visitor.Take(dots[next_dot]);
  for (const std::string& host : gone) names->Remove(host);  // gone behind this layer's back
  return taken == 0 ? kIoNoMoreFiles : kIoOk;
}

bool RealDisk::HasEntry(const std::string& mask, uint8_t attr_set) {
  std::string directory, pattern;
  SplitLastComponent(mask, &directory, &pattern);
  // Every DOS name matches "*.*": any entry of a wanted kind answers, and the directory is
  // read only up to the first one, with no names given.
  if (pattern != "*.*") return DiskInterface::HasEntry(mask, attr_set);
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return false;
  const int fd = dir->fd;
  bool found = false;
  if ((attr_set & kAttrDirectory) && !at_root) {
    // The dots, as a search gives them, once the directory shows it can be read.
    struct stat st;
    for (const char* dot : {".", ".."}) {
      if (MatchesDosMask(dot, pattern) && fstatat(fd, dot, &st, 0) == 0) found = true;
    }
  }
  int error = 0;
  const bool listed = ListDirectory(
      fd,
      [&](const char* name, EntryKind kind) {
        if (found) return false;
        if (SurelyUnwanted(name, kind, attr_set)) return true;
        EntryStat st;
        found = StatEntry(fd, name, &st) && Wanted(st.attr, attr_set);
        return !found;
      },
      &error);
  return listed && found;
}

int RealDisk::FindSubDirectories(const std::string& directory,
                                 std::vector<std::string>* names) {
  names->clear();
  DirNode* dir = nullptr;
  bool at_root = false;
  int result = impl_->WalkTo(directory, &dir, &at_root);
  if (result != kIoOk) return result;
  // The directory is read again, as by a wildcard search, so that every change is seen;
  // but a walk reads each directory once: right after a wildcard search of its files, the
  // sub-directories come from that listing (one made meanwhile waits for the next run).
  DirectoryNames* listed = dir->listing_fresh && dir->names ? dir->names.get()
                                                            : impl_->Reload(dir, &result);
  dir->listing_fresh = false;
  if (listed == nullptr) return result;
  // A plain sub-directory is a writable directory without a hidden name. Only entries that
  // the listing shows as directories, or does not type, can be one: a link to a directory
  // is a system entry, and anything else no directory at all. Each one is pinned now, so
  // that the walk works in the directory listed here even when a link takes its name later.
  std::vector<std::pair<std::string, std::string>> candidates;
  listed->ForEach([&](uint32_t, const NamedEntry& entry) {
    if (IsHiddenName(std::string(entry.host))) return;
    if (entry.kind == EntryKind::kDirectory || entry.kind == EntryKind::kUnknown) {
      candidates.emplace_back(entry.dos, entry.host);
    }
  });
  std::vector<std::string> gone;
  std::vector<std::pair<std::string, std::string>> plain;  // DOS and host names
  for (auto& [dos, host] : candidates) {
    DirNode* child = impl_->Child(dir, host);
    const int fd = impl_->Open(child);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (errno == ENOENT) gone.push_back(host);  // gone behind this layer's back
      impl_->DropChild(dir, host);
      continue;
    }
    // The names store is the run's own, also in a current directory inside the area.
    if (impl_->store && impl_->store->Is(st.st_dev, st.st_ino)) continue;
    if (!ReadOnlyMode(st.st_mode)) plain.emplace_back(std::move(dos), std::move(host));
  }
  for (const std::string& host : gone) listed->Remove(host);
  std::sort(plain.begin(), plain.end());
  // The walk takes them in this order: the first ones have their listings read ahead.
  dir->walk_order.clear();
  dir->ahead_upto = 0;
  for (auto& [dos, host] : plain) {
    names->push_back(std::move(dos));
    if (auto it = dir->children.find(host); it != dir->children.end()) {
      it->second->walk_position = dir->walk_order.size();
    }
    dir->walk_order.push_back(std::move(host));
  }
  impl_->ListAhead(dir, Impl::kListingsAhead);
  return kIoOk;
}

void RealDisk::UseWorkers(WorkerPool* workers) { impl_->workers = workers; }

void RealDisk::DoneWithDirectory(const std::string& directory) {
  DirNode* dir = nullptr;
  bool at_root = false;
  // What it knows of the directory goes: no descriptor is needed for that.
  if (impl_->WalkTo(directory, &dir, &at_root, /*open=*/false) != kIoOk) return;
  // The store keeps the directory as the run leaves it (a new register, a file erased), so
  // that the next run finds nothing to write there.
  if (impl_->store && impl_->store->writable() && dir->names && dir->names->members_changed()) {
    int error = kIoOk;
    impl_->Reload(dir, &error);
  }
  if (dir->parent == nullptr || Impl::IsBelow(impl_->CwdNode(), dir)) {
    // A root, or what holds the current directory, stays known; its names can go.
    dir->names.reset();
    dir->vacated.clear();
    dir->listing_fresh = false;
    return;
  }
  // Nothing holds the directory or anything below it now: all of it goes.
  DirNode* parent = dir->parent;
  auto it = parent->children.find(dir->host);
  if (it == parent->children.end() || it->second.get() != dir) return;
  impl_->Forget(dir);
  impl_->CloseAll(dir);
  parent->children.erase(it);
}

std::unique_ptr<InputFile> RealDisk::OpenRead(const std::string& path, int* result) {
  Impl::Located at = impl_->Locate(path);
  if (!Impl::IsExistingFile(at, result)) return nullptr;
  const bool follow = impl_->FollowsLinks(at);
  int fd = -1;
  int64_t size = -1;
  nlink_t links = 1;
  *result = OpenRegular(at.dir->fd, at.name, O_RDONLY | (follow ? 0 : O_NOFOLLOW), false, &fd,
                        &size, 0666, &links);
  if (*result != kIoOk) {
    // A link in the area is listed, but what it points to is none of the run's business:
    // it reads as a file without content.
    if (!follow && errno == ELOOP) {
      *result = kIoOk;
      return std::make_unique<HostInputFile>(-1);
    }
    if (*result == kIoFileNotFound) at.names->Remove(at.name);
    return nullptr;
  }
  // A regular file of several names is read as a link is: another of its names may lie
  // outside the area, made by an uploader to have the run publish what it holds.
  if (!follow && links > 1) {
    close(fd);
    return std::make_unique<HostInputFile>(-1);
  }
  return std::make_unique<HostInputFile>(fd, size);
}

std::unique_ptr<OutputFile> RealDisk::Create(const std::string& path, int* result) {
  Impl::Located at = impl_->Locate(path);
  *result = at.error;
  if (*result != kIoOk) return nullptr;
  Impl::DropAhead(at.dir);
  if (at.name.empty() || (!at.exists && HasWildcards(at.spelled))) {
    *result = at.name.empty() ? kIoAccessDenied : kIoPathNotFound;
    return nullptr;
  }
  const int dir_fd = at.dir->fd;
  KeptFile kept;
  if (!at.exists) {
    auto old = at.dir->vacated.find(DosUpCaseText(at.spelled));
    if (old != at.dir->vacated.end() && old->second.host == at.name) {
      kept = OwnOnly(old->second.kept);
    }
  }
  int fd = -1;
  if (impl_->FollowsLinks(at)) {
    // The operator's own file in the current directory: created over, a link followed.
    if (!at.exists) {
      *result = OpenRegular(dir_fd, at.name, O_RDWR | O_CREAT | O_EXCL, true, &fd, nullptr,
                            CreateMode(kept));
      if (*result == kIoOk) {
        KeepWhatItWas(fd, kept);
        at.names->Add(at.name, EntryKind::kOther);
        return std::make_unique<HostOutputFile>(fd);
      }
      if (*result != kIoFileExists) return nullptr;
      // Made behind this layer's back since the directory was read: create over it.
      at.names->Add(at.name, EntryKind::kUnknown);
    }
    *result = OpenRegular(dir_fd, at.name, O_WRONLY, true, &fd);
    if (*result != kIoOk) return nullptr;
    if (ftruncate(fd, 0) != 0) {
      *result = IoResultFromErrno(errno);
      close(fd);
      return nullptr;
    }
    return std::make_unique<HostOutputFile>(fd);
  }

  // Anywhere else, and for a work file everywhere, the new file is the program's own: it is
  // created exclusively, never through a link, and what holds the name is removed first (a
  // link itself, never its target). A directory is never removed; a read-only file only
  // when it holds a work name.
  // Open for reading too: a work file is read back through its own descriptor.
  const int kExclusive = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  *result = at.exists ? kIoFileExists
                      : OpenRegular(dir_fd, at.name, kExclusive, true, &fd, nullptr,
                                    CreateMode(kept, 0644));
  if (*result == kIoFileExists) {
    struct stat st;
    if (fstatat(dir_fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const bool work = IsWorkFileName(at.spelled);
      if (S_ISDIR(st.st_mode) || (!work && S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode))) {
        *result = kIoAccessDenied;
        return nullptr;
      }
      if (!work) kept = OwnOnly(KeptFrom(st));
      if (unlinkat(dir_fd, at.name.c_str(), 0) != 0) {
        *result = IoResultFromErrno(errno);
        return nullptr;
      }
    }
    *result = OpenRegular(dir_fd, at.name, kExclusive, true, &fd, nullptr,
                          CreateMode(kept, 0644));
  }
  if (*result != kIoOk) {
    if (at.exists) at.names->Remove(at.name);
    return nullptr;
  }
  KeepWhatItWas(fd, kept);
  at.names->Add(at.name, EntryKind::kOther);
  if (IsWorkFileName(at.spelled)) {
    // Noted, so that it is put in place only while its name still holds it whole.
    struct stat dir_st, own;
    if (fstat(dir_fd, &dir_st) == 0 && fstat(fd, &own) == 0) {
      auto note = std::make_shared<WrittenNote>();
      impl_->work_files[{dir_st.st_dev, dir_st.st_ino, at.name}] =
          Impl::WorkFile{own.st_dev, own.st_ino, note};
      return std::make_unique<HostOutputFile>(fd, std::move(note));
    }
  }
  return std::make_unique<HostOutputFile>(fd);
}

std::unique_ptr<OutputFile> RealDisk::OpenAppend(const std::string& path, int* result) {
  Impl::Located at = impl_->Locate(path);
  if (!Impl::IsExistingFile(at, result)) return nullptr;
  Impl::DropAhead(at.dir);
  const int nofollow = impl_->FollowsLinks(at) ? 0 : O_NOFOLLOW;
  int fd = -1;
  *result = OpenRegular(at.dir->fd, at.name, O_WRONLY | O_APPEND | nofollow, true, &fd);
  if (*result != kIoOk) return nullptr;
  return std::make_unique<HostOutputFile>(fd);
}

int RealDisk::Rename(const std::string& from, const std::string& to) {
  Impl::Located source = impl_->Locate(from);
  if (source.error != kIoOk) return source.error;
  if (!source.exists) return kIoFileNotFound;
  if (source.name.empty()) return kIoAccessDenied;
  Impl::Located target = impl_->Locate(to);
  if (target.error != kIoOk) return target.error;
  Impl::DropAhead(source.dir);
  Impl::DropAhead(target.dir);
  if (source.drive != target.drive) return kIoNotSameDevice;
  if (target.exists) {
    bool same = target.dir == source.dir && target.name == source.name;
    if (same) return kIoOk;
    // A work name in the area held by a link, fifo or the like is stale: it goes. A file
    // there may be an earlier run's copy and is kept (the caller tries another name).
    struct stat st;
    if (!IsWorkFileName(target.spelled) || target.dir == impl_->CwdNode() ||
        fstatat(target.dir->fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) ||
        unlinkat(target.dir->fd, target.name.c_str(), 0) != 0) {
      return kIoFileExists;
    }
    target.names->Remove(target.name);
  }
  if (HasWildcards(target.spelled)) return kIoPathNotFound;
  const int from_fd = impl_->Open(source.dir), to_fd = impl_->Open(target.dir);
  if (from_fd < 0 || to_fd < 0) return kIoPathNotFound;
  struct stat source_stat;
  if (fstatat(from_fd, source.name.c_str(), &source_stat, AT_SYMLINK_NOFOLLOW) != 0) {
    source.names->Remove(source.name);
    return kIoFileNotFound;
  }
  int error = RenameNoReplace(from_fd, source.name, to_fd, target.name);
  if (error == EXDEV) {
    if (!S_ISREG(source_stat.st_mode)) return kIoNotSameDevice;
    int result = MoveAcrossFileSystems(from_fd, source.name, to_fd, target.name, false);
    if (result != kIoOk) return result;
    error = 0;
  }
  if (error != 0) return IoResultFromErrno(error);
  if (std::string dos; source.names->DosNameOf(source.name, &dos)) {
    source.dir->vacated[dos] = DirNode::Vacated{source.name, KeptFrom(source_stat)};
  }
  source.names->Remove(source.name);
  target.names->Add(target.name, source.kind);
  if (S_ISDIR(source_stat.st_mode)) impl_->DropChild(source.dir, source.name);  // moved
  return kIoOk;
}

int RealDisk::Replace(const std::string& from, const std::string& to) {
  return ReplaceFile(from, to, /*original=*/false, nullptr);
}

int RealDisk::ReplaceOriginal(const std::string& from, const std::string& to,
                              const FileIdentity* was) {
  return ReplaceFile(from, to, /*original=*/true, was);
}

int RealDisk::ReplaceFile(const std::string& from, const std::string& to, bool original,
                          const FileIdentity* was) {
  Impl::Located target = impl_->Locate(to);
  if (target.error != kIoOk) return target.error;
  Impl::Located source = impl_->Locate(from);
  if (source.error != kIoOk) return source.error;
  Impl::DropAhead(source.dir);
  Impl::DropAhead(target.dir);
  if (!source.exists) return kIoFileNotFound;
  if (source.name.empty() || target.name.empty()) return kIoAccessDenied;
  if (source.drive != target.drive) return kIoNotSameDevice;
  if (target.dir == source.dir && target.name == source.name) return kIoOk;
  if (!target.exists && HasWildcards(target.spelled)) return kIoPathNotFound;
  const int from_fd = impl_->Open(source.dir), to_fd = impl_->Open(target.dir);
  if (from_fd < 0 || to_fd < 0) return kIoPathNotFound;
  struct stat from_st;
  if (fstatat(from_fd, source.name.c_str(), &from_st, AT_SYMLINK_NOFOLLOW) != 0) {
    return kIoFileNotFound;
  }
  // Another process may have swapped or changed the work file since the run closed it.
  if (!impl_->StillOwnWork(from_fd, source.name, source.spelled, from_st)) {
    return kIoSharingViolation;
  }
  if (!S_ISREG(from_st.st_mode)) return kIoAccessDenied;
  // A cleaned file's original, held open (the only descriptor of it this process has) from
  // its check to its replacement, so that it is the file checked that is replaced.
  int original_fd = -1;
  struct OriginalGuard {
    int* fd;
    ~OriginalGuard() {
      if (*fd >= 0) close(*fd);
    }
  } original_guard{&original_fd};
  KeptFile kept;
  struct stat st;
  // What the new file replaces is never followed: a link, fifo or device under that name
  // is no file of the run's and is replaced itself; a directory or read-only file stays.
  if (fstatat(to_fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A read-only file of another user's is no register of the run's to keep: planted to
    // keep the run from writing its own, it is replaced like any other.
    const bool kept_read_only = S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode) &&
                                (original || st.st_uid == ThisProcess().euid);
    if (S_ISDIR(st.st_mode) || kept_read_only) return kIoAccessDenied;
    if (original) {
      original_fd = openat(to_fd, target.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (original_fd < 0 || fstat(original_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_nlink != 1 || (was != nullptr && !(IdentityOf(st) == *was))) {
        return kIoSharingViolation;  // not the file that was read
      }
    }
    // A cleaned file stays the uploader's: it takes over the original's permission bits
    // and, as root, its owner and group. Anything else the run writes stays its own, with
    // the permission bits of a file of its own that it replaces.
    kept = original ? KeptFrom(st) : OwnOnly(KeptFrom(st));
  } else if (original) {
    return kIoSharingViolation;  // gone meanwhile: a cleaned copy never brings it back
  }
  const bool owner_kept = !original || ThisProcess().euid != 0 ||
                          (kept.uid == from_st.st_uid && kept.gid == from_st.st_gid);
  // Mostly the new file has them already, and nothing is to be set. They are set through a
  // descriptor of the new file itself, never through a name that a link could hold.
  if (kept.known && (!owner_kept || (from_st.st_mode & 0777) != (kept.mode & 0777))) {
    int fd = openat(from_fd, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat own;
    if (fd >= 0 && fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_ino == from_st.st_ino) {
      if (!owner_kept && (kept.uid != own.st_uid || kept.gid != own.st_gid) &&
          fchown(fd, kept.uid, kept.gid) != 0) {
        // The new file stays the program's own.
      }
      // The new file was made with the mode of no file in particular: compared with what
      // it has, not with what the umask took.
      if ((own.st_mode & 0777) != (kept.mode & 0777)) fchmod(fd, kept.mode & 0777);
    }
    if (fd >= 0) close(fd);
  }
  int error = 0;
  if (original_fd >= 0) {
    error = ReplaceUnlessOpened(from_fd, source.name.c_str(), to_fd, target.name.c_str(),
                                original_fd, st);
    if (error == EBUSY) return kIoSharingViolation;  // the copy stays, for the caller
  } else if (renameat(from_fd, source.name.c_str(), to_fd, target.name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    if (error != EXDEV) return IoResultFromErrno(error);
    int result = MoveAcrossFileSystems(from_fd, source.name, to_fd, target.name, true);
    if (result != kIoOk) return result;
  }
  source.names->Remove(source.name);
  target.names->Add(target.name, EntryKind::kOther);
  return kIoOk;
}

int RealDisk::Erase(const std::string& path) {
  Impl::Located at = impl_->Locate(path);
  if (at.error != kIoOk) return at.error;
  Impl::DropAhead(at.dir);
  if (!at.exists) return kIoFileNotFound;
  if (at.name.empty()) return kIoAccessDenied;
  EntryStat st;
  if (!StatEntry(at.dir->fd, at.name, &st)) {
    at.names->Remove(at.name);
    return kIoFileNotFound;
  }
  if (!st.regular || (st.attr & kAttrReadOnly)) return kIoAccessDenied;
  // A link goes itself, never its target.
  if (unlinkat(at.dir->fd, at.name.c_str(), 0) != 0) return IoResultFromErrno(errno);
  at.names->Remove(at.name);
  return kIoOk;
}

int RealDisk::GetAttributes(const std::string& path) {
  Impl::Located at = impl_->Locate(path);
  if (at.error != kIoOk || !at.exists) return -1;
  if (at.name.empty()) {
    struct stat st;
    if (fstat(at.dir->fd, &st) != 0) return -1;
    return kAttrDirectory | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  }
  EntryStat st;
  if (!StatEntry(at.dir->fd, at.name, &st)) {
    at.names->Remove(at.name);
    return -1;
  }
  return st.attr;
}

bool RealDisk::HostDirectoryToDos(const std::string& host_path, std::string* dos_path) {
  if (host_path.empty()) return false;
  std::string absolute = host_path[0] == '/' ? host_path : Join(impl_->host_cwd, host_path);
  char buffer[PATH_MAX];
  if (realpath(absolute.c_str(), buffer) == nullptr) return false;
  struct stat st;
  if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return impl_->DosFormOf(buffer, dos_path);
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  identity.read_only = ReadOnlyMode(st.st_mode);
  return identity;
}

/// A directory's files for readers on other threads: a descriptor of its own for the pinned
/// directory (so that closing the pinned one to spare descriptors does not touch it) and the
/// host names, fixed when it is made: views into the directory's names, which it holds, so
/// that a directory of long names does not cost them twice. Every open goes through that
/// descriptor, never through a link, and never blocks.
class PinnedDirectoryReads : public ConcurrentReads {
 public:
  PinnedDirectoryReads(int dir_fd, std::vector<std::string_view> hosts, TextStore::Hold hold)
      : dir_fd_(dir_fd), hosts_(std::move(hosts)), hold_(std::move(hold)) {}
  ~PinnedDirectoryReads() override { close(dir_fd_); }
  PinnedDirectoryReads(const PinnedDirectoryReads&) = delete;
  PinnedDirectoryReads& operator=(const PinnedDirectoryReads&) = delete;

  std::unique_ptr<InputFile> Open(size_t index, FileIdentity* identity) override {
    if (index >= hosts_.size() || hosts_[index].empty()) return nullptr;
    const std::string_view host = hosts_[index];
    char spelled[NAME_MAX + 1];
    if (host.size() > NAME_MAX) return nullptr;
    std::memcpy(spelled, host.data(), host.size());
    spelled[host.size()] = '\0';
    const int fd = openat(dir_fd_, spelled, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // A file of several names is read as a link is: not at all (the ordinary way tells).
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
      close(fd);
      return nullptr;
    }
    // O_NONBLOCK means nothing to a regular file's reads: it can stay.
    *identity = IdentityOf(st);
    return std::make_unique<HostInputFile>(fd, static_cast<int64_t>(st.st_size));
  }

 private:
  const int dir_fd_;
  const std::vector<std::string_view> hosts_;
  const TextStore::Hold hold_;  // what the views lie in
};

}  // namespace

std::unique_ptr<ConcurrentReads> RealDisk::ReadConcurrently(
    const std::string& directory, const std::vector<std::string>& names) {
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return nullptr;
  int error = kIoOk;
  DirectoryNames* listed = impl_->Names(dir, &error);
  if (listed == nullptr) return nullptr;
  std::vector<std::string_view> hosts;
  hosts.reserve(names.size());
  for (const std::string& name : names) {
    NamedEntry entry;
    const bool found = name.find('\0') == std::string::npos && listed->Find(name, &entry);
    hosts.push_back(found ? entry.host : std::string_view());
  }
  const int fd = fcntl(dir->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::make_unique<PinnedDirectoryReads>(fd, std::move(hosts), listed->HoldNames());
}

bool RealDisk::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  Impl::Located at = impl_->Locate(path);
  int result = kIoOk;
  if (!Impl::IsExistingFile(at, &result)) return false;
  struct stat st;
  if (fstatat(at.dir->fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) at.names->Remove(at.name);  // gone behind this layer's back
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  *identity = IdentityOf(st);
  return true;
}

bool RealDisk::GetDirectoryIdentity(const std::string& directory, DirectoryIdentity* identity) {
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return false;
  *identity = {static_cast<uint64_t>(dir->dev), static_cast<uint64_t>(dir->ino)};
  return true;
}

void RealDisk::ReadDirectoryAfresh(const std::string& directory) {
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return;
  impl_->Forget(dir);
  Impl::DropAhead(dir);
  dir->names.reset();
  dir->listing_fresh = false;
}

bool RealDisk::OwnedByRun(const InputFile& file) {
  // A file without a descriptor is a link's or a file of several names: nothing of it read.
  const int fd = file.HostDescriptor();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ThisProcess().euid &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_nlink == 1;
}
