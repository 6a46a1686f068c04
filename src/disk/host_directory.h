#ifndef QUILLDEX_DISK_HOST_DIRECTORY_H_
#define QUILLDEX_DISK_HOST_DIRECTORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/index_table.h"
#include "dos/text_store.h"

/// What a directory listing tells of an entry, as far as walking a path needs it.
enum class EntryKind : uint8_t { kUnknown, kDirectory, kLink, kOther };

/// The kind of a listed entry by its d_type.
EntryKind KindOfListed(unsigned char d_type);

/// Reads the directory open as `dir_fd` from its start (the descriptor's position moves),
/// handing each entry but "." and ".." to `each` until it returns false. False, with the
/// host errno in `*error`, when the directory cannot be read.
bool ListDirectory(int dir_fd, const std::function<bool(const char* name, EntryKind kind)>& each,
                   int* error);

/// ListDirectory, each entry with the inode number the listing gives it.
bool ListDirectoryInodes(
    int dir_fd, const std::function<bool(const char* name, EntryKind kind, uint64_t inode)>& each,
    int* error);

class NameStore;
struct ListedStats;

/// One entry of a directory by its names. The views stay valid until the names change.
struct NamedEntry {
  std::string_view dos;   ///< DOS name
  std::string_view host;  ///< host name (UTF-8 bytes as the host has them)
  EntryKind kind = EntryKind::kUnknown;
};

/// The DOS names of one host directory's entries, both ways, read once and then kept
/// current by the caller's own changes. Compact: one store of all names, and 8 bytes and
/// two table places an entry (none when every name is its DOS name), so that a directory of
/// a million entries costs some twenty to thirty-five megabytes.
class DirectoryNames {
 public:
  /// Reads the directory open as `dir_fd` (which stays open) and names every entry; on an
  /// alias clash the entry that came first keeps the alias (see AssignDosNames). False, with
  /// the host errno in `*error`, when the directory cannot be read. Reading an unchanged
  /// directory again keeps its names without naming them anew (they would come out the same).
  /// A directory of more than `most` entries is not named: false, with E2BIG.
  ///
  /// With a `store`, every entry that held a name at the last run keeps it (see
  /// KeptNames), and the names given are kept there for the next run when they differ from
  /// what it held (a store opened read-only is only read).
  ///
  /// With `stats`, every entry is stat'ed once as it is read (see ListedStats), before its
  /// names are kept, and the store takes each entry's stamp from that stat. Without, the
  /// stamps the store does not hold yet are read now, or with `stamps_now` false left
  /// unknown (0), for the reading with stats that a search of the directory makes (which
  /// then keeps them).
  bool Load(int dir_fd, int* error, size_t most = SIZE_MAX, const NameStore* store = nullptr,
            ListedStats* stats = nullptr, bool stamps_now = true);

  /// The entry a path component names: the one with that DOS name (the component is
  /// upper-cased), else the one whose host name is exactly the component in UTF-8. False
  /// when there is none.
  bool Find(const std::string& component, NamedEntry* entry) const;

  /// The DOS name of a host name; false when the directory has no such entry.
  bool DosNameOf(std::string_view host, std::string* dos) const;

  /// Records a new entry and gives its DOS name: its plain name when valid and free, else
  /// the first free alias. An entry already known keeps its name.
  std::string Add(const std::string& host, EntryKind kind);

  /// Forgets an entry by host name.
  void Remove(std::string_view host);

  /// Notes what this layer put under the host name `host` (created, renamed or put in place):
  /// the file's inode and the stamp the store keeps of it; inode 0 when only known to be
  /// another file than the one read, to be stat'ed when the store is kept.
  void NotePlaced(std::string_view host, uint64_t inode, int64_t stamp);

  /// Keeps the names as they are now in `store`, for the directory open as `dir_fd`, from
  /// what the store took at the reading and the changes this layer made since (each entry it
  /// placed as noted, else stat'ed once): the directory is not read again. False when the
  /// store did not take these names at the reading (or cannot be read or written now): the
  /// caller then reads the directory again to keep them. With `stamps` (by the index of the
  /// entries read, as a search's stats gave them, nothing changed since), the stamps that the
  /// reading left unknown (see stamps_wanted) are kept too.
  bool KeepChanges(const NameStore& store, int dir_fd,
                   const std::vector<int64_t>* stamps = nullptr);

