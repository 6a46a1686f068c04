#ifndef QUILLDEX_DISK_DISK_INTERFACE_H_
#define QUILLDEX_DISK_DISK_INTERFACE_H_

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// DOS attribute bits of a directory entry.
enum : uint8_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
};

/// The attribute sets that searches use.
enum : uint8_t {
  kSearchFilesAndDirs = 16,
  kSearchFiles = 32,
  kSearchAll = 63,
};

/// DOS I/O results. 0 is success; every failed operation gives one of the others.
enum IoResult : int {
  kIoOk = 0,
  kIoFileNotFound = 2,
  kIoPathNotFound = 3,
  kIoAccessDenied = 5,
  kIoInvalidDrive = 15,
  kIoNotSameDevice = 17,
  kIoNoMoreFiles = 18,
  kIoWriteProtected = 19,  // a file system mounted read-only
  kIoWriteFault = 29,
  kIoReadFault = 30,
  /// The file is not as the run left or read it: another process has it open, changed it,
  /// or put another file in its place. Nothing was done to it.
  kIoSharingViolation = 32,
  kIoFileExists = 80,
};

/// True when a failed operation tells of the disk itself (read-only, full, failing), not of
/// what lies in a directory: no other name or directory would fare better.
inline bool IsDiskFault(int result) {
  return result == kIoWriteProtected || result == kIoWriteFault || result == kIoReadFault;
}

/// True when a failed operation found nothing under its path: the entry, or a directory on
/// its way, is gone (or no longer what the path went through).
inline bool IsGoneResult(int result) {
  return result == kIoFileNotFound || result == kIoPathNotFound;
}

/// One entry of a directory search, as DOS lists it.
struct SearchRec {
  std::string name;       ///< DOS name: 8.3, upper case, CP437; "." and ".." for those entries.
  uint8_t attr = 0;       ///< DOS attribute byte.
  uint32_t time = 0;      ///< Packed DOS date (high word) and time (low word) of last write.
  int64_t size = 0;       ///< Size in bytes.
};

/// A failed operation with its cause, for telling the operator: what was done, on what (the
/// DOS path and the host path) and why (the system's errno, 0 where none was told).
struct IoError {
  int result = kIoOk;       ///< the DOS result
  const char* operation = "";  ///< "open", "create", "append", "rename", "replace", "erase", "list"
  std::string path = {};       ///< DOS path
  std::string host_path = {};  ///< host path, when the disk can tell it
  int error = 0;               ///< errno
};

/// The system's text for the error's cause (strerror of its errno), else the DOS result's
/// meaning ("access denied"); with the operation and both paths:
/// "open(C:\AREA\X.TXT, /srv/area/x.txt): Permission denied".
std::string IoErrorText(const IoError& error);

class WorkerPool;
class DiskSpeedHints;

class OutputFile;

/// What tells one state of a file from another: while all of it stays the same, the file is
/// taken to hold what it held (a file changed since shows another size or time, and a file
/// put in its place another inode), and to have the attribute it had.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  ///< last write
  int64_t changed_ns = 0;   ///< last change of the inode (a write, a chmod, a time set back)
  bool read_only = false;   ///< kAttrReadOnly, as GetAttributes gives it
  bool operator==(const FileIdentity&) const = default;
};

/// A host directory told apart from every other: its device and inode.
struct DirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const DirectoryIdentity&) const = default;
};

class InputFile;

/// Some files of one directory, made ready on the disk's own thread to be opened from any
/// thread, each with the identity of what was opened. Only reads: nothing of the directory
/// or of the disk's own state changes through it.
class ConcurrentReads {
 public:
  virtual ~ConcurrentReads() = default;

  /// Opens the `index`th of the names it was made for, for reading; safe to call from
  /// several threads at once. Null when that entry is no regular file (a link is never
  /// opened: its content is none of the run's business) or cannot be opened; the caller then
  /// goes the ordinary way.
  virtual std::unique_ptr<InputFile> Open(size_t index, FileIdentity* identity) = 0;
};

/// Takes the entries of a search one at a time (see DiskInterface::VisitEntries).
class EntryVisitor {
 public:
  virtual ~EntryVisitor() = default;
  /// Told first: the search gives at most `count` entries.
  virtual void Expect(size_t /*count*/) {}
  /// The next entry, in the search's order; it may be moved from. The visitor does not use
  /// the disk meanwhile.
  virtual void Take(SearchRec& entry) = 0;
};

