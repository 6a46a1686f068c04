#ifndef QUILLDEX_RUN_EXIT_HANDLER_H_
#define QUILLDEX_RUN_EXIT_HANDLER_H_

#include "core/settings.h"

struct DosServices;
struct RunStop;
class Screen;
class Sound;

/// Run-time error numbers: the exit codes of failures that no stop of the program raised.
enum RuntimeError : int {
  kRuntimeDivisionByZero = 200,     // SIGFPE
  kRuntimeOutOfMemory = 203,        // an allocation failed outside the want-of-memory stops
  kRuntimeInvalidAccess = 204,      // SIGSEGV, SIGBUS
  kRuntimeInvalidInstruction = 207, // SIGILL
  kRuntimeAborted = 210,            // SIGABRT
  kRuntimeUnhandledException = 217, // an exception nobody handled
  kRuntimeTerminated = 218,         // SIGTERM, SIGHUP, SIGQUIT: ended from outside
};

/// How the run ended, for the error report.
struct RunEnd {
  int exit_code = 0;
  int step_code = 0;      // of a fatal stop; 0 otherwise
  unsigned segment = 0;   // where a run-time failure happened; 0:0 for the program's own stops
  unsigned offset = 0;
};

/// Shows a stop where the run ends: its siren and its lines (for a fatal stop after putting
/// the console back to the whole screen).
void ShowStop(const RunStop& stop, Screen& screen, Sound& sound);

/// Runs once at every end of the run. Exit code 0 and the codes of the stops that are not
/// fatal (8, 9, 10): "Program end..." at the cursor. Any other:
/// the error report QUILLDEX.ERR with the settings as they stand, and its posting to the
/// message file when one is set.
void ExitHandler(const DosServices& host, const RunSettings& settings, const RunEnd& end);

/// The error report of a crash, written from its signal handler with async-signal-safe calls
/// only: no allocation, no buffered I/O, and the date given as text made beforehand. Unlike
/// ExitHandler it posts nothing to the message file.
void WriteCrashReport(const RunSettings& settings, const RunEnd& end, const char* date);

#endif  // QUILLDEX_RUN_EXIT_HANDLER_H_
