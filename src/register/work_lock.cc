/*
 * Takes a sub-directory's lock by passing the run's locks and disk to LockDirectoryWaiting, and
 * reports a wait that ends without a hold as a warning and a false result.
 */
#include "register/work_lock.h"

#include "core/run_context.h"
#include "core/run_events.h"
#include "core/termination.h"
#include "disk/disk_interface.h"

bool LockWorkDirectory(RunContext& run, const std::string& directory,
                       std::unique_ptr<RunLocks::Hold>* hold) {
  // A true result from here leaves `*hold` as it was.
  if (run.locks == nullptr) return true;
  *hold = LockDirectoryWaiting(*run.locks, run.disk, directory, [] { StopIfTerminated(); });
  if (*hold) return true;
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(run.locks->wait()).count();
  run.events.Warning({"Directory left out: another QUILLDEX run is working on it", directory,
                      run.disk.HostPathOf(directory), 0,
                      "still locked after " + std::to_string(seconds) + " s", true});
  return false;
}
