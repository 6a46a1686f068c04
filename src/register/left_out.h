#ifndef QUILLDEX_REGISTER_LEFT_OUT_H_
#define QUILLDEX_REGISTER_LEFT_OUT_H_

#include <string>

#include "core/stops.h"
#include "disk/disk_interface.h"
#include "disk/host_files.h"

/// Thrown inside BuildRegister when a directory cannot get its register this run for what
/// lies in it (a read-only register, a work name held by a directory, a register or a
/// directory that may not be read) or because it went: BuildRegister catches it, leaves the
/// old register as it was, and the walk goes on.
struct DirectoryLeftOut {
  int result = kIoAccessDenied;  ///< the failed operation's DOS result
  std::string path;              ///< full DOS path of what failed
  std::string reason;            ///< why, when the result does not tell it ("read-only")
};

/// What a failed operation on `path` with `result` concerns and why, for a stop.
inline StopCause CauseOf(DiskInterface& disk, const std::string& path, int result) {
  return StopCause{.path = path, .host_path = disk.HostPathOf(path),
                   .error = ErrnoOfResult(result)};
}

/// Ends the work on a directory after an operation in it failed with `result`: a fault of
/// the disk itself stops the run with the fatal error `code` (a full or read-only disk fails
/// every other directory alike); anything else leaves the directory out.
[[noreturn]] inline void LeaveDirectoryOut(int result, const std::string& path,
                                           const std::string& reason, FatalCode code,
                                           int step_code) {
  if (IsDiskFault(result)) {
    FatalError(code, step_code,
               StopCause{.path = path, .error = ErrnoOfResult(result), .reason = reason});
  }
  throw DirectoryLeftOut{result, path, reason};
}

/// Why a name cannot be written, told by what holds it ("held by a directory", "read-only");
/// empty when nothing tells.
inline std::string HeldByReason(DiskInterface& disk, const std::string& path) {
  const int attributes = disk.GetAttributes(path);
  if (attributes < 0) return std::string();
  if (attributes & kAttrDirectory) return "held by a directory";
  if (attributes & kAttrReadOnly) return "read-only";
  return std::string();
}

#endif  // QUILLDEX_REGISTER_LEFT_OUT_H_
