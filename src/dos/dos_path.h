#ifndef QUILLDEX_DOS_DOS_PATH_H_
#define QUILLDEX_DOS_DOS_PATH_H_

#include <string>
#include <vector>

/// A DOS path taken apart: its drive, whether it starts at the drive's root, and its
/// components in order ("\" and "/" both separate; empty and "." components are dropped,
/// ".." is kept for the caller to apply).
struct DosPath {
  char drive = 'C';
  bool from_root = false;
  std::vector<std::string> parts;
};

/// Parses "C:\A\B", "\A\B", "A\B", "C:" or "C:A". A path without a drive letter is on
/// `current_drive`. The drive letter is upper-cased. A path without a leading separator
/// ("C:", "C:A") starts at the current directory when its drive is the current one, and at
/// the drive's root otherwise: the disk keeps one current directory only.
DosPath ParseDosPath(const std::string& path, char current_drive);

/// Splits at the last separator: the directory part (with its drive, possibly empty) and
/// the last component. "C:\A\*.*" gives "C:\A" and "*.*"; "C:*.*" gives "C:" and "*.*";
/// "C:\*.*" gives "C:\" and "*.*".
void SplitLastComponent(const std::string& path, std::string* directory, std::string* name);

#endif  // QUILLDEX_DOS_DOS_PATH_H_
