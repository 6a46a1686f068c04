#include "console/status_screen.h"

#include "run/run_settings.h"

void DrawStatusScreen() {}

void CountAndShow(char letter) {
  RunCounters& c = Counters();
  switch (letter) {
    case 'F': ++c.Found; break;
    case 'S': ++c.Saved; break;
    case 'N': ++c.New; break;
    case 'D': ++c.Deleted; break;
    case 'R': ++c.LinesRemoved; break;
    case 'M': ++c.NoDesc; break;
    default: break;
  }
}

void ShowWorkingDirectory(const std::string&) {}

void OpenMessageWindow() {}

void RestoreStatusWindow() {}

void ResetConsole() {}
