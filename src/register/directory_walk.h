#ifndef QUILLDEX_REGISTER_DIRECTORY_WALK_H_
#define QUILLDEX_REGISTER_DIRECTORY_WALK_H_

#include <string>
#include <vector>

#include "run/run_settings.h"

class OutputFile;

/// The directory list's work file, in the current directory.
inline constexpr const char* kDirectoryListName = "DIRLIST.$$$";

/// The names of the plain sub-directories of a directory (attribute byte exactly 16, not "."
/// or ".."), in the order the directory search gives them.
std::vector<std::string> ListSubDirectories(const std::string& directory);

/// Builds the register of every sub-directory: the whole tree depth first in ASC mode, the
/// first level in BIN mode; makes the directory list in BIN mode with /L and /G.
void WalkSubDirectories(const std::string& directory, ListMode mode);

/// The directory list while the walk makes it; null otherwise.
OutputFile* DirectoryListFile();

/// True when the walk of this run made the directory list.
bool DirectoryListMade();

#endif  // QUILLDEX_REGISTER_DIRECTORY_WALK_H_
