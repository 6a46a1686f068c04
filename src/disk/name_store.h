#ifndef QUILLDEX_DISK_NAME_STORE_H_
#define QUILLDEX_DISK_NAME_STORE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The store's directory, beside the run log in the run's current directory.
inline constexpr const char* kNameStoreName = "QUILLDEX.NAM";

/// One entry of a directory as the names store keeps it: the DOS name that the entry with
/// this host name and this inode was given.
struct StoredName {
  std::string_view host;  ///< host name bytes
  std::string_view dos;   ///< DOS name (CP437); empty when it is the host name's own bytes
  uint64_t inode = 0;
  /// When the file came to be (its birth time in nanoseconds, else its last write where the
  /// file system records no birth): with the inode, what tells the same file from another
  /// that took a freed inode. 0 when unknown.
  int64_t stamp = 0;
  bool directory = false;
  bool operator==(const StoredName&) const = default;
};

/// Takes the names of a store file one at a time, in the file's order; the views last only
/// for the call.
using StoredNameVisitor = std::function<void(const StoredName& name)>;

/// The text of a store file for the names, which must be in ascending byte order of their
/// host names: a first line "QUILLDEX NAMES 1", a line for each entry ("F" for a file or
/// "D" for a directory, the inode and the stamp in hexadecimal, the DOS name or "=" when it
/// is the host name's own bytes, then the host name to the end of the line, each byte below
/// 33, the byte 127 and "\" written as "\xNN"), and a last line "END", the number of entries
/// and the FNV-1a hash of every byte before that line, in hexadecimal; fields apart by one
/// blank, lines ended by LF.
std::string FormatStoredNames(const std::vector<StoredName>& names);

/// Reads a store file's text, handing each name to `each`. False for a text that is damaged in
/// any way (cut short, a byte changed, its names out of order or one given twice): that only
/// shows at its end, so `each` may have been called for some names before; they do not count.
bool ParseStoredNames(std::string_view text, const StoredNameVisitor& each);

/// The DOS names that a run gave, kept from run to run in a directory of their own (beside
/// the run log), one file a directory of the area named by that directory's device and
/// inode ("803-1a2b3c"), so that a run reads and writes one directory's names at a time.
/// A file is written as a work file: under a name of its own in the store (created
/// exclusively, never through a link), then renamed over the old one, so that a run ended
/// at any moment leaves each file either as it was or complete. Safe to use from several
/// threads for different directories at once.
class NameStore {
 public:
  /// The store directory `path`, read from now on when it exists. Writes begin only with
  /// StartWriting, and only when `writable`.
  NameStore(std::string path, bool writable);
  ~NameStore();
  NameStore(const NameStore&) = delete;
  NameStore& operator=(const NameStore&) = delete;

  /// Reads the names kept for the directory (device, inode), a piece of the file at a time,
  /// handing each to `each`. False when none are kept, or when what is kept is damaged (then
  /// it counts as lost, whatever `each` was given).
  bool Read(uint64_t device, uint64_t inode, const StoredNameVisitor& each) const;

  /// Keeps `count` names, name i given by `name_at(i)` (in ascending byte order of their host
  /// names), for the directory in place of what was kept, written a piece at a time. Nothing
  /// before StartWriting, nor for a store that is not writable (a trial run). False when the
  /// file could not be written (what was kept then stays).
  bool Write(uint64_t device, uint64_t inode, size_t count,
             const std::function<StoredName(size_t i)>& name_at) const;

  /// Forgets the names kept for a directory that is gone.
  void Forget(uint64_t device, uint64_t inode) const;

  /// From now on writes too, when the store was made writable: makes the directory (mode
  /// 0700) when it is missing and removes the work files that ended runs left there. The run
  /// calls it once it holds its locks, so that a run that finds another at work changes
  /// nothing. False, with the errno in `*error`, when the directory cannot be made or opened.
  bool StartWriting(int* error);

  /// True when the directory (device, inode) is the store's own.
  bool Is(uint64_t device, uint64_t inode) const;

  /// True once StartWriting made the store writable.
  bool writable() const { return writing_.load(std::memory_order_acquire); }

 private:
  const std::string path_;
  const bool may_write_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> writing_{false};
};

#endif  // QUILLDEX_DISK_NAME_STORE_H_
