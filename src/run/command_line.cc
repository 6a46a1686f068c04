#include "run/command_line.h"

#include "run/stops.h"

void ReadCommandLine() {}

void ParseParameter(const std::string&) {}

void HandleOption(const std::string&) {}

bool IsLegalDirectory(std::string*) { return false; }

void ShowUsage() { throw RunStop{0}; }
