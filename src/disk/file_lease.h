#ifndef QUILLDEX_DISK_FILE_LEASE_H_
#define QUILLDEX_DISK_FILE_LEASE_H_

#include <sys/stat.h>

/// Puts a new file in place of an original that another process may still be writing (an
/// upload arriving), never losing a byte of it. `original_fd` is the original, open for
/// reading through this process's only descriptor of it, and `checked` what fstat gave of it
/// when the caller checked it; `from` (in `from_dir`) is the new file, `to` (in `to_dir`)
/// the original's name. On Linux a write lease on the original tells whether any other
/// process has it open: when one has, or opens it before the new file is in place, or the
/// original changed since it was checked, the original stays under its name (put back when
/// it was already exchanged) and EBUSY is given, the new file left under `from`. Where leases cannot be
/// taken (another host, a file system without them) the new file is put in place as a
/// plain rename would. Returns 0, or an errno with nothing changed. The lease lasts as long as
/// `original_fd`, which the caller closes as soon as this returns.
int ReplaceUnlessOpened(int from_dir, const char* from, int to_dir, const char* to,
                        int original_fd, const struct stat& checked);

#endif  // QUILLDEX_DISK_FILE_LEASE_H_
