#ifndef QUILLDEX_REGISTER_DIRECTORY_WALK_H_
#define QUILLDEX_REGISTER_DIRECTORY_WALK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class DiskInterface;
class InputFile;
class RegisterSink;
struct LabelList;
struct RunContext;

/// The deepest level below the area's main directory that the walk registers: the
/// sub-directories of a directory that deep are left out, with a warning.
inline constexpr size_t kMostWalkLevels = 4096;

/// The directory list's work file, in the current directory.
inline constexpr const char* kDirectoryListName = "DIRLIST.$$$";

/// The names of the plain sub-directories of a directory (attribute byte exactly 16, not "."
/// or ".."), in the order the directory search gives them.
std::vector<std::string> ListSubDirectories(DiskInterface& disk, const std::string& directory);

/// Tells that the sub-directories of `path`, a directory at the deepest level the walk goes
/// to, are left out (a warning of lost output).
void WarnTooDeep(RunContext& run, const std::string& path);

/// Builds the register of every sub-directory: the whole tree depth first in ASC mode (down
/// to kMostWalkLevels levels below `directory`), the first level in BIN mode, each
/// register's bytes to `sink` when there is one; makes the directory list in BIN mode with
/// /L and /G. True when it made the directory list (the walk went through to its end);
/// `list`, when given, then gets a reader of it, through the descriptor that wrote it (its
/// name is never opened again).
bool WalkSubDirectories(RunContext& run, const LabelList& labels, const std::string& directory,
                        RegisterSink* sink = nullptr,
                        std::unique_ptr<InputFile>* list = nullptr);

#endif  // QUILLDEX_REGISTER_DIRECTORY_WALK_H_
