#ifndef QUILLDEX_RUN_COMMAND_LINE_H_
#define QUILLDEX_RUN_COMMAND_LINE_H_

#include <string>

/// Reads every program parameter in order into the command-line group of the settings.
/// Returns only when every parameter was accepted; a refusal ends the run (MessageStop).
void ReadCommandLine();

/// Splits one upper-cased piece into a path and option words and applies them.
void ParseParameter(const std::string& piece);

/// Applies one option word such as "/U" or "-B".
void HandleOption(const std::string& word);

/// Removes trailing "\", takes the current drive for an empty path, and tells whether
/// something in the directory matches path + "\*.*". The path stays normalised.
bool IsLegalDirectory(std::string* path);

/// Clears the screen, writes the usage text and ends the run (exit code 0).
[[noreturn]] void ShowUsage();

#endif  // QUILLDEX_RUN_COMMAND_LINE_H_
