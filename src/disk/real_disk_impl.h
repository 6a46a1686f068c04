#ifndef QUILLDEX_DISK_REAL_DISK_IMPL_H_
#define QUILLDEX_DISK_REAL_DISK_IMPL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "disk/host_directory.h"
#include "disk/host_files.h"
#include "disk/name_store.h"
#include "disk/pinned_directory.h"
#include "disk/real_disk.h"

class WorkerPool;

// What the real disk keeps: its drives, the directories it pinned, the walk's cursor and the
// work files it made. Its parts are defined by concern: the pinned directories and the walk
// (pinned_directories.cc), reading ahead (listing_ahead.cc), the DOS paths and drives
// (real_disk.cc) and the work files (real_disk_files.cc).
//
// Threads: every public call of the disk holds `mutex` while it works on what is kept here.
// What takes long runs without it: reading a listing (ListingRead) and the stats of a
// search, through a descriptor of the reading thread's own, and every wait for a listing
// read ahead. Each thread walks paths with a cursor of its own.
struct RealDisk::Impl {
  std::mutex mutex;
  /// Told whenever a listing read without the lock is in place (see ListingRead).
  std::condition_variable_any read_done;
  /// The directories whose listing a thread reads without the lock.
  std::vector<const DirNode*> being_read;

  /// Waits, the lock let go meanwhile, until no thread reads the listing of `dir`.
  void WaitWhileRead(const DirNode* dir) {
    while (dir->being_read) read_done.wait(mutex);
  }

  /// Waits until no thread reads a listing of `top` or below it (of any directory when
  /// `top` is null): before their records go.
  void WaitForReadsBelow(const DirNode* top);

  /// A directory's listing read by one thread without the disk's lock. Made with the lock
  /// held: the directory is marked as being read, its names (null when never read) are this
  /// object's, and fd() is a descriptor of its own for the directory ("." of the pinned
  /// one: its own position, and untouched when the pinned one is closed to spare
  /// descriptors). The maker lets go of the lock, reads and stats through fd(), and takes
  /// the lock again; the names go back to the directory when this goes (null when the
  /// reading failed), with the lock taken again if it was not.
  class ListingRead {
   public:
    ListingRead(Impl& impl, std::unique_lock<std::mutex>& lock, DirNode* dir);
    ~ListingRead();
    ListingRead(const ListingRead&) = delete;
    ListingRead& operator=(const ListingRead&) = delete;

    int fd() const { return fd_; }
    /// The errno when no descriptor could be had (fd() is -1).
    int error() const { return error_; }

    std::unique_ptr<DirectoryNames> names;

   private:
    Impl& impl_;
    std::unique_lock<std::mutex>& lock_;
    DirNode* dir_;
    int fd_ = -1;
    int error_ = 0;
  };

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
  /// The threads that asked for the identities their searches found (KeepListedIdentities).
  std::vector<std::thread::id> keeping;
  bool Keeping() const;
  /// For the threads in `keeping`: the identities of the regular files that the last
  /// wildcard search of a directory listed, by DOS name, as its stats found them; one set a
  /// directory, the oldest dropped past kMostListed, a set dropped when taken (IdentitiesOf),
  /// when the directory is searched again or read afresh, or when the run is done with it.
  struct Listed {
    const DirNode* dir = nullptr;
    std::string path;  // the DOS path it was searched by, upper-cased
    std::thread::id by;
    std::unordered_map<std::string, FileIdentity> identities;
  };
  static constexpr size_t kMostListed = 64;
  std::vector<Listed> listed;  // oldest first
  /// Drops the sets of `top` and of everything below it.
  void DropListed(const DirNode* top);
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
  bool StillOwnWork(const DirNode& dir, const std::string& name, const std::string& spelled,
                    const struct stat& now);

  /// The identity of a pinned directory, as it was when first opened (fstat'ed only when it
  /// never was); false when it cannot be had.
  static bool IdentityOfDir(const DirNode& dir, dev_t* dev, ino_t* ino);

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

  DirNode* Root(char drive);

  DirNode* Child(DirNode* dir, const std::string& host);

  /// Drops what is known of the sub-directory `host` of `dir` and of everything below it,
  /// and closes them. The records themselves are kept until the directories are forgotten,
  /// as an operation under way may still hold one.
  void DropChild(DirNode* dir, const std::string& host);

  void CloseAll(DirNode* node);

  static bool IsBelow(const DirNode* node, const DirNode* top);

  /// The descriptor of a directory, opened when it is not open: a root as the drive's host
  /// directory, any other relative to its parent, never through a link, and only when it
  /// is still the directory first opened under that name. -1 (errno set) when it cannot be.
  /// A directory is marked used once it is open, after the ones above it that it needed:
  /// of a chain opened again, the deepest ones, which a walk on its way back up needs
  /// first, are the last to be closed again.
  int Open(DirNode* dir);

