#ifndef QUILLDEX_PLATFORM_TRIAL_DISK_H_
#define QUILLDEX_PLATFORM_TRIAL_DISK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/disk_interface.h"
#include "platform/packed_text.h"

class Clock;

/// The disk of a trial run: reads come from the disk below, and every change (a created,
/// appended, renamed, replaced or erased file) is kept in memory instead, so that later
/// reads and searches see what earlier writes would have left. No operation that changes
/// anything ever reaches the disk below.
///
/// A file written in the trial is held as its bytes (deflated once closed, when large); a
/// file of the disk below that was only renamed or appended to is held as its name there (and
/// the appended bytes); an erased one as its name in a set. Directories are never made nor removed through this interface.
///
/// It offers no reads from other threads (ReadConcurrently and GetFileIdentity keep their
/// defaults): a trial reads every file in order, seeing what its own changes left.
class TrialDisk : public DiskInterface {
 public:
  /// `clock` dates the files the trial writes.
  TrialDisk(DiskInterface& below, Clock& clock);
  ~TrialDisk() override;
  TrialDisk(const TrialDisk&) = delete;
  TrialDisk& operator=(const TrialDisk&) = delete;

  std::string CurrentDirectory() override;
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override;
  int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Erase(const std::string& path) override;
  int GetAttributes(const std::string& path) override;
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override;
  std::string HostPathOf(const std::string& dos_path) override;
  /// What the disk below keeps of the directory can go; the trial's own changes stay.
  void DoneWithDirectory(const std::string& directory) override {
    below_.DoneWithDirectory(directory);
  }
  /// A trial run keeps other runs out as a real one does.
  std::unique_ptr<DirectoryLock> LockDirectories(const std::vector<std::string>& directories,
                                                 std::string* busy) override;

  /// A file as the trial would have left it: the bytes of a file of the disk below (or
  /// none), then the bytes the trial wrote.
  struct File {
    std::string below;       ///< non-empty: its first bytes are this file of the disk below
    int64_t below_size = 0;  ///< the size of that file
    PackedText written;      ///< the bytes the trial wrote
    uint8_t attr = kAttrArchive;
    uint32_t time = 0;

    int64_t Size() const { return below_size + written.Size(); }
  };

 private:
  /// What the trial changed in one directory.
  struct Directory {
    /// Files the trial wrote or moved here, by upper-case DOS name.
    std::unordered_map<std::string, std::shared_ptr<File>> files;
    /// Names under which the disk below holds a file that the trial took away or covered.
    std::unordered_set<std::string> gone;
  };
  /// A path split into its directory (full DOS path, upper case) and its last component.
  struct Place {
    std::string dir;
    std::string name;
    std::string Path() const;
  };
  Place Locate(const std::string& path);
  /// The trial's record of a directory; null when the trial changed nothing there.
  Directory* Find(const Place& at);
  /// The trial's file at the place (null when none), and whether the disk below's is gone.
  std::shared_ptr<File> Overlay(const Place& at, bool* gone);
  /// The state of the entry at the place: false when there is none.
  bool Stat(const Place& at, SearchRec* rec);
  /// Rename (`over` false) or Replace (true) within the trial.
  int Move(const std::string& from, const std::string& to, bool over);
  /// Takes the file at `from` away and gives it back (the disk below's as a reference).
  int Take(const Place& from, std::shared_ptr<File>* file);
  void Put(const Place& at, std::shared_ptr<File> file);
  /// Reads a file of the disk below with the bytes appended to it into memory.
  int Materialize(File* file);
  uint32_t Now();

  DiskInterface& below_;
  Clock& clock_;
  std::string current_;  ///< the current directory, upper case
  std::unordered_map<std::string, Directory> dirs_;
};

/// Reading bytes held in memory, by the same line rules as a host file.
std::unique_ptr<InputFile> MemoryInputFile(std::shared_ptr<const std::string> bytes);

#endif  // QUILLDEX_PLATFORM_TRIAL_DISK_H_
