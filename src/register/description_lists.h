#ifndef QUILLDEX_REGISTER_DESCRIPTION_LISTS_H_
#define QUILLDEX_REGISTER_DESCRIPTION_LISTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/run_events.h"
#include "disk/disk_interface.h"
#include "register/entry_host_names.h"

class WorkerPool;
struct DirectoryEntry;

/// The lists that board programs and file managers keep in each directory.
enum class ListKind { kFilesBbs, kDescriptIon };

/// Which list a host (or DOS) name is, if any: "FILES.BBS", "DESCRIPT.ION" or
/// ".DESCRIPT.ION", each in any case.
bool ListKindOfName(std::string_view name, ListKind* kind);

/// One line of a list: the name it describes and its description's first line, as bytes.
/// False for a line that describes nothing (a comment, a continuation, an empty line, a
/// name that is no plain file name). `line` is without its line end.
bool ParseFilesBbsLine(std::string_view line, std::string* name, std::string* description);
bool ParseDescriptIonLine(std::string_view line, std::string* name, std::string* description);

/// The key by which a list's name and a file's name are matched: upper-cased.
std::string ListKey(std::string_view name);

/// The names of the files that want a description (keys from ListKey), for a list read on
/// any thread.
class WantedNames {
 public:
  explicit WantedNames(std::vector<std::string> keys);
  bool empty() const { return keys_.empty(); }
  /// Whether `key` is wanted. `cursor` (0 at first, then as it was left) is the reader's
  /// own: a list in name order costs no search.
  bool Has(const std::string& key, size_t* cursor) const;

 private:
  std::vector<std::string> keys_;  // in byte order
};

/// The lists of one directory, found by host name in any spelling of case, and, once read,
/// what they say of the files that want a description.
///
/// Of each kind one list is read, never two merged: of the spellings a directory holds, the
/// one the run writes ("FILES.BBS", "DESCRIPT.ION") first, then the other plain spellings,
/// then the hidden ones (".descript.ion"), each group in byte order of the host names; the
/// first of them that is trusted is the list, and the one the run's list replaces.
class DirectoryLists {
 public:
  /// Finds the lists among all entries of `directory` (hidden ones too) and takes them out
  /// of `entries` (every spelling: they are no files of the directory); returns how many it
  /// took. Keeps the host names of the entries spelled otherwise than their DOS names: of
  /// all of them with `all_host_names`, else of the aliases only (a list names a file by its
  /// host name, and only an alias differs from it by more than case).
  size_t TakeFrom(DiskInterface& disk, const std::string& directory,
                  std::vector<DirectoryEntry>* entries, bool all_host_names);

  bool empty() const { return lists_.empty(); }

  /// The host names kept by TakeFrom.
  const EntryHostNames& host_names() const { return host_names_; }

  /// Reads the list of each kind, the two at once on `workers` (may be null), keeping the
  /// first description line of every name `wanted` holds (a line without one is skipped
  /// before its name is looked up), converted to CP437. An untrusted list is not read:
  /// `untrusted` gets its DOS path, and the next spelling of its kind is tried.
  void Read(DiskInterface& disk, const std::string& directory, const WantedNames& wanted,
            WorkerPool* workers, std::vector<std::string>* untrusted);

  /// The description a list gives the file of DOS name `dos_name` or host name `host_name`
  /// (FILES.BBS first), and which list; false when none does.
  bool Find(const std::string& dos_name, const std::string& host_name, std::string* description,
            DescriptionSource* source) const;

  /// The DOS name under which the run's list of `kind` goes: the list read (or the first
  /// trusted spelling), else the first spelling there is, else `fallback`. `file` gets the
  /// list there open (the one Read read, when it did; null when none opens), `trusted`
  /// whether it may be believed.
  std::string TargetOf(DiskInterface& disk, const std::string& directory, ListKind kind,
                       const char* fallback, std::unique_ptr<InputFile>* file, bool* trusted);

 private:
  struct List {
    std::string dos_name;
    std::string host_name;
    ListKind kind;
    int rank;  // see the order above
  };
  std::vector<List> lists_;  // by kind, then in the order above
  const List* read_[2] = {nullptr, nullptr};  // the list read of each kind
  std::unique_ptr<InputFile> files_[2];       // and still open, until TargetOf takes it
  std::unordered_map<std::string, std::string> files_bbs_, descript_ion_;
  EntryHostNames host_names_;
};

/// The bytes of a list as they are made, compared with the list already there as they come
/// and held only from the first byte that differs: a list that comes out as it is costs no
/// copy of it. A UTF-8 byte order mark, known only once the list is complete, is compared
/// apart.
class ListBytes {
 public:
  /// Compares with `old` (the list there, read from its start; null: none).
  void Start(std::unique_ptr<InputFile> old);
  void Append(std::string_view bytes);
  /// True when the list there holds exactly the bytes made, after the mark when `bom`.
  bool Unchanged(bool bom);
  /// The bytes made (without a mark); false when they cannot be told again (the list there
  /// could not be read back).
  bool Take(std::string* bytes);

 private:
  /// Stops comparing: the bytes equal so far are read back from the list there.
  void Differs();

  std::unique_ptr<InputFile> old_;
  bool old_bom_ = false;     // the list there begins with a byte order mark
  bool comparing_ = false;   // every byte made so far is what the list there holds
  bool lost_ = false;        // the equal part could not be read back
  uint64_t equal_ = 0;       // bytes made and found equal
  std::string held_;         // the bytes made, once comparing stopped
  std::string buffer_;
};

/// The lists written from a directory's register (--files-bbs, --descript-ion): each file
/// the register lists, as it is written, then the lists put in place once it is complete.
class ListWriter {
 public:
  ListWriter(bool files_bbs, bool descript_ion) : bbs_(files_bbs), ion_(descript_ion) {}

  /// Before the first file: finds where the lists of `directory` go (`found`: the lists
  /// already there), keeps the comment lines at the head of a trusted FILES.BBS, and opens
  /// the lists there for the comparison.
  void Start(DiskInterface& disk, const std::string& directory, DirectoryLists& found);

  /// One file of the register: its DOS name, host name (empty: the DOS name) and
  /// description (CP437).
  void Add(std::string_view dos_name, std::string_view host_name,
           const std::string& description);

  /// Writes the lists where they differ from what lies there. Returns the DOS paths of
  /// lists that could not be written.
  std::vector<std::string> Commit(DiskInterface& disk, const std::string& directory);

 private:
  bool bbs_, ion_;
  std::string bbs_name_, ion_name_;  // the DOS names they go under
  ListBytes bbs_bytes_, ion_bytes_;
  std::string line_;
  bool ion_non_ascii_ = false;
};

/// Writes `bytes` as the file `target` of `directory` through the work file `aside`
/// (created anew, put in place whole); nothing when the file already holds them.
/// Returns kIoOk or the failure.
int WriteListFile(DiskInterface& disk, const std::string& directory, const std::string& target,
                  const std::string& aside, const std::string& bytes);

#endif  // QUILLDEX_REGISTER_DESCRIPTION_LISTS_H_
