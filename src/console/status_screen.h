#ifndef QUILLDEX_CONSOLE_STATUS_SCREEN_H_
#define QUILLDEX_CONSOLE_STATUS_SCREEN_H_

#include <cstdint>
#include <string>

#include "core/counters.h"
#include "core/settings.h"

class Screen;

/// Draws the whole status screen from the settings; leaves the status window (rows 1-21)
/// active with the cursor at (1, 19).
void DrawStatusScreen(Screen& screen, const RunSettings& settings);

/// Adds `count` to the counter and shows it in its field. A value that is none of the
/// counters changes nothing.
void CountAndShow(Screen& screen, RunCounters& counters, Counter counter, int64_t count = 1);

/// Shows a path in the 26-column working-directory field of row 14.
void ShowWorkingDirectory(Screen& screen, const std::string& path);

/// Selects the message window (rows 19-24) and clears it; cursor to its top-left corner.
void OpenMessageWindow(Screen& screen);

/// Selects the status window (rows 1-21); cursor to its top-left corner.
void RestoreStatusWindow(Screen& screen);

/// Whole screen as window, cursor to column 1 of row 20, background black.
void ResetConsole(Screen& screen);

#endif  // QUILLDEX_CONSOLE_STATUS_SCREEN_H_
