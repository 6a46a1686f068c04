// QUILLDEX: maintains the registers of a bulletin-board system's file area.

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos_services.h"
#include "platform/host_console.h"
#include "platform/real_disk.h"
#include "platform/signals.h"
#include "run/exit_handler.h"
#include "run/run_driver.h"

namespace {

/// Exit code when no drive holds the current directory (the run cannot begin).
constexpr int kNoDriveForCurrentDirectory = 219;

// What the crash-signal handler needs for its report: the console to finish, the machine
// and the run's record as it stands.
HostConsole* console = nullptr;
DosServices host;
RunRecord record;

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
  RunEnd end;
  end.exit_code = code;
  end.step_code = record.step_code;
  end.segment = static_cast<unsigned>((address >> 16) & 0xFFFF);
  end.offset = static_cast<unsigned>(address & 0xFFFF);
  ExitHandler(host, record.settings, end);
  if (console) console->Finish();
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  static HostConsole host_console;
  console = &host_console;
  host_console.Install(&host);
  static SystemClock clock;
  host.clock = &clock;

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
  host.disk = &disk;
  std::vector<std::string> parameters(argv + 1, argv + argc);

  InstallSignalHandlers(OnFatalSignal);
  int exit_code = RunProgram(host, parameters, &record);
  host_console.Finish();
  // A nightly job's mail or log shows why the run did nothing; the final screen may be
  // thrown away.
  if (!record.stop_text.empty() && !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s\n", Cp437ToUtf8(record.stop_text, /*glyphs=*/true).c_str());
  }
  return exit_code;
}
