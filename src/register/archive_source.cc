#include "register/archive_source.h"

#include <memory>

#include "core/run_context.h"
#include "archive_client/archive_helper.h"
#include "disk/disk_interface.h"

namespace {

/// The first archive that the spent budget leaves unread is told; the others only counted.
void BudgetSpent(RunContext& run, const std::string& path) {
  if (run.counters.archives_unread++ > 0) return;
  RunWarning warning;
  warning.text = "Archive budget spent: the remaining archives are not read";
  warning.path = path;
  warning.host_path = run.disk.HostPathOf(path);
  warning.reason = "more than " + std::to_string(run.settings.archive_budget) +
                   " bytes of archives to read (--archive-budget)";
  warning.output_lost = false;
  run.events.Warning(warning);
}

}  // namespace

std::string ArchiveDescription(RunContext& run, const std::string& path) {
  if (!run.archives) return "";
  // Only regular files are read, as for the text pass: a fifo or a device could block.
  const int attr = run.disk.GetAttributes(path);
  if (attr < 0 || (attr & (kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) return "";
  const int64_t left = run.settings.archive_budget - run.counters.archive_bytes;
  if (left <= 0) {
    BudgetSpent(run, path);
    return "";
  }
  int result = kIoOk;
  std::unique_ptr<InputFile> in = run.disk.OpenRead(path, &result);
  if (!in) return "";
  const ArchiveRead read = run.archives->Read(*in, left);
  run.counters.archive_bytes += read.bytes;
  switch (read.status) {
    case ArchiveRead::Status::kRead:
      return read.line;
    case ArchiveRead::Status::kCut:
      BudgetSpent(run, path);
      return "";
    case ArchiveRead::Status::kCannotStart: {
      RunWarning warning;
      warning.text = "Archive helper could not be started: no descriptions from archives";
      warning.host_path = run.archives->path();
      warning.error = read.error;
      warning.output_lost = false;
      run.events.Warning(warning);
      return "";
    }
    case ArchiveRead::Status::kFailed:
    case ArchiveRead::Status::kUnavailable:
      break;
  }
  return "";
}