/// A line read by InputFile::ReadLineHead keeps at most this many bytes.
inline constexpr size_t kLineHeadSize = 4096;

/// A text or record file open for reading. Reads are buffered.
class InputFile {
 public:
  virtual ~InputFile() = default;

  /// Reads the next line. The line ends at a CR (an LF right after it belongs to the line
  /// end) or at an LF that does not stand directly before a CR; an LF directly before a CR
  /// stays in the text. A longer line than 255 characters is cut at 255 and the rest of it
  /// skipped. Returns false, with an empty line, when the file is at its end.
  virtual bool ReadLine(std::string* line) = 0;

  /// Reads the next line whole, with its own line end bytes (none for a last line that has
  /// none), and nothing cut: for steps that must keep every byte of the lines they copy.
  /// Line ends are found by the same rule as ReadLine. Returns false at the end of the file.
  virtual bool ReadRawLine(std::string* bytes) = 0;

  /// Reads the next line as ReadRawLine does, but holds at most kLineHeadSize bytes of it:
  /// a longer line gives its first kLineHeadSize bytes, and the rest of it waits, for
  /// CopyRestOfLine to pass on or for the next line read to skip. So a step that copies
  /// lines through needs no more memory for a huge line than for a short one.
  virtual bool ReadLineHead(std::string* bytes) { return ReadRawLine(bytes); }

  /// Writes to `out`, in bounded pieces, what ReadLineHead left of its line, line end
  /// included; nothing when it left nothing.
  virtual void CopyRestOfLine(OutputFile* out) { (void)out; }

  /// Reads up to `count` bytes from where the reading stands (after a ReadLineHead, the rest
  /// of its line first); fewer only at the end of the file.
  virtual size_t ReadBytes(char* buffer, size_t count) = 0;

  /// Writes to `out` everything left to read, as ReadBytes would give it.
  void CopyToEnd(OutputFile* out);

  /// True when no byte is left to read.
  virtual bool AtEnd() = 0;

  /// Non-zero when a read failed on the host (the data read so far stays valid).
  virtual int Error() const = 0;

  /// Moves the read position as lseek does (`whence` is SEEK_SET, SEEK_CUR or SEEK_END) and
  /// gives the new position from the file's start, or -1 when the file cannot go there; for
  /// readers of formats whose index lies apart from the data (archives). This default cannot
  /// seek: such a reader then reads forward only.
  virtual int64_t Seek(int64_t /*offset*/, int /*whence*/) { return -1; }

  /// The host file descriptor the file is read from, or -1 when it has none (a file in
  /// memory): for a helper process that reads the same file. The file keeps owning it.
  virtual int HostDescriptor() const { return -1; }
};

/// A text file open for writing (created or appended to). Writes are buffered.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  /// Writes the bytes as they are.
  virtual void Write(const std::string& text) = 0;

  /// Writes `size` bytes from `data` as they are.
  virtual void WriteBytes(const char* data, size_t size) { Write(std::string(data, size)); }

  /// Writes the text and a CR LF line end.
  void WriteLine(const std::string& text) {
    Write(text);
    Write("\r\n");
  }

  /// Pushes buffered bytes to the host file.
  virtual void Flush() = 0;

  /// Flushes and closes. Returns kIoOk when every write so far and the close succeeded.
  /// Closing twice is harmless and returns the first result.
  virtual int Close() = 0;

  /// Pushes buffered bytes to the host and tells whether every write so far succeeded
  /// (kIoOk), the file staying open: for a file that is written on after a step that must
  /// know its first part is whole.
  virtual int FlushChecked() {
    Flush();
    return kIoOk;
  }

  /// For a work file written whole: flushes it and gives a reader of it from its first
  /// byte, through the same open file (never its name, which another process may have
  /// taken meanwhile). Nothing is written after it; Close still closes. Null when a write
  /// failed or this file cannot be read back.
  virtual std::unique_ptr<InputFile> ReadBack() { return nullptr; }
};

inline void InputFile::CopyToEnd(OutputFile* out) {
  char buffer[16 * 1024];
  while (const size_t got = ReadBytes(buffer, sizeof buffer)) out->WriteBytes(buffer, got);
}

