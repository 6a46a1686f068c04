#ifndef QUILLDEX_REGISTER_DESCRIPTION_SOURCES_H_
#define QUILLDEX_REGISTER_DESCRIPTION_SOURCES_H_

#include <string>
#include <unordered_map>

#include "dos/string_list.h"

class DiskInterface;
struct OldRegister;

/// The label file in memory: one "path*label" text per record, in file order, and the
/// first entry of each path for the look-ups.
struct LabelList {
  StringList entries;
  /// Path part of each entry -> index (from 1) of the first entry with that path.
  std::unordered_map<std::string, size_t> first_of;
};

/// Reads the label file (128-byte records of path and label) into `labels`, which it empties
/// first. Stops the run with FatalError 6 when it cannot be opened, 1 for want of memory.
void LoadLabelFile(DiskInterface& disk, const std::string& path, LabelList* labels);

/// Frees the label list; it is empty afterwards.
void ReleaseLabelList(LabelList* labels);

/// Sets the description from the first label record whose path is directory + "\" + name
/// exactly; leaves it unchanged when none matches.
void LookUpLabel(const LabelList& labels, const std::string& directory, const std::string& name,
                 std::string* description);

/// Sets the description from the first old register line whose text before its first blank
/// is the name exactly: the line from column 33 on. Unchanged when none matches; returns
/// whether one did or a shorter entry line names the file (it was registered before,
/// described or not).
bool LookUpOldDescription(const OldRegister& old_register, const std::string& name,
                          std::string* description);

#endif  // QUILLDEX_REGISTER_DESCRIPTION_SOURCES_H_
