#ifndef QUILLDEX_RUN_RUN_DRIVER_H_
#define QUILLDEX_RUN_RUN_DRIVER_H_

/// The whole run, phase after phase; it ends through a stop (RunStop), the ordinary end
/// included, which leaves with exit code 0.
[[noreturn]] void RunDriver();

/// RunDriver with its ends caught: runs the exit handler for every end and gives the exit
/// code. The program's main and the whole-run tests call this.
int RunProgram();

#endif  // QUILLDEX_RUN_RUN_DRIVER_H_