/// The DOS file services over the host's file system. Paths are DOS paths in CP437: a drive
/// letter and a colon, then components joined with "\" (or "/"); a path without a drive is on
/// the current drive, one without a leading "\" below the current directory. A name without a
/// path lies in the current directory.
class DiskInterface {
 public:
  virtual ~DiskInterface() = default;

  /// The current directory of the current drive as a full DOS path, such as "C:\BBS".
  virtual std::string CurrentDirectory() = 0;

  /// Lists the entries of the directory named by `mask`'s directory part whose DOS names
  /// match its last component (DOS wildcards "*" and "?"), and whose hidden, system and
  /// directory bits are all within `attr_set`; "." and ".." come with the directories of
  /// every directory but a drive's root. The result is sorted by DOS name (byte order).
  /// Returns kIoOk, or an error when nothing matches or the directory cannot be read (the
  /// list is then empty).
  virtual int FindEntries(const std::string& mask, uint8_t attr_set,
                          std::vector<SearchRec>* entries) = 0;

  /// The DOS names of the plain sub-directories of `directory` (attribute byte exactly
  /// kAttrDirectory; never "." or ".."), sorted by DOS name (byte order): what FindEntries
  /// with kSearchAll would list of them. A disk may answer it without looking at every file.
  /// Returns kIoOk, or an error when the directory cannot be read (the list is then empty).
  virtual int FindSubDirectories(const std::string& directory, std::vector<std::string>* names) {
    names->clear();
    std::vector<SearchRec> entries;
    int result = FindEntries(directory + "\\*.*", kSearchAll, &entries);
    for (const SearchRec& entry : entries) {
      if (entry.attr == kAttrDirectory && entry.name != "." && entry.name != "..") {
        names->push_back(entry.name);
      }
    }
    return result == kIoNoMoreFiles ? kIoOk : result;
  }

