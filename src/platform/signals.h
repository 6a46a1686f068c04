#ifndef QUILLDEX_PLATFORM_SIGNALS_H_
#define QUILLDEX_PLATFORM_SIGNALS_H_

#include <cstdint>

/// Called once for a crash or termination signal, with the signal number and the faulting
/// address (0 when there is none). It must end the process.
using FatalSignalHandler = void (*)(int signal, uintptr_t address);

/// Ignores Ctrl-C (SIGINT) and SIGPIPE, and sends SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
/// SIGTERM, SIGHUP and SIGQUIT to `handler`.
void InstallSignalHandlers(FatalSignalHandler handler);

#endif  // QUILLDEX_PLATFORM_SIGNALS_H_