  /// The directory `dir` (identified) under another name in the directory open as
  /// `parent_fd`, opened without following a link; -1 (errno ENOENT) when it is not there.
  static int FindMoved(int parent_fd, const DirNode& dir);

  /// Closes the least used half of the open directories but `keep`: each is opened again,
  /// relative to its parent and checked to be the same directory, when it is wanted.
  void CloseLeastUsed(DirNode* keep);

  DirectoryNames* Names(DirNode* dir, int* error);

  /// How many sub-directories ahead of the walk have their listing read.
  static constexpr size_t kListingsAhead = 4;

  /// Starts reading ahead, on the lent threads, the listings of the sub-directories of
  /// `dir` up to `upto` in the walk's order.
  void ListAhead(DirNode* dir, size_t upto);

  /// Starts reading ahead the listing of the open directory `dir`, unless its names are
  /// known, it is being read, or its listing is read ahead already.
  void StartAhead(DirNode* dir);

  /// The listing read ahead for `dir`, taken from it: null when there is none to take (none
  /// was started, or none started yet: the caller reads it). With the lock held; no wait.
  static std::shared_ptr<ListingAhead> TakeAhead(DirNode* dir);

  /// Waits, without the lock, until a listing taken is complete; null when it could not be
  /// read.
  static std::shared_ptr<ListingAhead> AwaitAhead(std::shared_ptr<ListingAhead> job);

  /// Forgets what was read ahead of `dir`: this layer changed it, or reads it again.
  static void DropAhead(DirNode* dir);

  /// Reads the directory's names (again); with `stats`, each entry stat'ed as it is read.
  /// `stamps_now`: the store's stamps that no stats give are read now (see Load); else they
  /// wait for the search that stats the directory's entries.
  DirectoryNames* Reload(DirNode* dir, int* error, ListedStats* stats = nullptr,
                         bool stamps_now = false);

  /// Keeps the directory's names in the store as the run leaves them: from the changes this
  /// layer made since the reading, else by reading it again.
  void KeepNames(DirNode* dir);
  /// KeepNames, the store written without `lock` (held on entry and on return).
  void KeepNamesUnlocked(DirNode* dir, std::unique_lock<std::mutex>& lock);

  DirNode* CwdNode();

  /// One component of a path walked: the sub-directory `part` of `dir`, opened relative to
  /// it and never through a link. Null when there is none.
  DirNode* Step(DirNode* dir, std::string_view part);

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
  /// One cursor a thread: threads that work in directories of their own each go on from
  /// their own last path. A cursor stays where it is in the map (a walk waiting for a
  /// listing holds it); it is only ever emptied.
  std::unordered_map<std::thread::id, WalkCursor> cursors;
  WalkCursor& Cursor() { return cursors[std::this_thread::get_id()]; }
  void ForgetAllCursors() {
    for (auto& [thread, cursor] : cursors) cursor = WalkCursor();
  }

  /// A directory record goes, or what it leads to may change: every cursor lets go of it
  /// and of everything below it.
  void Forget(const DirNode* node);

  static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

  /// How many bytes `a` and `b` begin with alike: compared in blocks first, as a deep path
  /// mostly goes on as the last one did.
  static size_t CommonPrefix(std::string_view a, std::string_view b);

  /// Walks the directory path `path` (a DOS path naming a directory), each component
  /// opened relative to the one before and never through a link. What the last walk went
  /// through already is taken from the cursor: the work is the path's length in bytes and
  /// a look-up for each component not walked before.
  /// `open`: the directory's descriptor is wanted (it is opened again when it was closed).
  int WalkTo(std::string_view path, DirNode** out, bool* at_root, bool open = true);

  /// True when the located path names an existing entry that is not a directory; otherwise
  /// false with `*result` set.
  static bool IsExistingFile(const Located& at, int* result);

  Located Locate(const std::string& dos_path);

  char DriveOf(const std::string& dos_path) const;

  /// The host path of a located directory.
  std::string HostPathOfDir(const DirNode* dir) { return HostPathOf(dir); }

  /// Locate's end: the last component `spelled` looked up in the located directory.
  Located Finish(Located at, std::string spelled);

  /// True when links in this directory are followed: only in the current directory, whose
  /// files (setup, label, message, result and error files) are the operator's, and never
  /// for a work file.
  bool FollowsLinks(const Located& at);

  /// The DOS form of a canonical host directory, on the drive that holds it most closely.
  bool DosFormOf(const std::string& host_dir, std::string* dos);

  /// The host path of a directory, its length counted first so that it is written once.
  static std::string HostPathOf(const DirNode* dir);
};

#endif  // QUILLDEX_DISK_REAL_DISK_IMPL_H_
