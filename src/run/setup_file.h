#ifndef QUILLDEX_RUN_SETUP_FILE_H_
#define QUILLDEX_RUN_SETUP_FILE_H_

#include <string>

class InputFile;

/// The setup file's name, in the current directory.
inline constexpr const char* kSetupFileName = "QUILLDEX.CFG";

/// Clears the screen and reads QUILLDEX.CFG into the setup group of the settings; loads the
/// label file, decides the great register's header and prepares the news file. A missing or
/// faulty file ends the run with a setup stop.
void ReadSetupFile();

/// The next meaningful line of the setup file, upper-cased: empty lines and lines that begin
/// with "#" are skipped. Stops the run when the file ends before or right after that line.
std::string ReadSetupLine(InputFile& file);

#endif  // QUILLDEX_RUN_SETUP_FILE_H_
