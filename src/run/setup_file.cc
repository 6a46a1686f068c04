#include "run/setup_file.h"

void ReadSetupFile() {}

std::string ReadSetupLine(InputFile&) { return ""; }
