#ifndef QUILLDEX_TRIAL_TRIAL_DISK_H_
#define QUILLDEX_TRIAL_TRIAL_DISK_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/disk_wrapper.h"
#include "trial/packed_text.h"

class Clock;
class SpillFile;

/// The disk of a trial run: reads come from the disk below, and every change (a created,
/// appended, renamed, replaced or erased file) is kept in memory instead, so that later
/// reads and searches see what earlier writes would have left. No operation that changes
/// anything ever reaches the disk below.
///
/// A file written in the trial is held as its bytes (a PackedText: large ones in the spill
/// file, or deflated); a file of the disk below that was only renamed or appended to is held
/// as its name there (and the appended bytes); a file written anew as a file below without
/// some of its lines (a cleaned text put in place of the original), once such files hold
/// many bytes, as that file and the ranges cut; an erased one as its name alone. Directories
/// are never made nor removed through this interface.
///
/// What it holds of a directory goes once the run is done with it (DoneWithDirectory), all
/// but a record that it is done: from then on every access to a path there fails, rather
/// than show the disk below's state as if the trial had changed nothing.
///
/// Files are read ahead from other threads straight from the disk below (ReadConcurrently);
/// GetFileIdentity tells no identity for a file the trial holds a change of, so that such a
/// file is read again, in order, through the trial.
class TrialDisk : public DiskWrapper {
 public:
  /// `clock` dates the files the trial writes; large files it writes go to `spill` (may be
  /// null, else it must outlive the disk) instead of memory.
  TrialDisk(DiskInterface& below, Clock& clock, SpillFile* spill = nullptr);
  ~TrialDisk() override;
  TrialDisk(const TrialDisk&) = delete;
  TrialDisk& operator=(const TrialDisk&) = delete;

