#ifndef QUILLDEX_TERMINAL_DOS_SERVICES_H_
#define QUILLDEX_TERMINAL_DOS_SERVICES_H_

class ArchiveHelper;
class FileQuarantine;
class VirusScanner;
class Clock;
class DiskInterface;
class Keyboard;
class RunLocks;
class Screen;
class Sound;

/// The machine as the program sees it. The program's main fills one with the host's
/// services and hands it to the run; tests fill one with their own. Nothing keeps it
/// anywhere else.
struct DosServices {
  DiskInterface* disk = nullptr;
  Screen* screen = nullptr;
  Keyboard* keyboard = nullptr;
  Sound* sound = nullptr;
  Clock* clock = nullptr;
  /// How many threads may read the area's files at once; 1 reads them all in turn.
  unsigned threads = 1;
  /// The archive helper that /D reads archives through; null: archives give nothing.
  ArchiveHelper* archives = nullptr;
  /// The locks that keep other runs out of the directories the run works in; null: none.
  RunLocks* locks = nullptr;
  /// --quarantine: where condemned files go instead of being erased; null: erased.
  FileQuarantine* quarantine = nullptr;
  /// --scan: the virus scanner for files new to their register; null: none.
  VirusScanner* scanner = nullptr;
};

#endif  // QUILLDEX_TERMINAL_DOS_SERVICES_H_
