#include "run/stops.h"

const char* ErrorText(int) { return ""; }

void MessageStop(const std::string&) { throw RunStop{0}; }

void SetupStop(const std::string&) { throw RunStop{0}; }

void FatalError(int code) { throw RunStop{code}; }
