#ifndef QUILLDEX_TESTS_SUPPORT_TEST_HOST_H_
#define QUILLDEX_TESTS_SUPPORT_TEST_HOST_H_

#include <memory>
#include <string>
#include <vector>

#include "core/counters.h"
#include "core/run_context.h"
#include "core/run_events.h"
#include "core/settings.h"
#include "archive_client/archive_helper.h"
#include "dos/clock.h"
#include "terminal/dos_services.h"
#include "terminal/keyboard.h"
#include "disk/real_disk.h"
#include "terminal/screen.h"
#include "terminal/sound.h"

/// A fresh temporary directory as drive C: and current directory, with a machine on it (real
/// disk, in-memory screen, scripted keys, silent sound, a clock fixed at 15 March 1995
/// 14:30:00) and default settings and counters for the steps a test calls. Removed when
/// destroyed.
class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  /// Host path of a path relative to the temporary directory ("AREA/FILE.TXT").
  std::string HostPath(const std::string& relative) const;
  /// Host-side file helpers; each makes the disk forget what it knew of directories.
  void WriteFile(const std::string& relative, const std::string& contents);
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDir(const std::string& relative);
  /// Sets a file's modification time (local time).
  void SetFileDate(const std::string& relative, int year, int month, int day, int hour = 12,
                   int minute = 0, int second = 0);
  /// Names of the entries of a host directory, sorted.
  std::vector<std::string> List(const std::string& relative) const;

  /// The machine: the host's devices and `disk`, the real disk when null.
  DosServices Services(DiskInterface* disk = nullptr);
  /// A run context over `settings`, `counters`, the devices and `disk` (the real disk when
  /// null), whose events go nowhere.
  RunContext Context(DiskInterface* disk = nullptr);
  /// Runs the whole program (RunProgram) with the parameters as typed, on `disk` (the real
  /// disk when null), and gives its exit code.
  int Run(const std::vector<std::string>& parameters, DiskInterface* disk = nullptr);

  std::string root;  ///< host path of drive C: and the current directory, no trailing "/"
  std::unique_ptr<RealDisk> disk;
  Screen screen;
  ScriptedKeyboard keyboard;
  SilentSound sound;
  FixedClock clock{ClockReading{1995, 3, 15, 14, 30, 0}};
  RunSettings settings;  ///< set by a test as the command line and setup file would
  RunCounters counters;
  RunEvents no_events;
  /// The archive helper of the build, beside the test program.
  ArchiveHelper archives{ArchiveHelper::Locate()};
};

#endif  // QUILLDEX_TESTS_SUPPORT_TEST_HOST_H_
