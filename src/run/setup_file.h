#ifndef QUILLDEX_RUN_SETUP_FILE_H_
#define QUILLDEX_RUN_SETUP_FILE_H_

#include <string>

#include "core/settings.h"

class DiskInterface;
class InputFile;

/// The setup file's name, in the current directory.
inline constexpr const char* kSetupFileName = "QUILLDEX.CFG";

/// The steps that the setup reading sets off and that touch files of their own; the driver
/// passes them in, so that they happen at their places in the reading.
class SetupSteps {
 public:
  virtual ~SetupSteps() = default;
  /// Loads the label file of setup line 6 (it exists), before line 7 is read. May stop the
  /// run (FatalError 6 or 1).
  virtual void LoadLabelFile(const std::string& path) = 0;
  /// Prepares the news file once the setup file is read and closed, when the news is on.
  /// May stop the run (setup stop).
  virtual void PrepareNewsFile(const RunSettings& settings) = 0;
};

/// Reads QUILLDEX.CFG into the setup group of the settings, which hold the command line's
/// already; decides the great register's header and sets off the label and news steps. The
/// settings are filled as the lines are read, so that a stop part-way reports what was read
/// so far. A missing or faulty file ends the run with a setup stop.
void ReadSetupFile(DiskInterface& disk, SetupSteps& steps, RunSettings* settings);

/// The next meaningful line of the setup file, upper-cased: empty lines and lines that begin
/// with "#" are skipped. Stops the run when the file ends before or right after that line.
std::string ReadSetupLine(InputFile& file);

#endif  // QUILLDEX_RUN_SETUP_FILE_H_