  /// Opens an existing file for reading. Null, with `*result` set, on failure.
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) = 0;

  /// Creates a file, replacing an existing one (not a read-only one). Null on failure.
  virtual std::unique_ptr<OutputFile> Create(const std::string& path, int* result) = 0;

  /// Opens an existing file for appending at its end (not a read-only one). Null on failure.
  virtual std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) = 0;

  /// Renames a closed file. Fails when the target exists; never replaces a file. Works
  /// between directories of one drive; fails between drives.
  virtual int Rename(const std::string& from, const std::string& to) = 0;

  /// Puts `from` in place of `to` in one step, replacing `to` if it exists, so that `to` is
  /// at every moment either the old file or the new one. The new file stays the run's own,
  /// whoever owned the old one; it takes over the old one's permission bits only when the
  /// run's user owned it. Fails when `to` is read-only, and with kIoSharingViolation, nothing
  /// renamed, when `from` is a work file this disk created and its name no longer holds that
  /// file whole as it was closed (another process swapped or changed it).
  virtual int Replace(const std::string& from, const std::string& to) = 0;

  /// Puts the cleaned copy `from` in place of the file `to` it was made from, as Replace
  /// does, but the copy takes over the file's permission bits and, where the host allows,
  /// its owner and group: it is still the uploader's file. `was` is the file's identity
  /// from before it was read (null when the disk could not tell it). Gives
  /// kIoSharingViolation, the file left as it is, when the file is no longer as it was then
  /// (it grew, changed or was replaced) or another process has it open (an upload still
  /// arriving). This default checks the identity only.
  virtual int ReplaceOriginal(const std::string& from, const std::string& to,
                              const FileIdentity* was) {
    FileIdentity now;
    if (was != nullptr && GetFileIdentity(to, &now) && !(now == *was)) {
      return kIoSharingViolation;
    }
    return Replace(from, to);
  }

  /// Erases a closed file. Fails for read-only files, directories and missing files.
  virtual int Erase(const std::string& path) = 0;

  /// Gives the attribute byte of a file or directory, or -1 when it does not exist.
  virtual int GetAttributes(const std::string& path) = 0;

  /// When `host_path` (host bytes, exactly as typed) names an existing host directory that
  /// lies on a drive, gives its DOS form (such as "C:\SRV\AREA") and returns true.
  virtual bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) = 0;

  /// The identity of the regular file at `path` as it is now, a link not followed; false
  /// when the path names no regular file (or the disk cannot tell).
  virtual bool GetFileIdentity(const std::string& /*path*/, FileIdentity* /*identity*/) {
    return false;
  }

  /// True when what `file` (just opened by OpenRead) holds may be taken as the run's own
  /// earlier output: the run's user owns it, no one else may write it, and it has no other
  /// name. A disk that cannot tell trusts it.
  virtual bool OwnedByRun(const InputFile& /*file*/) { return true; }

  /// As OwnedByRun, but the owner of `directory` (a DOS path, the file's own directory) may
  /// own the file too: for the lists that board programs keep, written by the area's owner.
  virtual bool OwnedByRunOrDirectoryOwner(const InputFile& file,
                                          const std::string& /*directory*/) {
    return OwnedByRun(file);
  }

  /// The run holds its locks (or runs without any): what the disk keeps from run to run
  /// (the DOS names given) may be written from now on. Nothing by default.
  virtual void RunIsAtWork() {}

  /// The host path (host bytes) of the file or directory a DOS path names, for telling the
  /// operator where it lies; empty when this disk cannot tell.
  virtual std::string HostPathOf(const std::string& /*dos_path*/) { return std::string(); }

  /// The host name of the entry at `dos_path` (its last component only), without building
  /// its whole path; empty when the disk cannot tell.
  virtual std::string HostEntryNameOf(const std::string& dos_path) {
    const std::string path = HostPathOf(dos_path);
    return path.substr(path.rfind('/') + 1);
  }

  /// Hands `each` the DOS name and the host name of every entry of `directory` (a DOS path),
  /// hidden entries and sub-directories too, never "." or "..", in no set order: one listing
  /// for a caller that wants the host names of many entries, or looks for entries by host
  /// name. `may_be_directory` is false for an entry that surely is no directory (the
  /// attributes tell the rest). `each` does not use the disk. This default searches the
  /// directory and asks HostEntryNameOf of each entry (the DOS name stands for a host name
  /// it cannot tell). Returns kIoOk, or why the directory cannot be listed.
  virtual int VisitHostNames(
      const std::string& directory,
      const std::function<void(std::string_view dos, std::string_view host, bool may_be_directory)>& each) {
    std::vector<SearchRec> entries;
    const int result = FindEntries(directory + "\\*.*", kSearchAll, &entries);
    for (const SearchRec& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      const std::string host = HostEntryNameOf(directory + "\\" + entry.name);
      each(entry.name, host.empty() ? entry.name : host, (entry.attr & kAttrDirectory) != 0);
    }
    return result == kIoNoMoreFiles ? kIoOk : result;
  }

  /// Forgets what was read of the entries of `directory` (its listing, read ahead or not),
  /// so that the next operation there reads them again: another process changed it while
  /// the run did not hold it (another run that held its lock).
  virtual void ReadDirectoryAfresh(const std::string& /*directory*/) {}

  /// The identity of the host directory that the DOS path `directory` names, the one the
  /// disk works in there (what the run's locks are named by); false when it names none (or
  /// the disk cannot tell).
  virtual bool GetDirectoryIdentity(const std::string& /*directory*/,
                                    DirectoryIdentity* /*identity*/) {
    return false;
  }

  /// The disk's ways of doing the run's work faster (see DiskSpeedHints); null when it has
  /// none, and the run takes the plain way.
  virtual DiskSpeedHints* speed_hints() { return nullptr; }

  /// True when every call of this disk and of its speed hints may come from several threads
  /// at once (each thread working in directories of its own, while others list other
  /// directories and let go of finished ones), and a file object it gave may be used by the
  /// thread that got it meanwhile. False by default: such a disk is used from one thread at
  /// a time (see SerializedDisk).
  virtual bool SafeForThreads() const { return false; }

  /// The last operation of this disk that failed, with its cause, where the disk keeps it
  /// (see ErrorKeepingDisk); an empty error (result kIoOk) otherwise.
  virtual IoError LastError() { return IoError(); }
};

/// What a disk may offer beyond the operations a run needs: ways to do the same work faster
/// or with less memory, which never change what the run sees. A caller asks the disk for
/// them (DiskInterface::speed_hints) and takes the plain way where it has none.
class DiskSpeedHints {
 public:
  virtual ~DiskSpeedHints() = default;

