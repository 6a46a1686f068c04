#ifndef QUILLDEX_PROCESS_SIGNALS_H_
#define QUILLDEX_PROCESS_SIGNALS_H_

#include <cstddef>
#include <cstdint>

/// Called once for a crash signal, with the signal number and the faulting address (0 when
/// there is none). It runs inside the signal handler, so it may use async-signal-safe calls
/// only, and it must end the process.
using CrashSignalHandler = void (*)(int signal, uintptr_t address);

/// Ignores Ctrl-C (SIGINT) and SIGPIPE; sends the crash signals SIGSEGV, SIGBUS, SIGFPE,
/// SIGILL and SIGABRT to `handler`. SIGTERM, SIGHUP and SIGQUIT only note that the run is to
/// end (see TerminationSignal): the run ends itself at its next safe point. May be called
/// again; a termination already noted stays noted.
void InstallSignalHandlers(CrashSignalHandler handler);

/// The SIGTERM, SIGHUP or SIGQUIT that asked the run to end; 0 while none came.
int TerminationSignal();

/// Forgets a termination asked for (tests that run several runs in one process).
void ClearTerminationSignal();

/// Writes `size` bytes as the whole content of the file `name` in the current directory
/// (created, or emptied first), with async-signal-safe calls only: for a crash handler.
/// Returns true when every byte was written.
bool WriteFileFromSignal(const char* name, const char* bytes, size_t size);

#endif  // QUILLDEX_PROCESS_SIGNALS_H_
