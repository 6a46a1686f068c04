#include "register/scan_backlog.h"

#include <algorithm>
#include <memory>
#include <utility>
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
  std::lock_guard<std::mutex> lock(mutex_);
  while (left_.size() < kMostLeft && in->ReadLine(&line)) {
    if (!line.empty()) left_.insert(DosUpCaseText(line));
  }
}

bool ScanBacklog::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return left_.empty();
}

bool ScanBacklog::Pending(const std::string& path) const {
  const std::string key = DosUpCaseText(path);
  std::lock_guard<std::mutex> lock(mutex_);
  return !left_.empty() && left_.count(key) != 0;
}

void ScanBacklog::Scanned(const std::string& path) {
  const std::string key = DosUpCaseText(path);
  std::lock_guard<std::mutex> lock(mutex_);
  if (left_.erase(key) != 0) changed_ = true;
}

void ScanBacklog::Failed(const std::string& path) {
  std::string key = DosUpCaseText(path);
  std::lock_guard<std::mutex> lock(mutex_);
  if (left_.size() < kMostLeft && left_.insert(std::move(key)).second) changed_ = true;
}

bool ScanBacklog::Save(DiskInterface& disk) {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!changed_) return true;
    paths.assign(left_.begin(), left_.end());
  }
  // Sorted, so that the file does not depend on the set's order (nor on the order in which
  // the builders told their files); only files still there are kept.
  std::sort(paths.begin(), paths.end());
  std::erase_if(paths, [&](const std::string& path) { return disk.GetAttributes(path) < 0; });
  if (paths.empty()) {
    disk.Erase(kScanBacklogName);
    return true;
  }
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
