#ifndef QUILLDEX_DISK_ERROR_KEEPING_DISK_H_
#define QUILLDEX_DISK_ERROR_KEEPING_DISK_H_

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "disk/disk_wrapper.h"

/// A disk that keeps the cause of the last operation that failed on it: the operation, the
/// DOS and host paths and the errno the host gave (LastHostError), for LastError. Everything
/// else goes to the disk it wraps unchanged. Each thread has a last error of its own: a
/// failure on one thread is never told with another thread's cause. Safe from several
/// threads at once when the disk it wraps is.
class ErrorKeepingDisk final : public DiskWrapper {
 public:
  using DiskWrapper::DiskWrapper;

  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override;
  int Erase(const std::string& path) override;
  IoError LastError() override;

 private:
  /// Keeps `result` of `operation` on `path` when it is a failure; gives it back.
  int Keep(const char* operation, const std::string& path, int result);

  std::mutex mutex_;  // over last_
  std::unordered_map<std::thread::id, IoError> last_;  // by thread; a failure's only
};

#endif  // QUILLDEX_DISK_ERROR_KEEPING_DISK_H_
