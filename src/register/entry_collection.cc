#include "register/entry_collection.h"

std::vector<DirectoryEntry> CollectEntries(const std::string&) { return {}; }

bool IsBinaryFile(const std::string&) { return false; }