  /// True when the store took these names at the reading with stamps left unknown (see
  /// Load): the search that stats the entries hands them to KeepChanges.
  bool stamps_wanted() const { return stamps_wanted_; }

  /// Calls `each(index, entry)` for every entry: those read in byte order of their host
  /// names, then those added since. The index gives the entry back through At until the
  /// names change.
  template <class Each>
  void ForEach(const Each& each) const {
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].live) each(i, At(i));
    }
  }

  /// The entry at an index that ForEach gave.
  NamedEntry At(uint32_t index) const;

  /// Keeps the names as they are now for readers on other threads: every view into them
  /// that Find or At gave stays valid while the hold lives, whatever becomes of these names.
  TextStore::Hold HoldNames() const { return text_.HoldTexts(); }

  /// The number of entries.
  size_t size() const { return hosts_are_dos_ ? slots_.size() : by_dos_.size(); }

  /// True when entries came or went since the reading (a file made, renamed or erased):
  /// what a store keeps of the directory is one step behind then.
  bool members_changed() const { return added_ != 0 || removed_ != 0; }

  /// Changes whenever what a path's directories resolve to may change: at every reading, and
  /// when an entry other than a plain file comes or goes. Unique among all names of a run.
  uint64_t version() const { return version_; }

 private:
  struct Slot {
    uint32_t host_at = 0;    ///< where text_ holds the host name, the DOS name right after it
    uint16_t host_size = 0;
    uint8_t dos_size : 7 = 0;  ///< 0: the DOS name is the host name's bytes
    uint8_t live : 1 = 0;
    EntryKind kind = EntryKind::kUnknown;
  };
  static_assert(sizeof(Slot) == 8);

  std::string_view HostOf(uint32_t i) const {
    return text_.At(slots_[i].host_at, slots_[i].host_size);
  }
  std::string_view DosOf(uint32_t i) const {
    const Slot& slot = slots_[i];
    return slot.dos_size == 0 ? HostOf(i)
                              : text_.At(slot.host_at + slot.host_size, slot.dos_size);
  }
  /// Keeps a host name and, when it differs, its DOS name right after it, in `text`; sets
  /// the slot's host_at and dos_size.
  static void KeepNames(std::string_view host, std::string_view dos, TextStore* text, Slot* slot);
  /// Appends a slot for the names (not yet in the tables); gives its index.
  uint32_t AddSlot(std::string_view host, std::string_view dos, EntryKind kind);
  void Clear();

  TextStore text_;            ///< every name, one after another
  std::vector<Slot> slots_;   ///< the listing by host name first, then entries added since
  IndexTable by_dos_;         ///< live entries
  IndexTable by_host_;        ///< live entries, and entries of the listing removed since
  /// Every entry is spelled as its DOS name and nothing changed since the reading: both
  /// names are found by a binary search of the slots (sorted by either), and neither table
  /// is built.
  bool hosts_are_dos_ = false;
  /// The slot whose host name is `name`, found in slots sorted by host name; kNone.
  uint32_t FindSorted(std::string_view name) const;
  /// Builds both tables from the live slots.
  void BuildTables();
  /// A new version().
  void Changed();
  /// Builds the tables where the sorted slots stood in for them: before the names change.
  void KeepHostsApart();

  uint64_t version_ = 0;
  bool named_ = false;
  uint32_t listed_ = 0;       ///< slots_[0, listed_) are the entries as read
  uint32_t removed_ = 0;      ///< of those, removed since
  uint32_t added_ = 0;        ///< live entries added since
  /// The store took the names as read (written, or found holding them already), for the
  /// directory (store_device_, store_inode_).
  bool store_current_ = false;
  bool stamps_wanted_ = false;  ///< see stamps_wanted
  uint64_t store_device_ = 0, store_inode_ = 0;
  /// What this layer placed since the reading, by host name: inode and stamp (see NotePlaced).
  std::map<std::string, std::pair<uint64_t, int64_t>, std::less<>> placed_;
};

#endif  // QUILLDEX_DISK_HOST_DIRECTORY_H_
