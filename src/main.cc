// QUILLDEX: maintains the registers of a bulletin-board system's file area.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <memory>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/date_texts.h"
#include "core/settings.h"
#include "core/stops.h"
#include "archive_client/archive_helper.h"
#include "dos/clock.h"
#include "dos/cp437.h"
#include "terminal/dos_services.h"
#include "terminal/host_console.h"
#include "trial/packed_text.h"
#include "disk/error_keeping_disk.h"
#include "disk/real_disk.h"
#include "outside/run_lock.h"
#include "process/signals.h"
#include "trial/spill_file.h"
#include "trial/trial_disk.h"
#include "process/worker_pool.h"
#include "disk/name_store.h"
#include "outside/virus_scanner.h"
#include "run/command_line.h"
#include "run/exit_handler.h"
#include "run/run_driver.h"
#include "run/setup_file.h"

namespace {

/// Exit code when no drive holds the current directory (the run cannot begin).
constexpr int kNoDriveForCurrentDirectory = 219;

#ifndef QUILLDEX_BUILD_VERSION
#define QUILLDEX_BUILD_VERSION "unknown"
#endif

/// Writes CP437 lines to standard output as UTF-8.
void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fputs(Cp437ToUtf8(line, /*glyphs=*/false).c_str(), stdout);
    std::fputc('\n', stdout);
  }
}

// What the crash-signal handler needs for its report: the console to finish, the run's
// record as it stands and the date, made beforehand (the handler may not make it). A trial
// run writes no report at a crash: nothing on the disk may change.
HostConsole* console = nullptr;
DosServices host;
RunRecord record;
char report_date[32] = "";
bool trial_run = false;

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
  if (!trial_run) WriteCrashReport(record.settings, end, report_date);
  if (console) console->FinishAfterCrash();
  _exit(code);
}

#if !defined(QUILLDEX_SANITIZE)
/// Installs the signal handlers before any library's initialiser runs (the executable's
/// pre-initialisers come first of all user code), so that a termination signal even in the
/// program's first instants is noted and ends the run through its exit handler, not by the
/// signal's default action. Not under the sanitizers, whose runtime is not yet set up then;
/// main installs them again either way.
void InstallSignalsFirst(int, char**, char**) { InstallSignalHandlers(OnCrashSignal); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const kInstallSignalsFirst)(int, char**,
                                                                                 char**) =
    InstallSignalsFirst;
#endif

}  // namespace

