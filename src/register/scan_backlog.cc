#include "register/scan_backlog.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dos/dos_names.h"

namespace {

/// More left than this is not kept: the rest is scanned as new files are, or never.
constexpr size_t kMostLeft = 1000000;

}  // namespace

void ScanBacklog::Load(DiskInterface& disk) {
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(kScanBacklogName, &result);
  if (!in) return;
  std::string line;
  while (left_.size() < kMostLeft && in->ReadLine(&line)) {
    if (!line.empty()) left_.insert(DosUpCaseText(line));
  }
}

bool ScanBacklog::Pending(const std::string& path) const {
  return !left_.empty() && left_.count(DosUpCaseText(path)) != 0;
}

void ScanBacklog::Scanned(const std::string& path) {
  if (left_.erase(DosUpCaseText(path)) != 0) changed_ = true;
}

void ScanBacklog::Failed(const std::string& path) {
  if (left_.size() < kMostLeft && left_.insert(DosUpCaseText(path)).second) changed_ = true;
}

bool ScanBacklog::Save(DiskInterface& disk) {
  if (!changed_) return true;
  std::vector<std::string> paths;
  for (const std::string& path : left_) {
    if (disk.GetAttributes(path) >= 0) paths.push_back(path);
  }
  if (paths.empty()) {
    disk.Erase(kScanBacklogName);
    return true;
  }
  std::sort(paths.begin(), paths.end());
  int result = kIoOk;
  std::unique_ptr<OutputFile> out = disk.Create(kScanBacklogWorkName, &result);
  if (!out) return false;
  for (const std::string& path : paths) out->Write(path + "\r\n");
  if (out->Close() != kIoOk || disk.Replace(kScanBacklogWorkName, kScanBacklogName) != kIoOk) {
    disk.Erase(kScanBacklogWorkName);
    return false;
  }
  return true;
}
