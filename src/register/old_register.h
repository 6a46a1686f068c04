#ifndef QUILLDEX_REGISTER_OLD_REGISTER_H_
#define QUILLDEX_REGISTER_OLD_REGISTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "disk/disk_interface.h"
#include "dos/string_list.h"
#include "dos/text_store.h"

/// The old register's entry lines (those longer than 32 characters) in file order, held by
/// what a look-up needs of them: each line's name (its text before its first blank, when
/// that is not empty) and its description (the line from its description column on, see
/// EntryDescriptionStart), one text for all,
/// eight bytes a line; the first line of each name is found by a binary search.
class OldRegisterLines {
 public:
  /// Keeps a line at the end: StringList::kAdded, or the want-of-memory result that a
  /// StringList gives.
  int Add(const std::string& line);
  /// The number of lines.
  size_t Count() const { return lines_.size(); }
  /// Line i's name (empty when it names no file) and description, counted from 1.
  std::string_view Name(size_t i) const {
    return text_.At(lines_[i - 1].at, lines_[i - 1].name_size);
  }
  std::string_view Description(size_t i) const {
    const Line& line = lines_[i - 1];
    return text_.At(line.at + line.name_size, line.description_size);
  }
  /// Makes FirstLineOf ready; called after the last Add.
  void Index();
  /// The index (from 1) of the first line that names `name`; 0 when none does.
  size_t FirstLineOf(std::string_view name) const;
  /// Frees every line; the list is empty afterwards.
  void Destroy();

 private:
  struct Line {
    uint32_t at = 0;  ///< the name, then the description, in text_
    uint16_t name_size = 0;
    uint16_t description_size = 0;
  };
  /// The line at place k of the name order (from 0).
  uint32_t ByName(size_t k) const { return in_order_ ? static_cast<uint32_t>(k) : by_name_[k]; }

  TextStore text_;
  std::vector<Line> lines_;
  std::vector<uint32_t> by_name_;  ///< the lines that name a file, by name, file order kept
  /// Every line names a file and they stand in name order (as in a register this program
  /// wrote): the name order is the lines' own, and by_name_ is not kept.
  bool in_order_ = false;
  size_t named_ = 0;               ///< the lines that name a file
  mutable size_t next_ = 0;        ///< where the last look-up ended in the name order
};

/// What a directory's previous register held.
struct OldRegister {
  bool found = false;
  /// A register lay there that the run does not trust (see DiskInterface::OwnedByRun): it
  /// is read as if absent (`found` false) and replaced by the run's own.
  bool distrusted = false;
  std::string directory_description;  // from a BIN box, read by a BIN run
  std::string lifetime_text = "99";   // from an ASC lifetime line, read by an ASC run
  uint8_t lifetime = 99;              // LifetimeValue(lifetime_text)
  OldRegisterLines lines;             // lines longer than 32 characters
  /// The entry lines of 32 characters or fewer that name a file: the files the register
  /// lists without a description (looked at only to tell that they were listed).
  OldRegisterLines bare;
  /// The old register, still open (where it was read to is of no account), for the new one
  /// to be compared with; null when there is none.
  std::unique_ptr<InputFile> file;
};

/// Reads the previous register of a directory back. A register that exists but cannot be
/// opened stops the run (FatalError 3); want of memory stops it with FatalError 1. What it
/// holds (a lifetime that erases files, descriptions, a box description) is taken only from
/// a register the run's user owns alone: any other is `distrusted` and read as none.
OldRegister ReadOldRegister(DiskInterface& disk, const std::string& directory, ListMode mode);

#endif  // QUILLDEX_REGISTER_OLD_REGISTER_H_
