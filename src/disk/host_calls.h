#ifndef QUILLDEX_DISK_HOST_CALLS_H_
#define QUILLDEX_DISK_HOST_CALLS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "disk/host_directory.h"

// The host calls whose best form only Linux offers, each with the plain POSIX way a
// portable build (QUILLDEX_PORTABLE_HOST) takes instead: host_calls_linux.cc or
// host_calls_posix.cc, chosen when the build is configured. Everything else of the disk uses
// POSIX calls alone.

/// True when the host can tell whether another process opened a file (a write lease).
#ifdef QUILLDEX_PORTABLE_HOST
inline constexpr bool kHostHasWriteLeases = false;
#else
inline constexpr bool kHostHasWriteLeases = true;
#endif

/// Reads the directory open as `dir_fd` from its start, handing each entry (with its kind
/// and inode number as the listing tells them) but "." and ".." to `each` until it returns
/// false. False, with the host errno in `*error`, when the directory cannot be read. Linux:
/// getdents64 through the descriptor; POSIX: readdir through a duplicate of it.
bool ReadDirectoryEntries(
    int dir_fd, const std::function<bool(const char* name, EntryKind kind, uint64_t inode)>& each,
    int* error);

/// When the entry `name` of the directory open as `dir_fd` came there: its birth time where
/// the file system records one (Linux), else its inode change time; {0, 0} when it is gone.
std::pair<int64_t, int64_t> EntryArrivalTime(int dir_fd, const char* name);

/// The stamp the names store keeps of the entry `name` (in nanoseconds): its birth time
/// where the file system records one (Linux), else its last write; 0 when it is gone.
int64_t EntryStamp(int dir_fd, const char* name);

/// The one stat of the entry `name` of the directory open as `dir_fd`, without following a
/// link, with the stamp the names store keeps of it (see EntryStamp) in `*stamp`. False, with
/// errno set, when it cannot be stat'ed. Linux: one statx that asks for the birth time too
/// (where the host has no statx, as POSIX); POSIX: one fstatat, the stamp its last write.
bool StatEntryStamped(int dir_fd, const char* name, struct stat* st, int64_t* stamp);

/// Renames without ever replacing an existing entry. Returns 0 or an errno. Linux:
/// renameat2 with RENAME_NOREPLACE (a link and unlink where the file system cannot); POSIX:
/// a link and an unlink, so that only a file is renamed, never a directory.
int RenameNoReplace(int from_dir, const std::string& from, int to_dir, const std::string& to);

/// Exchanges two entries in one step. Returns 0 or an errno; EINVAL or ENOSYS where the
/// host or file system cannot (always so on a portable build).
int ExchangeEntries(int from_dir, const char* from, int to_dir, const char* to);

/// Takes a write lease on the file open as `fd`: 0, EAGAIN or EBUSY when another process has
/// it open, or another errno (ENOSYS on a portable build) when the host gives no leases. It
/// lasts until `fd` is closed.
int TakeWriteLease(int fd);
/// True while the lease is held and nobody asked for it (opened the file since).
bool WriteLeaseUnbroken(int fd);

/// A new file in the directory `dir` without a name, open for reading and writing; -1 with
/// errno set when the host or file system cannot make one (EOPNOTSUPP on a portable build).
int OpenAnonymousFile(const char* dir);

/// A file in memory, open for reading and writing, to hand to another process; -1 when none
/// can be made. POSIX: an anonymous file of the temporary directory instead.
int OpenMemoryFile(const char* name);

#endif  // QUILLDEX_DISK_HOST_CALLS_H_
