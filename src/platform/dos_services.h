#ifndef QUILLDEX_PLATFORM_DOS_SERVICES_H_
#define QUILLDEX_PLATFORM_DOS_SERVICES_H_

#include <string>
#include <vector>

class Clock;
class DiskInterface;
class Keyboard;
class Screen;
class Sound;

/// The machine as the program sees it: one instance for the run. Every part reaches the
/// host only through these services; tests fill them with their own.
struct DosServices {
  DiskInterface* disk = nullptr;
  Screen* screen = nullptr;
  Keyboard* keyboard = nullptr;
  Sound* sound = nullptr;
  Clock* clock = nullptr;
  /// Program parameters 1 to n as the host gave them (UTF-8 bytes).
  std::vector<std::string> parameters;
};

/// The run's services.
DosServices& Dos();

#endif  // QUILLDEX_PLATFORM_DOS_SERVICES_H_
