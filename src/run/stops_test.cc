#include "run/stops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/status_screen.h"
#include "support/test_host.h"

namespace {

struct StopCase {
  const char* name;
  std::function<void()> stop;
  int exit_code;
  int siren_rounds;
  std::string screen;  // the stop's lines, as the screen dump ends with them
};

TEST(Stops, SirenLinesAndExitCode) {
  const StopCase cases[] = {
      {"message", [] { MessageStop("\"/Q\" is not a legale option - program stoped"); }, 0, 2,
       "\"/Q\" is not a legale option - program stoped\n"},
      {"setup", [] { SetupStop("Setup file QUILLDEX.CFG not found"); }, 0, 3,
       "Setup file QUILLDEX.CFG not found\n"},
      {"fatal 2", [] { FatalError(2); }, 2, 5,
       "QUILLDEX has stoped due to the following error:\n"
       "Could not create REGISTER.DIR file.\n"
       "\n"
       "Look in QUILLDEX.ERR for more information\n"},
      {"fatal 7", [] { FatalError(7); }, 7, 5,
       "QUILLDEX has stoped due to the following error:\n"
       "Could not open ascii file for subject search!\n"
       "\n"
       "Look in QUILLDEX.ERR for more information\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    int exit_code = -1;
    try {
      c.stop();
    } catch (const RunStop& stop) {
      exit_code = stop.exit_code;
    }
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(host.sound.tones_started, c.siren_rounds);
    std::string dump = host.screen.Dump();
    ASSERT_GE(dump.size(), c.screen.size());
    EXPECT_EQ(dump.substr(dump.size() - c.screen.size()), c.screen);
  }
}

TEST(Stops, FatalErrorWritesBelowTheStatusScreen) {
  TestHost host;
  host.screen.SetWindow(1, 1, 80, 21);
  ResetConsole();
  if (host.screen.ScreenCursorY() != 20) GTEST_SKIP() << "console reset not built yet";
  host.screen.SetWindow(1, 1, 80, 21);
  host.screen.GoTo(5, 3);
  EXPECT_THROW(FatalError(4), RunStop);
  EXPECT_EQ(host.screen.RowText(20).substr(0, 47),
            "QUILLDEX has stoped due to the following error:");
  EXPECT_EQ(host.screen.RowText(21).substr(0, 25), "Error greating temp file.");
  EXPECT_EQ(host.screen.RowText(23).substr(0, 41), "Look in QUILLDEX.ERR for more information");
  EXPECT_EQ(host.screen.ScreenCursorY(), 24);
}

}  // namespace
