// QUILLDEX: maintains the registers of a bulletin-board system's file area.

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/dos_services.h"
#include "platform/host_console.h"
#include "platform/real_disk.h"
#include "platform/signals.h"
#include "run/exit_handler.h"
#include "run/run_driver.h"

namespace {

/// Exit code when no drive holds the current directory (the run cannot begin).
constexpr int kNoDriveForCurrentDirectory = 219;

HostConsole* console = nullptr;

int RuntimeErrorForSignal(int signal) {
  switch (signal) {
    case SIGFPE: return kRuntimeDivisionByZero;
    case SIGSEGV:
    case SIGBUS: return kRuntimeInvalidAccess;
    case SIGILL: return kRuntimeInvalidInstruction;
    case SIGABRT: return kRuntimeAborted;
    default: return kRuntimeTerminated;
  }
}

void OnFatalSignal(int signal, uintptr_t address) {
  int code = RuntimeErrorForSignal(signal);
  FailureLocation location{static_cast<unsigned>((address >> 16) & 0xFFFF),
                           static_cast<unsigned>(address & 0xFFFF)};
  ExitHandler(code, location);
  if (console) console->Finish();
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  static HostConsole host_console;
  console = &host_console;
  DosServices& dos = Dos();
  host_console.Install(&dos);
  static SystemClock clock;
  dos.clock = &clock;

  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    std::fprintf(stderr, "QUILLDEX: the current directory cannot be read\n");
    return kNoDriveForCurrentDirectory;
  }
  static RealDisk disk(RealDisk::DrivesFromEnvironment(), cwd);
  std::string message;
  if (!disk.CurrentDirectoryOnDrive(&message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kNoDriveForCurrentDirectory;
  }
  dos.disk = &disk;
  for (int i = 1; i < argc; ++i) dos.parameters.push_back(argv[i]);

  InstallSignalHandlers(OnFatalSignal);
  int exit_code = RunProgram();
  host_console.Finish();
  return exit_code;
}
