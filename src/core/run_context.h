#ifndef QUILLDEX_CORE_RUN_CONTEXT_H_
#define QUILLDEX_CORE_RUN_CONTEXT_H_

#include <string>

#include "core/counters.h"
#include "core/run_events.h"
#include "core/settings.h"

class ArchiveHelper;
class Clock;
class DirectoryTurn;
class DiskInterface;
class ExaminedStore;
class FileQuarantine;
class VirusScanner;
class Keyboard;
class RunLocks;
class ScanBacklog;
class Screen;
class Sound;
class WorkerPool;

/// What one run works with once its settings are read: the settings (read-only), its
/// counters, the machine it reaches the host through, and the listener of what it does.
/// The driver makes one and passes it down; no step finds any of these any other way, so
/// two runs with contexts of their own never meet.
struct RunContext {
  const RunSettings& settings;
  RunCounters& counters;
  DiskInterface& disk;
  Screen& screen;
  Keyboard& keyboard;
  Sound& sound;
  Clock& clock;
  RunEvents& events;
  /// Threads that read text files ahead of the register's builder; null: every file is
  /// read by the builder itself, in order.
  WorkerPool* workers = nullptr;
  /// The helper that reads archives for /D; null: archives give no description.
  ArchiveHelper* archives = nullptr;
  /// The run's locks: each sub-directory is locked while its register is built (the main
  /// directory and the current directory are held by the driver); null: no locks.
  RunLocks* locks = nullptr;
  /// Where files condemned for what they hold go instead of being erased; null: erased.
  FileQuarantine* quarantine = nullptr;
  /// The scanner every file new to its register is scanned with; null: none.
  VirusScanner* scanner = nullptr;
  /// With a scanner: the files earlier runs could not scan, and those this run cannot.
  ScanBacklog* scan_backlog = nullptr;
  /// The files earlier runs examined and found nothing in, and those this run does; null:
  /// every file without a description is examined.
  ExaminedStore* examined = nullptr;
  /// A directory (full DOS path) that the walk leaves out with everything below it: the
  /// web site's own, when it lies in the area. Empty: none.
  std::string left_out_directory = {};
  /// Threads that build several directories' registers at once, each committed in the
  /// walk's order; null: one directory at a time, on the walk's thread.
  WorkerPool* builders = nullptr;
  /// The directory's turn, when its register is built beside others'; null: the builder
  /// works in the walk's order itself.
  DirectoryTurn* turn = nullptr;
};

#endif  // QUILLDEX_CORE_RUN_CONTEXT_H_
