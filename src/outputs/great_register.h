#ifndef QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
#define QUILLDEX_OUTPUTS_GREAT_REGISTER_H_

#include <string>

class OutputFile;
struct RunContext;
struct RunCounters;

/// Joins every register of the area into the great register file in the main directory;
/// the directory list that this run's walk made (`directory_list_made`) goes on top in BIN
/// mode with /L, and is erased once copied.
void WriteGreatRegister(RunContext& run, const std::string& directory, bool directory_list_made);

/// Shows the directory and copies its REGISTER.DIR, then one empty line; nothing when it
/// has none.
void AppendRegister(RunContext& run, const std::string& directory, OutputFile* great);

/// AppendRegister for every plain sub-directory, the whole tree in ASC mode.
void AppendSubRegisters(RunContext& run, const std::string& directory, OutputFile* great);

/// The totals line and the banner.
void WriteGreatFooter(const RunCounters& counters, OutputFile* great);

#endif  // QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
