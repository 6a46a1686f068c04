#ifndef QUILLDEX_DISK_REAL_DISK_H_
#define QUILLDEX_DISK_REAL_DISK_H_

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/disk_interface.h"

/// The DOS file services on a POSIX host's real file system. Drive C: is "/" unless mapped;
/// every mapped letter is a host directory. Each component of a DOS path is found among the
/// entries of its host directory by DOS name; a directory's map of DOS names to host names is
/// read once and kept current through this layer's own creates, renames and erases.
///
/// Safe from several threads at once (SafeForThreads): one lock over what it keeps, let go
/// while a listing is read and stat'ed and while a listing read ahead is waited for; the
/// file objects it gives work through descriptors of their own. ForgetDirectories and
/// KeepNamesIn are for when no other thread uses it.
class RealDisk : public DiskInterface, public DiskSpeedHints {
 public:
  /// `drives` maps upper-case letters to host directories; `host_cwd` is the host's current
  /// directory (absolute).
  RealDisk(std::map<char, std::string> drives, std::string host_cwd);
  ~RealDisk() override;

  /// C: = "/" and every QUILLDEX_DRIVE_X of the environment (which may also remap C:).
  static std::map<char, std::string> DrivesFromEnvironment();

  /// True when the current directory lies on a drive; otherwise false and one line for the
  /// operator that names the directory and the variable to set.
  bool CurrentDirectoryOnDrive(std::string* message);

  /// The host path that a DOS path names; a last component that matches no entry is spelled
  /// as the program gave it (in UTF-8). Empty when a directory on the way does not exist.
  std::string HostPath(const std::string& dos_path);

  /// Drops every kept directory map, so that changes made outside this layer are seen.
  void ForgetDirectories();

  /// Gives DOS names by the store directory `host_directory` (see NameStore): an entry that
  /// held a name at the last run keeps it, whatever else its directory holds now. Drops every
  /// kept directory map. The names given are kept there for the next run once
  /// StartKeepingNames was called, and only when `writable` (a trial run changes nothing).
  void KeepNamesIn(const std::string& host_directory, bool writable);

  /// Starts writing the store (see NameStore::StartWriting); the run's locks call it once
  /// they are held. When the store cannot be written (names_lost() tells why), what it holds
  /// is still read, and nothing new is kept.
  void StartKeepingNames();
  void RunIsAtWork() override { StartKeepingNames(); }

  /// Keeps in the store the names of every directory still known whose entries came or went
  /// since it was read (the main directory's new register, the result file): the walk keeps
  /// each other directory's names as it leaves it. Called when the run is over.
  void KeepNamesNow();

  /// The errno for which the store could not be written, when StartKeepingNames failed; 0
  /// otherwise.
  int names_lost() const { return names_lost_; }

  std::string CurrentDirectory() override;
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override;
  int VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) override;
  int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) override;
  bool HasEntry(const std::string& mask, uint8_t attr_set) override;
  void DoneWithDirectory(const std::string& directory) override;
  void UseWorkers(WorkerPool* workers) override;
  void ListAhead(const std::string& directory) override;
  bool SafeForThreads() const override { return true; }
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override;
  bool OwnedByRun(const InputFile& file) override;
  bool OwnedByRunOrDirectoryOwner(const InputFile& file, const std::string& directory) override;
  int Erase(const std::string& path) override;
  int GetAttributes(const std::string& path) override;
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override;
  std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& directory, const std::vector<std::string>& names) override;
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override;
  void KeepListedIdentities(bool keep) override;
  bool IdentitiesOf(const std::string& directory, const std::vector<std::string>& names,
                    std::vector<FileIdentity>* identities, std::vector<uint8_t>* found) override;
  bool GetDirectoryIdentity(const std::string& directory, DirectoryIdentity* identity) override;
  void ReadDirectoryAfresh(const std::string& directory) override;
  std::string HostPathOf(const std::string& dos_path) override { return HostPath(dos_path); }
  DiskSpeedHints* speed_hints() override { return this; }
  std::string HostEntryNameOf(const std::string& dos_path) override;
  /// From the directory's names as this layer keeps them (read by its last search); what
  /// the listing typed as a directory, or did not type, may be one.
  int VisitHostNames(
      const std::string& directory,
      const std::function<void(std::string_view dos, std::string_view host, bool may_be_directory)>& each) override;

 private:
  /// Replace, and with `original` ReplaceOriginal.
  int ReplaceFile(const std::string& from, const std::string& to, bool original,
                  const FileIdentity* was);

  /// ForgetDirectories, with the lock held.
  void ForgetDirectoriesHeld();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int names_lost_ = 0;
};

#endif  // QUILLDEX_DISK_REAL_DISK_H_