  std::string CurrentDirectory() override;
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override;
  /// Straight from the disk below where the trial holds nothing, so that a large directory's
  /// list is never held whole.
  int VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) override;
  /// The disk below's answer where the trial holds nothing.
  bool HasEntry(const std::string& mask, uint8_t attr_set) override;
  int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  /// Replace, once the file is seen through the trial as it was read: never passed on to
  /// the disk below.
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override {
    return DiskInterface::ReplaceOriginal(from, to, was);
  }
  int Erase(const std::string& path) override;
  int GetAttributes(const std::string& path) override;
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override;
  std::string HostPathOf(const std::string& dos_path) override;
  /// What the trial holds of the directory and below goes, unless the current directory
  /// lies there; an access there afterwards fails (kIoReadFault, kIoWriteFault).
  void DoneWithDirectory(const std::string& directory) override;
  /// The disk below's readers: they never touch what the trial holds.
  std::unique_ptr<ConcurrentReads> ReadConcurrently(const std::string& directory,
                                                    const std::vector<std::string>& names) override;
  /// False for a file the trial changed, moved or took away (and for one in a directory the
  /// run is done with); else the disk below's answer.
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override;
  /// A file the trial wrote is its own; one read from below is judged there.
  bool OwnedByRun(const InputFile& file) override {
    return file.HostDescriptor() < 0 || below_.OwnedByRun(file);
  }
  /// Its own hints, whatever the disk below offers: it must know when the run is done with
  /// a directory. The disk below spreads its searches over the threads (UseWorkers); it reads
  /// a directory again (ReadDirectoryAfresh), what the trial changed staying; and its
  /// directories name the locks (GetDirectoryIdentity), as a real run takes them.
  DiskSpeedHints* speed_hints() override { return this; }
  /// A trial keeps nothing for the next run: the disk below is not told.
  void RunIsAtWork() override {}
  /// What it holds is one thread's at a time, whatever the disk below is.
  bool SafeForThreads() const override { return false; }

  /// Bytes [start, end) of a file.
  struct Range {
    int64_t start = 0;
    int64_t end = 0;
  };

  /// A file as the trial would have left it: the bytes of a file of the disk below (or
  /// none), less the ranges cut from them, then the bytes the trial wrote.
  struct File {
    // The names are keys of dirs_ and of its entries, which stay where they are: a file
    // refers only to a file below in the directory it lies in (one moved to another
    // directory takes its bytes along), so that both go together.
    const std::string* below_dir = nullptr;   ///< the directory of that file
    const std::string* below_name = nullptr;  ///< non-null: its first bytes come from that file
    int64_t below_size = 0;                   ///< the size of that file
    /// What is cut from the file below (sorted, apart): a cleaned text is held as the file
    /// it was made from and the lines it went without, a file written again as it was as
    /// that file. Such a file below (`below_checked`) must keep the inode and times it had,
    /// or the trial's bytes are lost (a read then fails). The first range is held here (most
    /// texts lose one line), the others, if any, apart.
    Range first_cut;
    std::unique_ptr<std::vector<Range>> more_cuts;
    uint64_t below_inode = 0;
    int64_t below_modified_ns = 0;
    int64_t below_changed_ns = 0;
    std::shared_ptr<PackedText> written;  ///< the bytes the trial wrote; null when none
    uint32_t time = 0;
    uint8_t attr = kAttrArchive;
    bool below_checked = false;

    bool HasBelow() const { return below_name != nullptr; }
    /// Every range cut, in order.
    std::vector<Range> Cuts() const;
    void SetCuts(const std::vector<Range>& cuts);
    /// True when `now` is the state of the file below that the cuts were taken from.
    bool BelowIs(const FileIdentity& now) const {
      return now.inode == below_inode && now.size == below_size &&
             now.modified_ns == below_modified_ns && now.changed_ns == below_changed_ns;
    }
    int64_t Size() const;
  };

 private:
  /// What the trial changed in one directory: by upper-case DOS name, the files the trial
  /// wrote or moved here, and (as null) the names under which the disk below holds a file
  /// that the trial took away. A name with a file also covers the disk below's.
  struct Directory {
    std::unordered_map<std::string, std::shared_ptr<File>> entries;
    /// Files written whole in place of a file below, by their names (keys of `entries`),
    /// not yet looked at for the lines they went without (see HoldLater).
    struct Uncut {
      const std::string* name;
      std::weak_ptr<File> file;
      int64_t cost;
    };
    std::vector<Uncut> uncut;
    int64_t uncut_cost = 0;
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
  /// True when the run is done with `dir` (a full path, upper case) or a directory above it.
  bool Finished(std::string_view dir);
  /// Rename (`over` false) or Replace (true) within the trial.
  int Move(const std::string& from, const std::string& to, bool over);
  /// Takes the file at `from` away and gives it back (the disk below's as a reference).
  int Take(const Place& from, std::shared_ptr<File>* file);
  void Put(const Place& at, std::shared_ptr<File> file);
  /// Reads a file of the disk below with the bytes appended to it into memory.
  int Materialize(File* file);
  /// The file below as the trial left it (its cuts made), for reading.
  std::unique_ptr<InputFile> OpenBelow(const File& file, int* result);
  /// When the bytes the trial wrote in `file` are those of the file of the disk below at
  /// `at` without some (or none) of its lines, holds `file` as that file and the lines cut.
  void HoldAsCut(const Place& at, File* file);
  /// `file`, just put at `at` in place of the file below, is held as its bytes for now, and
  /// as the file below and its cuts (HoldAsCut) once the bytes so held grow too many; most
  /// go with their directory before, and a cut file costs reading the original once more.
  void HoldLater(const Place& at, const std::shared_ptr<File>& file);
  /// HoldAsCut for every file HoldLater keeps.
  void CutHeldFiles();
  /// The entry at the place (made, as a removed name, when there is none).
  std::unordered_map<std::string, std::shared_ptr<File>>::iterator Entry(const Place& at);
  uint32_t Now();

  DiskInterface& below_;
  Clock& clock_;
  SpillFile* spill_;
  std::string current_;  ///< the current directory, upper case
  /// By path, in byte order: a directory and everything below it lie together.
  std::map<std::string, Directory> dirs_;
  /// What the files in `uncut` lists cost, in all directories.
  int64_t uncut_cost_ = 0;
  /// The directories the run is done with whose changes the trial let go, the uppermost only.
  std::set<std::string, std::less<>> finished_;
  std::string checked_dir_;  ///< the directory Finished was asked about last, or empty
  bool checked_finished_ = false;
};

/// Reading bytes held in memory, by the same line rules as a host file.
std::unique_ptr<InputFile> MemoryInputFile(std::shared_ptr<const std::string> bytes);

/// Reading `below` (of `below_size` bytes, able to seek) without the byte ranges `removed`,
/// by the same line rules as a host file.
std::unique_ptr<InputFile> CutInputFile(std::unique_ptr<InputFile> below, int64_t below_size,
                                        const std::vector<TrialDisk::Range>& removed);

#endif  // QUILLDEX_TRIAL_TRIAL_DISK_H_
