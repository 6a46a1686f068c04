#include "register/archive_source.h"

#include <stdio.h>

#include <memory>

#include "core/directory_turn.h"
#include "core/run_context.h"
#include "archive_client/archive_helper.h"
#include "archive_client/archive_signature.h"
#include "disk/disk_interface.h"
#include "register/archive_read_ahead.h"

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

std::string ArchiveDescription(RunContext& run, const std::string& path,
                               const int64_t* known_bytes, ArchiveLook* look,
                               const ArchiveReading* ahead) {
  ArchiveLook ignored;
  if (look == nullptr) look = &ignored;
  *look = ArchiveLook();
  if (!run.archives) return "";
  // Only regular files are read, as for the text pass: a fifo or a device could block. A
  // file known from an earlier run was just found to be one.
  if (known_bytes == nullptr) {
    const int attr = run.disk.GetAttributes(path);
    if (attr < 0 || (attr & (kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) return "";
  }
  // What the budget leaves is what the directories before this one left.
  if (run.turn != nullptr) run.turn->WaitForArchiveBudget();
  const int64_t left = run.settings.archive_budget - run.counters.archive_bytes;
  if (left <= 0) {
    BudgetSpent(run, path);
    return "";
  }
  if (known_bytes != nullptr && *known_bytes <= left) {
    run.counters.archive_bytes += *known_bytes;
    look->known = true;
    look->bytes = *known_bytes;
    return "";
  }
  FileIdentity now;
  if (ahead != nullptr && run.disk.GetFileIdentity(path, &now) && now == ahead->identity) {
    if (ahead->no_archive) {
      look->known = true;
      return "";
    }
    // Read with a limit no lower than what is left: the same reading, while it took no more.
    const ArchiveRead& read = ahead->read;
    if (read.bytes <= left) {
      run.counters.archive_bytes += read.bytes;
      if (read.status != ArchiveRead::Status::kRead) return "";
      look->known = true;
      look->bytes = read.bytes;
      return read.line;
    }
  }
  int result = kIoOk;
  std::unique_ptr<InputFile> in = run.disk.OpenRead(path, &result);
  if (!in) return "";
  // The cheap look first: what can be no archive is not handed to the helper.
  const int64_t size = in->Seek(0, SEEK_END);
  if (size >= 0 && !FileMayBeArchive(*in, size)) {
    look->known = true;
    return "";
  }
  const ArchiveRead read = run.archives->Read(*in, left);
  run.counters.archive_bytes += read.bytes;
  switch (read.status) {
    case ArchiveRead::Status::kRead:
      look->known = true;
      look->bytes = read.bytes;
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
