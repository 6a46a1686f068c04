#ifndef QUILLDEX_RUN_EXIT_HANDLER_H_
#define QUILLDEX_RUN_EXIT_HANDLER_H_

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

/// Where a run-time failure happened; 0:0 for the program's own stops.
struct FailureLocation {
  unsigned segment = 0;
  unsigned offset = 0;
};

/// Runs once at every end of the run. Exit code 0: "Program end..." at the cursor. Any other:
/// the error report QUILLDEX.ERR, and its posting to the message file when one is set.
void ExitHandler(int exit_code, FailureLocation location);

#endif  // QUILLDEX_RUN_EXIT_HANDLER_H_
