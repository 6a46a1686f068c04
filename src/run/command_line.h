#ifndef QUILLDEX_RUN_COMMAND_LINE_H_
#define QUILLDEX_RUN_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "core/settings.h"

class DiskInterface;
class Screen;

/// Reads every program parameter (UTF-8 bytes, as the host gave them) in order into the
/// command-line group of the settings. Returns only when every parameter was accepted; a
/// refusal ends the run (MessageStop).
void ReadCommandLine(const std::vector<std::string>& parameters, DiskInterface& disk,
                     RunSettings* settings);

/// Splits one upper-cased piece into a path and option words and applies them.
void ParseParameter(const std::string& piece, DiskInterface& disk, RunSettings* settings);

/// Applies one option word such as "/U" or "-B".
void HandleOption(const std::string& word, RunSettings* settings);

/// Removes trailing "\", takes the current drive for an empty path, and tells whether
/// something in the directory matches path + "\*.*". The path stays normalised.
bool IsLegalDirectory(DiskInterface& disk, std::string* path);

/// Clears the screen and writes the usage text; the run then ends in order.
void ShowUsage(Screen& screen);

#endif  // QUILLDEX_RUN_COMMAND_LINE_H_
