/*
 * Ends a run by ringing the siren, writing the message and throwing RunStop, so the text is on the
 * screen before unwinding starts and control does not come back to the caller.
 */
#include "run/stops.h"

#include "console/console_input.h"
#include "console/status_screen.h"
#include "platform/dos_services.h"
#include "platform/screen.h"

namespace {

// Ordered by code, counted from 1: a text inserted in the middle would shift the codes after it.
const char* const kErrorTexts[7] = {
    "Not enougt free memory.",
    "Could not create REGISTER.DIR file.",
    "Could not open the found OLD register.dir file !",
    "Error greating temp file.",
    "Error during greation of GREAT file.",
    "Could not open extern describtion file !",
    "Could not open ascii file for subject search!",
};

}  // namespace

const char* ErrorText(int code) {
  // Keeps the index within 0 to 6; code 0 would otherwise read element -1.
  if (code < 1 || code > 7) return "";
  return kErrorTexts[code - 1];
}

void MessageStop(const std::string& text) {
  Siren(2);
  Dos().screen->WriteLine(text);
  throw RunStop{0};
}

void SetupStop(const std::string& text) {
  Siren(3);
  Dos().screen->WriteLine(text);
  // The setup file, if open, is closed by its owner as the stop unwinds.
  throw RunStop{0};
}

void FatalError(int code) {
  ResetConsole();
  Siren(5);
  Screen& screen = *Dos().screen;
  screen.WriteLine("QUILLDEX has stoped due to the following error:");
  screen.WriteLine(ErrorText(code));
  screen.WriteLine("");
  screen.WriteLine("Look in QUILLDEX.ERR for more information");
  throw RunStop{code};
}
