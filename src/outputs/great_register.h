#ifndef QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
#define QUILLDEX_OUTPUTS_GREAT_REGISTER_H_

#include <string>

#include "run/run_settings.h"

class OutputFile;

/// Joins every register of the area into the great register file in the main directory.
void WriteGreatRegister(const std::string& directory, ListMode mode);

/// Shows the directory and copies its REGISTER.DIR, then one empty line; nothing when it
/// has none.
void AppendRegister(const std::string& directory, OutputFile* great);

/// AppendRegister for every plain sub-directory, the whole tree in ASC mode.
void AppendSubRegisters(const std::string& directory, OutputFile* great, ListMode mode);

/// The totals line and the banner.
void WriteGreatFooter(OutputFile* great);

#endif  // QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
