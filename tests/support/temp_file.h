#ifndef QUILLDEX_TESTS_SUPPORT_TEMP_FILE_H_
#define QUILLDEX_TESTS_SUPPORT_TEMP_FILE_H_

#include <memory>
#include <string>

#include "disk/host_files.h"

/// A descriptor of a temporary file holding `contents`, at its start. Its name is gone
/// already, so the file goes with its last descriptor. Throws std::runtime_error (which fails
/// the test) when the file cannot be made or written.
int TempFileHolding(const std::string& contents);

/// A host input file over a temporary file holding `contents`; throws as TempFileHolding.
std::unique_ptr<HostInputFile> TempInputFile(const std::string& contents);

#endif  // QUILLDEX_TESTS_SUPPORT_TEMP_FILE_H_
