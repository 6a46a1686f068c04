#include "disk/error_keeping_disk.h"

#include <errno.h>

#include <cstring>

#include "disk/host_files.h"

std::string IoErrorText(const IoError& error) {
  std::string text = std::string(error.operation) + "(" + error.path;
  if (!error.host_path.empty()) text += ", " + error.host_path;
  text += "): ";
  if (error.error != 0) return text + std::strerror(error.error);
  switch (error.result) {
    case kIoOk: return text + "no error";
    case kIoFileNotFound: return text + "file not found";
    case kIoPathNotFound: return text + "path not found";
    case kIoAccessDenied: return text + "access denied";
    case kIoInvalidDrive: return text + "invalid drive";
    case kIoNotSameDevice: return text + "not the same device";
    case kIoNoMoreFiles: return text + "no more files";
    case kIoWriteProtected: return text + "write protected";
    case kIoWriteFault: return text + "write fault";
    case kIoReadFault: return text + "read fault";
    case kIoSharingViolation: return text + "changed by another process";
    case kIoFileExists: return text + "file exists";
    default: return text + "DOS error " + std::to_string(error.result);
  }
}

int ErrorKeepingDisk::Keep(const char* operation, const std::string& path, int result) {
  if (result == kIoOk) return result;
  // The host's errno is the cause when it gave this result; a result of the layer's own
  // (a read-only file, a name held by a directory) has none.
  IoError error{.result = result, .operation = operation, .path = path,
                .error = HostErrorFor(result)};
  std::lock_guard<std::mutex> lock(mutex_);
  last_[std::this_thread::get_id()] = std::move(error);
  return result;
}

IoError ErrorKeepingDisk::LastError() {
  // The host path is asked for only when the error is: a failure the run expects (a work
  // file that is not there to erase) then costs no walk of a deep path.
  IoError last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = last_.find(std::this_thread::get_id());
    if (it == last_.end()) return IoError();
    last = it->second;
  }
  if (last.result == kIoOk || !last.host_path.empty()) return last;
  last.host_path = target()->HostPathOf(last.path);  // the disk asked without the lock
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = last_.find(std::this_thread::get_id());
  if (it != last_.end() && it->second.path == last.path) it->second.host_path = last.host_path;
  return last;
}

int ErrorKeepingDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                                  std::vector<SearchRec>* entries) {
  const int result = DiskWrapper::FindEntries(mask, attr_set, entries);
  // No match is no failure of the disk.
  return result == kIoNoMoreFiles || result == kIoFileNotFound ? result
                                                                : Keep("list", mask, result);
}

std::unique_ptr<InputFile> ErrorKeepingDisk::OpenRead(const std::string& path, int* result) {
  std::unique_ptr<InputFile> file = DiskWrapper::OpenRead(path, result);
  Keep("open", path, *result);
  return file;
}

std::unique_ptr<OutputFile> ErrorKeepingDisk::Create(const std::string& path, int* result) {
  std::unique_ptr<OutputFile> file = DiskWrapper::Create(path, result);
  Keep("create", path, *result);
  return file;
}

std::unique_ptr<OutputFile> ErrorKeepingDisk::OpenAppend(const std::string& path, int* result) {
  std::unique_ptr<OutputFile> file = DiskWrapper::OpenAppend(path, result);
  Keep("append", path, *result);
  return file;
}

int ErrorKeepingDisk::Rename(const std::string& from, const std::string& to) {
  return Keep("rename", from, DiskWrapper::Rename(from, to));
}

int ErrorKeepingDisk::Replace(const std::string& from, const std::string& to) {
  return Keep("replace", to, DiskWrapper::Replace(from, to));
}

int ErrorKeepingDisk::ReplaceOriginal(const std::string& from, const std::string& to,
                                      const FileIdentity* was) {
  return Keep("replace", to, DiskWrapper::ReplaceOriginal(from, to, was));
}

int ErrorKeepingDisk::Erase(const std::string& path) {
  return Keep("erase", path, DiskWrapper::Erase(path));
}
