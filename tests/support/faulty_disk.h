#ifndef QUILLDEX_TESTS_SUPPORT_FAULTY_DISK_H_
#define QUILLDEX_TESTS_SUPPORT_FAULTY_DISK_H_

#include <string>
#include <vector>

#include "disk/disk_interface.h"

/// A disk that passes everything to another one but makes one chosen operation fail: the
/// n-th open, create, append, rename, replace, erase or write (counted together from 1, in the
/// order the program makes them). With `fail_at` 0 nothing fails and the operations are only
/// counted, so a first run tells how many there are to try. Every other operation goes to
/// the other disk as it is, so that the runs through this one take the same paths.
class FaultyDisk : public DiskInterface {
 public:
  explicit FaultyDisk(DiskInterface* inner) : inner_(inner) {}

  int fail_at = 0;          ///< which operation fails; 0 for none
  int operations = 0;       ///< operations counted so far
  std::string failed;       ///< what the failed operation was, for messages
  /// What the failed operation gives; 0 for a fault of the disk itself (kIoReadFault for an
  /// open, kIoWriteFault for the others). kIoAccessDenied or kIoFileNotFound play what lies
  /// in the directory, or a file gone.
  int fail_with = 0;

  std::string CurrentDirectory() override { return inner_->CurrentDirectory(); }
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override {
    return inner_->FindEntries(mask, attr_set, entries);
  }
  int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) override {
    return inner_->FindSubDirectories(directory, names);
  }
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override;
  bool OwnedByRun(const InputFile& file) override { return inner_->OwnedByRun(file); }
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    return inner_->GetFileIdentity(path, identity);
  }
  int Erase(const std::string& path) override;
  int GetAttributes(const std::string& path) override { return inner_->GetAttributes(path); }
  void DoneWithDirectory(const std::string& directory) override {
    inner_->DoneWithDirectory(directory);
  }
  void UseWorkers(WorkerPool* workers) override { inner_->UseWorkers(workers); }
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override {
    return inner_->HostDirectoryToDos(host_path, dos_path);
  }

  /// Counts one operation; true when it is the one that must fail.
  bool Fails(const std::string& what);

  /// The result of the failed operation, `fault` the disk's own.
  int FailureResult(int fault) const { return fail_with != 0 ? fail_with : fault; }

 private:
  DiskInterface* inner_;
};

#endif  // QUILLDEX_TESTS_SUPPORT_FAULTY_DISK_H_
