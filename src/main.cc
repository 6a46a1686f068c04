// QUILLDEX: maintains the registers of a bulletin-board system's file area.

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/date_texts.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos_services.h"
#include "platform/host_console.h"
#include "platform/real_disk.h"
#include "platform/signals.h"
#include "platform/worker_pool.h"
#include "run/exit_handler.h"
#include "run/run_driver.h"

namespace {

/// Exit code when no drive holds the current directory (the run cannot begin).
constexpr int kNoDriveForCurrentDirectory = 219;

// What the crash-signal handler needs for its report: the console to finish, the run's
// record as it stands and the date, made beforehand (the handler may not make it).
HostConsole* console = nullptr;
DosServices host;
RunRecord record;
char report_date[32] = "";

int RuntimeErrorForSignal(int signal) {
  switch (signal) {
    case SIGFPE: return kRuntimeDivisionByZero;
    case SIGSEGV:
    case SIGBUS: return kRuntimeInvalidAccess;
    case SIGILL: return kRuntimeInvalidInstruction;
    default: return kRuntimeAborted;
  }
}

/// Runs inside the crash signal's handler: async-signal-safe calls only.
void OnCrashSignal(int signal, uintptr_t address) {
  int code = RuntimeErrorForSignal(signal);
  RunEnd end;
  end.exit_code = code;
  end.step_code = record.step_code;
  end.segment = static_cast<unsigned>((address >> 16) & 0xFFFF);
  end.offset = static_cast<unsigned>(address & 0xFFFF);
  WriteCrashReport(record.settings, end, report_date);
  if (console) console->FinishAfterCrash();
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a termination signal is never lost nor ends the run in the middle.
  InstallSignalHandlers(OnCrashSignal);
  static HostConsole host_console;
  console = &host_console;
  host_console.Install(&host);
  static SystemClock clock;
  host.clock = &clock;
  const std::string date = DateLongText(clock);
  std::snprintf(report_date, sizeof report_date, "%s", date.c_str());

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
  host.threads =
      ReaderThreads(std::getenv("QUILLDEX_THREADS"), std::thread::hardware_concurrency());
  std::vector<std::string> parameters(argv + 1, argv + argc);

  int exit_code = RunProgram(host, parameters, &record);
  host_console.Finish();
  // A nightly job's mail or log shows why the run did nothing; the final screen may be
  // thrown away.
  if (!record.stop_text.empty() && !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s\n", Cp437ToUtf8(record.stop_text, /*glyphs=*/true).c_str());
  }
  return exit_code;
}
