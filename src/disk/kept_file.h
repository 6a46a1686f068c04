#ifndef QUILLDEX_DISK_KEPT_FILE_H_
#define QUILLDEX_DISK_KEPT_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

// Opening host files as the real disk does, and what a file the run writes takes over from
// the one it stands in for.

/// What the program runs as, read once.
struct ProcessIds {
  uid_t euid;
  gid_t egid;
  mode_t umask;
};

const ProcessIds& ThisProcess();

/// Opens the entry `name` of the directory open as `dir_fd` without ever blocking (a fifo
/// would) and checks that it is a regular file; `*size` gets its size. For writing, a file
/// without write permission bits is refused also for root. `flags` may hold O_NOFOLLOW. A
/// file created here (O_CREAT | O_EXCL, with `mode`) is new and regular: it needs neither
/// the flag nor the check. An opened file keeps O_NONBLOCK: a regular file reads and writes
/// the same with it (and the host files drop it should a host ever not wait).
int OpenRegular(int dir_fd, const std::string& name, int flags, bool for_writing, int* fd,
                int64_t* size = nullptr, mode_t mode = 0666, nlink_t* links = nullptr);

/// What a new file takes over from the file it stands in for.
struct KeptFile {
  bool known = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

KeptFile KeptFrom(const struct stat& st);

/// What a file the run writes for itself takes over from the file it stands in for: the
/// permission bits of a file of the run's own user only. Another user's file (one planted
/// under a register's or the news file's name) gives it nothing, so that its planter can
/// neither own nor write what the run writes there. Group and others never get the write
/// bits (the run's next run would not trust a register open to their writes).
KeptFile OwnOnly(const KeptFile& kept);

/// The permission bits to create a new file with: those of the file it stands in for.
/// A file the run makes in the area for itself (not the operator's, in the current
/// directory) is never open to others' writes: `fresh` is 0644 there, else 0666.
inline mode_t CreateMode(const KeptFile& kept, mode_t fresh = 0666) {
  return kept.known ? (kept.mode & 0777) : fresh;
}

/// Gives a new file, created with CreateMode, the permission bits of the file it stands in
/// for (see OwnOnly); it stays the run's own. Only what differs is changed.
void KeepWhatItWas(int fd, const KeptFile& kept);

/// The program's own work files: a register or great register being written, the
/// directory list, the temporary copy and the old news copies (every name ending in
/// ".$$$"). Such a name is never trusted: whatever else holds it is stale.
bool IsWorkFileName(const std::string& spelled);

#endif  // QUILLDEX_DISK_KEPT_FILE_H_
