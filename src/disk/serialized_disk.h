#ifndef QUILLDEX_DISK_SERIALIZED_DISK_H_
#define QUILLDEX_DISK_SERIALIZED_DISK_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_interface.h"

/// A disk that may be used from several threads at once over one that may not: every call
/// of the disk, of its speed hints and of the file objects it gives (files read or written,
/// concurrent reads) goes to the disk it wraps one at a time, under one lock. For tests that
/// run threads over a disk made for one (a trial disk); it makes nothing faster.
class SerializedDisk final : public DiskInterface, public DiskSpeedHints {
 public:
  /// `target` outlives the wrapper, and every file object it gave.
  explicit SerializedDisk(DiskInterface* target) : target_(target) {}

  bool SafeForThreads() const override { return true; }

  std::string CurrentDirectory() override;
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override;
  int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override;
  int Erase(const std::string& path) override;
  int GetAttributes(const std::string& path) override;
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override;
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override;
  bool OwnedByRun(const InputFile& file) override;
  bool OwnedByRunOrDirectoryOwner(const InputFile& file, const std::string& directory) override;
  void RunIsAtWork() override;
  std::string HostPathOf(const std::string& dos_path) override;
  std::string HostEntryNameOf(const std::string& dos_path) override;
  int VisitHostNames(const std::string& directory,
                     const std::function<void(std::string_view dos, std::string_view host,
                                              bool may_be_directory)>& each) override;
  void ReadDirectoryAfresh(const std::string& directory) override;
  bool GetDirectoryIdentity(const std::string& directory, DirectoryIdentity* identity) override;
  IoError LastError() override;
  DiskSpeedHints* speed_hints() override;

  int VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) override;
  bool HasEntry(const std::string& mask, uint8_t attr_set) override;
  void DoneWithDirectory(const std::string& directory) override;
  void UseWorkers(WorkerPool* workers) override;
  void ListAhead(const std::string& directory) override;
  std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& directory, const std::vector<std::string>& names) override;
  void KeepListedIdentities(bool keep) override;
  bool IdentitiesOf(const std::string& directory, const std::vector<std::string>& names,
                    std::vector<FileIdentity>* identities, std::vector<uint8_t>* found) override;

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;

  DiskInterface* const target_;
  /// Recursive: a file object's call may hand it another of this disk's (a line copied from
  /// a file read to a file written).
  std::shared_ptr<std::recursive_mutex> mutex_ = std::make_shared<std::recursive_mutex>();
};

#endif  // QUILLDEX_DISK_SERIALIZED_DISK_H_
