#ifndef QUILLDEX_REGISTER_OLD_REGISTER_H_
#define QUILLDEX_REGISTER_OLD_REGISTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/settings.h"
#include "platform/disk_interface.h"
#include "platform/string_list.h"

/// What a directory's previous register held.
struct OldRegister {
  bool found = false;
  std::string directory_description;  // from a BIN box, read by a BIN run
  std::string lifetime_text = "99";   // from an ASC lifetime line, read by an ASC run
  uint8_t lifetime = 99;              // LifetimeValue(lifetime_text)
  StringList lines;                   // OldRegisterLines: lines longer than 32 characters
  /// Index into `lines` (from 1) of the first line that names each file.
  std::unordered_map<std::string, size_t> first_line_of;
  /// The old register, still open (where it was read to is of no account), for the new one
  /// to be compared with; null when there is none.
  std::unique_ptr<InputFile> file;
};

/// Reads the previous register of a directory back. A register that exists but cannot be
/// opened stops the run (FatalError 3); want of memory stops it with FatalError 1.
OldRegister ReadOldRegister(DiskInterface& disk, const std::string& directory, ListMode mode);

#endif  // QUILLDEX_REGISTER_OLD_REGISTER_H_