/// The program, once its signal handlers are in place.
static int Main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  const std::vector<std::string> command_line = parameters;
  const CommandExtensions extensions = TakeExtensions(&parameters);
  if (!extensions.error.empty()) {
    std::fprintf(stderr, "quilldex: %s\n", extensions.error.c_str());
    return kMessageStopExitCode;
  }
  std::string html_files = extensions.html_files;
  if (!html_files.empty()) {
    // Only an address a browser goes to: no script or data address can come of it.
    const bool fits = html_files.rfind("http://", 0) == 0 || html_files.rfind("https://", 0) == 0 ||
                      html_files.rfind("file://", 0) == 0 || html_files[0] == '/';
    if (!fits || extensions.html_dir.empty()) {
      std::fprintf(stderr, "quilldex: --html-files needs --html and an address beginning with "
                           "http://, https://, file:// or /\n");
      return kMessageStopExitCode;
    }
    if (html_files.back() != '/') html_files += '/';
  }
  int quarantine_days = -1;
  if (!extensions.quarantine_days.empty()) {
    char* end = nullptr;
    const long days = std::strtol(extensions.quarantine_days.c_str(), &end, 10);
    if (*end != '\0' || days < 0 || days > 100000 || extensions.quarantine_dir.empty()) {
      std::fprintf(stderr, "quilldex: --quarantine-days needs --quarantine and a number of "
                           "days from 0 to 100000\n");
      return kMessageStopExitCode;
    }
    quarantine_days = static_cast<int>(days);
  }
  if (extensions.quarantine_expired && extensions.quarantine_dir.empty()) {
    std::fprintf(stderr, "quilldex: --quarantine-expired needs --quarantine\n");
    return kMessageStopExitCode;
  }
  if (!extensions.scan_socket.empty() && !extensions.scan) {
    std::fprintf(stderr, "quilldex: --scan-socket needs --scan\n");
    return kMessageStopExitCode;
  }
  if (extensions.help) {
    PrintLines(UsageLines());
    PrintLines({""});
    PrintLines(ExtensionLines());
    return 0;
  }
  if (extensions.version) {
    // The design's version, then the build's own.
    std::printf("quilldex %s (build %s)\n", kVersionNumber, QUILLDEX_BUILD_VERSION);
    return 0;
  }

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
  // The run reaches the disk through a wrapper that keeps each failure's cause, so a stop
  // can tell the operator why.
  static ErrorKeepingDisk causes(&disk);
  host.disk = &causes;
  // The DOS names given are kept from run to run beside the run log, in a directory that
  // shows itself the run's own by holding the setup file; a trial run only reads them.
  if (disk.GetAttributes(kSetupFileName) >= 0) {
    disk.KeepNamesIn(std::string(cwd) + "/" + kNameStoreName, !extensions.dry_run);
  }
  host.threads =
      ReaderThreads(std::getenv("QUILLDEX_THREADS"), std::thread::hardware_concurrency());
  // The workers allocate little each: two arenas serve them all, where one each would keep
  // a few MiB more for the whole run.
  ShareAllocatorArenas(2);
  // The run's lock files lie in one directory of the run's user for the whole host, so runs
  // from any current directory meet there; it is made at the first lock.
  static RunLocks locks(
      LockDirectoryPath(geteuid(), std::getenv("XDG_RUNTIME_DIR")), geteuid(),
      std::chrono::seconds(LockWaitSeconds(std::getenv("QUILLDEX_LOCK_WAIT_SECONDS"))));
  host.locks = &locks;
  // A trial run works on a disk that keeps every change in memory: an orderly end's error
  // report goes there too. What it holds at length (large files, the events it lists) goes
  // to a spill file in the temporary directory when one can be made.
  static std::unique_ptr<SpillFile> spill;
  static std::unique_ptr<TrialDisk> trial;
  RunOptions options;
  options.command_line = command_line;
  // A trial run writes no web site. A relative site directory lies below the current one.
  if (!extensions.dry_run) {
    options.html_dir = extensions.html_dir;
    if (!options.html_dir.empty() && options.html_dir[0] != '/') {
      options.html_dir = std::string(cwd) + "/" + options.html_dir;
    }
    options.html_files = html_files;
  }
  if (extensions.dry_run) spill = SpillFile::Make("", cwd);
  PackedText trial_events(spill.get());
  if (extensions.dry_run) {
    trial = std::make_unique<TrialDisk>(causes, clock, spill.get());
    host.disk = trial.get();
    trial_run = true;
    options.trial_events = &trial_events;
  }

  // A relative quarantine or socket lies below the current directory.
  auto absolute = [&](const std::string& path) {
    return path.empty() || path[0] == '/' ? path : std::string(cwd) + "/" + path;
  };
  options.quarantine_dir = absolute(extensions.quarantine_dir);
  options.quarantine_expired = extensions.quarantine_expired;
  options.quarantine_days = quarantine_days;
  options.scan = extensions.scan;
  options.scan_socket =
      extensions.scan_socket.empty() ? kDefaultScanSocket : absolute(extensions.scan_socket);
  options.archive_budget = extensions.archive_budget;
  options.files_bbs = extensions.files_bbs;
  options.descript_ion = extensions.descript_ion;
  options.rescan = extensions.rescan;
  options.refused_extension = extensions.refused;
  // The connection to the archive helper, started at the first archive /D reads.
  // As many helpers as readers ahead of the builder may use, up to a few.
  ArchiveHelperLimits helper_limits;
  helper_limits.processes = static_cast<int>(std::min<unsigned>(std::max(host.threads, 1u), 4));
  ArchiveHelper archives(ArchiveHelper::Locate(), helper_limits);
  host.archives = &archives;

  int exit_code = RunProgram(host, parameters, &record, options);
  host.archives = nullptr;
  if (!extensions.dry_run) disk.KeepNamesNow();
  host_console.Finish();
  // A nightly job's mail or log shows why the run did nothing; the final screen may be
  // thrown away.
  // Every stop: one line, with what it concerns and why, after the screen has been left.
  if (!record.stop_line.empty()) std::fprintf(stderr, "%s\n", record.stop_line.c_str());
  // Warnings reach the operator where cron or the journal keeps them; the screen has been
  // left by now, so they never tear it.
  if (disk.names_lost() != 0) {
    std::fprintf(stderr,
                 "quilldex: the DOS names cannot be kept in %s (%s): the next run names the "
                 "files as if they were new\n",
                 kNameStoreName, std::strerror(disk.names_lost()));
  }
  for (const std::string& line : record.warning_lines) std::fprintf(stderr, "%s\n", line.c_str());
  if (record.more_warnings > 0) {
    std::fprintf(stderr, "quilldex: and %lld more warnings, see QUILLDEX.LOG\n",
                 static_cast<long long>(record.more_warnings));
  }
  if (extensions.dry_run) {
    std::fputs("\nTrial run (--dry-run): nothing was changed on the disk. "
               "The run log would have received:\n", stdout);
    const bool whole = trial_events.Read(
        [](const std::string& part) { std::fwrite(part.data(), 1, part.size(), stdout); });
    std::fflush(stdout);
    if (!whole) std::fprintf(stderr, "QUILLDEX: the trial's events could not be read back whole\n");
  }
  return exit_code;
}

int main(int argc, char** argv) {
  // First of all, so that a termination signal is never lost nor ends the run in the middle.
  InstallSignalHandlers(OnCrashSignal);
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // No room before the run could begin (or after its end): the report, made without
    // memory, and one line.
    RunEnd end;
    end.exit_code = kRuntimeOutOfMemory;
    if (!trial_run) WriteCrashReport(record.settings, end, report_date);
    if (console) console->FinishAfterCrash();
    static const char kLine[] = "quilldex: Not enough memory to run\n";
    if (write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {
    }
    return kRuntimeOutOfMemory;
  }
}
