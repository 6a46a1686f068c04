/*
 * Checks that raising a stop and showing it are separate steps: the codes are read from the caught
 * stop while screen and sound are still untouched, and ShowStop then writes and rings. One test
 * runs a table of stops on fresh hosts; the other shows a fatal stop over a drawn status screen.
 */
#include "core/stops.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "console/status_screen.h"
#include "run/exit_handler.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

struct StopCase {
  const char* name;
  std::function<void()> stop;
  int exit_code;
  // Read straight from the stop, while exit_code goes through ExitCode(): "fatal 2" passes 2 as
  // second argument and expects 2, "fatal 7" omits it and expects 0.
  int step_code;
  int siren_rounds;
  std::string screen;  // the stop's lines, as the screen dump ends with them
};

TEST(Stops, SirenLinesAndExitCode) {
  const StopCase cases[] = {
      {"message", [] { MessageStop("\"/Q\" is not a legale option - program stoped"); }, 8, 0, 2,
       "\"/Q\" is not a legale option - program stoped\n"},
      {"setup", [] { SetupStop("Setup file QUILLDEX.CFG not found"); }, 9, 0, 3,
       "Setup file QUILLDEX.CFG not found\n"},
      {"busy", [] { BusyStop("C:\\SRV\\BBS"); }, 10, 0, 2,
       "Another QUILLDEX run is working on C:\\SRV\\BBS\n"},
      {"fatal 2", [] { FatalError(FatalCode::kRegisterFile, 2); }, 2, 2, 5,
       "QUILLDEX has stoped due to the following error:\n"
       "Could not create REGISTER.DIR file.\n"
       "\n"
       "Look in QUILLDEX.ERR for more information\n"},
      {"fatal 7", [] { FatalError(FatalCode::kTextFile); }, 7, 0, 5,
       "QUILLDEX has stoped due to the following error:\n"
       "Could not open ascii file for subject search!\n"
       "\n"
       "Look in QUILLDEX.ERR for more information\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    std::optional<RunStop> stop = StopOf(c.stop);
    ASSERT_TRUE(stop);
    EXPECT_EQ(ExitCode(*stop), c.exit_code);
    EXPECT_EQ(stop->step_code, c.step_code);
    // Raising a stop draws and rings nothing; showing it where the run ends does.
    EXPECT_EQ(host.sound.tones_started, 0);
    EXPECT_EQ(host.screen.Dump(), "");
    ShowStop(*stop, host.screen, host.sound);
    EXPECT_EQ(host.sound.tones_started, c.siren_rounds);
    std::string dump = host.screen.Dump();
    // Without this guard a shorter dump would make the unsigned subtraction below wrap, and substr
    // would throw.
    ASSERT_GE(dump.size(), c.screen.size());
    EXPECT_EQ(dump.substr(dump.size() - c.screen.size()), c.screen);
  }
}

TEST(Stops, FatalErrorWritesBelowTheStatusScreen) {
  TestHost host;
  DrawStatusScreen(host.screen, host.settings);
  // Parks the cursor high up, so the rows below prove that the message starts at row 20 and not at
  // the cursor.
  host.screen.GoTo(5, 3);
  std::optional<RunStop> stop = StopOf([] { FatalError(FatalCode::kTempFile); });
  ASSERT_TRUE(stop);
  ShowStop(*stop, host.screen, host.sound);
  EXPECT_EQ(host.screen.RowText(20).substr(0, 47),
            "QUILLDEX has stoped due to the following error:");
  EXPECT_EQ(host.screen.RowText(21).substr(0, 25), "Error greating temp file.");
  // Row 22 holds the message's empty line, which puts this text on 23 and leaves the cursor on 24.
  EXPECT_EQ(host.screen.RowText(23).substr(0, 41), "Look in QUILLDEX.ERR for more information");
  EXPECT_EQ(host.screen.ScreenCursorY(), 24);
  // The status screen stays above the message, its counters in rows 16 to 18.
  EXPECT_EQ(host.screen.RowText(16).substr(0, 10), " File info");
}

}  // namespace
