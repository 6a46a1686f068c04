#ifndef QUILLDEX_TESTS_SUPPORT_FAULTY_DISK_H_
#define QUILLDEX_TESTS_SUPPORT_FAULTY_DISK_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_wrapper.h"

/// A disk that passes everything to another one but makes one chosen operation fail: the
/// n-th open, create, append, rename, replace, erase or write (counted together from 1, in the
/// order the program makes them). With `fail_at` 0 nothing fails and the operations are only
/// counted, so a first run tells how many there are to try. Every other operation goes to
/// the other disk as it is, so that the runs through this one take the same paths. The
/// concurrent read path is off unless asked for (`read_ahead`), and then faulted by name.
class FaultyDisk : public DiskWrapper {
 public:
  explicit FaultyDisk(DiskInterface* inner) : DiskWrapper(inner) {}

  /// How an open of the concurrent read path fails.
  enum class ReadAheadFault {
    kNone,
    kNotOpened,  ///< no file: the caller goes the ordinary way
    kReadFails,  ///< the file opens and gives its first read; every later one fails (kIoReadFault)
  };

  int fail_at = 0;          ///< which operation fails; 0 for none
  int operations = 0;       ///< operations counted so far
  std::string failed;       ///< what the failed operation was, for messages
  /// What the failed operation gives; 0 for a fault of the disk itself (kIoReadFault for an
  /// open, kIoWriteFault for the others). kIoAccessDenied or kIoFileNotFound play what lies
  /// in the directory, or a file gone.
  int fail_with = 0;

  /// The concurrent read path: off, the disk gives no concurrent reads (every file is read
  /// through OpenRead, counted); on, the wrapped disk's are passed on, ReadConcurrently
  /// counted as an operation (failing, it gives none), and each of their opens may fail as
  /// `fail_read_ahead` says.
  bool read_ahead = false;
  /// How an open of the concurrent read path fails, by the DOS name of the file; called from
  /// the reading threads. Null: none fails.
  std::function<ReadAheadFault(const std::string& name)> fail_read_ahead;
  /// The opens of the concurrent read path so far, and those made to fail (any thread).
  std::atomic<int> read_ahead_opens{0};
  std::atomic<int> read_ahead_faults{0};

  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override;
  std::unique_ptr<OutputFile> OpenAppend(const std::string& path, int* result) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int ReplaceOriginal(const std::string& from, const std::string& to,
                      const FileIdentity* was) override;
  int Erase(const std::string& path) override;
  std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& directory, const std::vector<std::string>& names) override;
  /// Searches go through FindEntries, so that a disk derived from this one that fails a
  /// listing fails every search of it.
  int VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) override {
    return VisitFoundEntries(*this, mask, attr_set, visitor);
  }
  bool HasEntry(const std::string& mask, uint8_t attr_set) override {
    return HasFoundEntry(*this, mask, attr_set);
  }

  /// Counts one operation; true when it is the one that must fail.
  bool Fails(const std::string& what);

  /// The result of the failed operation, `fault` the disk's own.
  int FailureResult(int fault) const { return fail_with != 0 ? fail_with : fault; }

};

#endif  // QUILLDEX_TESTS_SUPPORT_FAULTY_DISK_H_
