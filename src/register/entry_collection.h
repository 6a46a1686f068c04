#ifndef QUILLDEX_REGISTER_ENTRY_COLLECTION_H_
#define QUILLDEX_REGISTER_ENTRY_COLLECTION_H_

#include <cstdint>
#include <string>
#include <vector>

struct RunContext;

/// One collected file of a directory.
struct DirectoryEntry {
  std::string name;      // DOS name, 8.3, upper case
  uint8_t attributes = 0;
  uint32_t date_time = 0;  // packed DOS date/time of last write
  int64_t size = 0;
};

/// The directory's ordinary files in ascending name order (character codes), without the
/// register file, the run's own outputs and (with /X) binary kinds. Counts each one Found.
std::vector<DirectoryEntry> CollectEntries(RunContext& run, const std::string& directory);

/// True when the text after the name's last dot is one of the 14 binary kinds (exactly).
bool IsBinaryFile(const std::string& name);

#endif  // QUILLDEX_REGISTER_ENTRY_COLLECTION_H_
