#ifndef QUILLDEX_RUN_RUN_DRIVER_H_
#define QUILLDEX_RUN_RUN_DRIVER_H_

#include <string>
#include <vector>

#include "core/settings.h"

struct DosServices;

/// What a crash report needs of the run at any instant: the settings as they have been read
/// so far, and the step code of a fatal stop once it is being shown. The caller keeps it.
struct RunRecord {
  RunSettings settings;
  int step_code = 0;
  std::string stop_text;  // the line a stop that is not fatal showed; empty otherwise
};

/// The whole run over the machine `host`, phase after phase, with its ends caught: shows the
/// stop that ended it, runs the exit handler for every end and gives the exit code. The run
/// starts from a fresh record and keeps it up to date. The program's main and the whole-run
/// tests call this.
int RunProgram(const DosServices& host, const std::vector<std::string>& parameters,
               RunRecord* record);

#endif  // QUILLDEX_RUN_RUN_DRIVER_H_