  /// FindEntries, handing the entries to `visitor` one at a time instead of collecting them:
  /// the same entries in the same order, and the same result, but a big directory's list is
  /// never held twice.
  virtual int VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) = 0;

  /// True when FindEntries with this mask and attribute set would list an entry. A disk may
  /// answer from the first matching entry, without listing the whole directory.
  virtual bool HasEntry(const std::string& mask, uint8_t attr_set) = 0;

  /// Tells the disk that the run is done with a directory and everything below it: the run
  /// touches no path there again, so what the disk keeps of them can go. A disk may make a
  /// later operation there fail with an I/O error (a trial disk, which would otherwise show
  /// the disk below as if nothing had changed), or do it afresh (the real disk); it never
  /// gives a wrong answer. What holds the current directory is never let go.
  virtual void DoneWithDirectory(const std::string& /*directory*/) {}

  /// Lends the disk a pool of threads to spread its own work over (the stats of a search);
  /// null takes it back. The pool outlives its lending.
  virtual void UseWorkers(WorkerPool* /*workers*/) {}

  /// Starts reading the listing of `directory` (a DOS path) on the lent threads, with the
  /// stats that a search of its files wants, unless it is read or being read already: for a
  /// walk that is about to hand the directory to another thread, whose search there then
  /// takes it. Changes nothing the run sees; nothing without lent threads.
  virtual void ListAhead(const std::string& /*directory*/) {}

  /// Makes the files `names` (DOS names) of `directory` ready to be read from other threads
  /// (see ConcurrentReads), or gives null when this disk cannot: then every file is read
  /// through OpenRead, in order. The disk need not see later changes of the directory: what
  /// was read is used only while GetFileIdentity still gives the identity it was read with.
  virtual std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& /*directory*/, const std::vector<std::string>& /*names*/) {
    return nullptr;
  }

  /// GetFileIdentity of the files `names` (DOS names) of `directory` at once, spread over
  /// the lent threads: `identities` and `found` (1 where the name gives a regular file) in
  /// the order of `names`. False when this disk cannot: GetFileIdentity then tells each.
  /// With KeepListedIdentities, a file that the directory's last search listed may be told
  /// as that search's stat found it.
  /// Asks the disk to keep, from each search of a directory on the calling thread on, the
  /// identities its stats found for the files it listed, for IdentitiesOf: for each thread
  /// that asked, and for several directories at once, each directory's until IdentitiesOf
  /// takes them. What the thread's searches kept before goes.
  virtual void KeepListedIdentities(bool /*keep*/) {}
  virtual bool IdentitiesOf(const std::string& /*directory*/,
                            const std::vector<std::string>& /*names*/,
                            std::vector<FileIdentity>* /*identities*/,
                            std::vector<uint8_t>* /*found*/) {
    return false;
  }
};

/// DiskSpeedHints::VisitEntries the plain way: FindEntries, the entries then handed on.
inline int VisitFoundEntries(DiskInterface& disk, const std::string& mask, uint8_t attr_set,
                             EntryVisitor& visitor) {
  std::vector<SearchRec> entries;
  const int result = disk.FindEntries(mask, attr_set, &entries);
  visitor.Expect(entries.size());
  for (SearchRec& entry : entries) visitor.Take(entry);
  return result;
}

/// DiskSpeedHints::HasEntry the plain way, through FindEntries.
inline bool HasFoundEntry(DiskInterface& disk, const std::string& mask, uint8_t attr_set) {
  std::vector<SearchRec> entries;
  return disk.FindEntries(mask, attr_set, &entries) == kIoOk && !entries.empty();
}

/// Searches through the disk's hint where it has one, else the plain way.
inline int VisitEntriesOf(DiskInterface& disk, const std::string& mask, uint8_t attr_set,
                          EntryVisitor& visitor) {
  DiskSpeedHints* hints = disk.speed_hints();
  return hints ? hints->VisitEntries(mask, attr_set, visitor)
               : VisitFoundEntries(disk, mask, attr_set, visitor);
}

/// HasEntry through the disk's hint where it has one, else the plain way.
inline bool HasEntryOf(DiskInterface& disk, const std::string& mask, uint8_t attr_set) {
  DiskSpeedHints* hints = disk.speed_hints();
  return hints ? hints->HasEntry(mask, attr_set) : HasFoundEntry(disk, mask, attr_set);
}

#endif  // QUILLDEX_DISK_DISK_INTERFACE_H_
