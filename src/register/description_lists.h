#ifndef QUILLDEX_REGISTER_DESCRIPTION_LISTS_H_
#define QUILLDEX_REGISTER_DESCRIPTION_LISTS_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/run_events.h"

class DiskInterface;
struct DirectoryEntry;

/// The lists that board programs and file managers keep in each directory.
enum class ListKind { kFilesBbs, kDescriptIon };

/// Which list a host (or DOS) name is, if any: "FILES.BBS", "DESCRIPT.ION" or
/// ".descript.ion", in any case.
bool ListKindOfName(std::string_view name, ListKind* kind);

/// One line of a list: the name it describes and its description's first line, as bytes.
/// False for a line that describes nothing (a comment, a continuation, an empty line, a
/// name that is no plain file name). `line` is without its line end.
bool ParseFilesBbsLine(std::string_view line, std::string* name, std::string* description);
bool ParseDescriptIonLine(std::string_view line, std::string* name, std::string* description);

/// The key by which a list's name and a file's name are matched: upper-cased.
std::string ListKey(std::string_view name);

/// The lists of one directory found among its entries (by DOS name) and, once read, what
/// they say of the files that want a description.
class DirectoryLists {
 public:
  /// Takes the lists out of `entries` (they are no files of the directory), remembering
  /// their DOS names; returns how many it took.
  size_t TakeFrom(DiskInterface& disk, const std::string& directory,
                  std::vector<DirectoryEntry>* entries);

  bool empty() const { return lists_.empty(); }

  /// The host name of each entry, asked of the disk (empty when it cannot tell).
  static std::string HostNameOf(DiskInterface& disk, const std::string& path);

  /// Reads each list once, keeping the first description line of every name in `wanted`
  /// (keys from ListKey), converted to CP437. An untrusted list is not read: `untrusted`
  /// gets its DOS path.
  void Read(DiskInterface& disk, const std::string& directory,
            const std::unordered_set<std::string>& wanted, std::vector<std::string>* untrusted);

  /// The description a list gives the file of DOS name `dos_name` or host name `host_name`
  /// (FILES.BBS first), and which list; false when none does.
  bool Find(const std::string& dos_name, const std::string& host_name, std::string* description,
            DescriptionSource* source) const;

 private:
  struct List {
    std::string dos_name;
    ListKind kind;
  };
  friend class ListWriter;
  std::vector<List> lists_;
  std::unordered_map<std::string, std::string> files_bbs_, descript_ion_;
};

/// The lists written from a directory's register (--files-bbs, --descript-ion): each file
/// the register lists, as it is written, then the lists put in place once it is complete.
class ListWriter {
 public:
  ListWriter(bool files_bbs, bool descript_ion) : bbs_(files_bbs), ion_(descript_ion) {}

  /// One file of the register: its DOS name, host name (empty: the DOS name) and
  /// description (CP437).
  void Add(const std::string& dos_name, const std::string& host_name,
           const std::string& description);

  /// Writes the lists of `directory` where they differ from what lies there (`found`: the
  /// lists already there); keeps the comment lines at the head of a trusted FILES.BBS.
  /// Returns the DOS paths of lists that could not be written.
  std::vector<std::string> Commit(DiskInterface& disk, const std::string& directory,
                                  const DirectoryLists& found);

 private:
  bool bbs_, ion_;
  std::string bbs_text_, ion_text_;
  bool ion_non_ascii_ = false;
};

/// Writes `bytes` as the file `target` of `directory` through the work file `aside`
/// (created anew, put in place whole); nothing when the file already holds them.
/// Returns kIoOk or the failure.
int WriteListFile(DiskInterface& disk, const std::string& directory, const std::string& target,
                  const std::string& aside, const std::string& bytes);

#endif  // QUILLDEX_REGISTER_DESCRIPTION_LISTS_H_
