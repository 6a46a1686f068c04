#ifndef QUILLDEX_REGISTER_CLEANING_RULES_H_
#define QUILLDEX_REGISTER_CLEANING_RULES_H_

#include <string>

/// The temporary copy of a text file being cleaned, in the current directory.
inline constexpr const char* kTempFileName = "tempfile.$$$";

/// Set by the cleaning passes when the file they looked at is to be erased; the register
/// builder acts on it and clears it.
bool& DeleteFlag();

/// For a file without an old description: looks at the head of the text file for a
/// description line (or, with /F, its first line), the delete patterns and the remove
/// patterns, and rewrites it without the removed lines. `description` comes in empty.
void ScanTextFile(const std::string& path, std::string* description);

/// With /C, for a file that has an old description: the delete and remove rules only.
void CheckTextFileLines(const std::string& path);

#endif  // QUILLDEX_REGISTER_CLEANING_RULES_H_
