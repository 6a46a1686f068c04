#ifndef QUILLDEX_OUTPUTS_RESULT_FILE_H_
#define QUILLDEX_OUTPUTS_RESULT_FILE_H_

/// The result file's name, in the current directory.
inline constexpr const char* kResultFileName = "QUILLDEX.RES";

struct RunContext;

/// Writes QUILLDEX.RES with the run's counters and posts it to the message file when one is
/// set. A result file that cannot be created gives one console line.
void WriteResultFile(RunContext& run);

#endif  // QUILLDEX_OUTPUTS_RESULT_FILE_H_
