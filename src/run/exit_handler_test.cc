/*
 * Checks the exact text of the error report and which ends of a run write one. Most tests call
 * ExitHandler directly on a TestHost with chosen settings, then compare the screen and the files;
 * the last two go through a whole run. Expected reports are built by Report() in UTF-8, and
 * ReportOnDisk converts the CP437 file to match.
 */
#include "run/exit_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <optional>
#include <string>

#include "core/stops.h"
#include "dos/cp437.h"
#include "process/signals.h"
#include "support/area_tree.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

// Takes a string and not a char, because a box character is several bytes long in UTF-8.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

/// The report's frame around its five status lines, as UTF-8 with CR LF.
std::string Report(const std::string& hdr, const std::string& status) {
  return "┌" + Repeat("─", 77) + "┐\r\n" +
         "│▒▒▒▒▒▒ ERROR! ▒▒▒▒▒▒▒▒▒ QUILLDEX ver 2.50 ▒▒▒▒▒▒▒▒▒     15. marts 1995 ▒▒▒▒▒▒│\r\n" +
         "└" + Repeat("─", 20) + "┬" + Repeat("─", 10) + "┬" + Repeat("─", 14) + "┬" +
         Repeat("─", 30) + "┘\r\n" + " Seg:Ofs   Errorcode │ Status:  │ Hdr-GRT: " + hdr +
         " │\r\n" + status + Repeat("─", 21) + "┴" + Repeat("─", 10) + "┴" + Repeat("─", 14) +
         "┴" + Repeat("─", 28) + "\r\n" + "\r\n" +
         "If you can't solve the problem your self, then please\r\n"
         "send me a copy of this file. See adresses in the documentation.\r\n";
}

std::string ReportOnDisk(const TestHost& host) {
  // With glyphs off, CR and LF come through as themselves, as the line ends in Report() need.
  return Cp437ToUtf8(host.ReadFile("QUILLDEX.ERR"), false);
}

TEST(ExitHandler, ProgramEndForExitCodeZero) {
  TestHost host;
  ExitHandler(host.Services(), host.settings, RunEnd{});
  EXPECT_EQ(host.screen.Dump(), "Program end...\n");
  EXPECT_FALSE(host.Exists("QUILLDEX.ERR"));
}

TEST(ExitHandler, ReportOfAFatalError) {
  TestHost host;
  RunSettings& s = host.settings;
  s.no_subdirs = true;
  s.make_great = true;
  s.labels_loaded = true;
  s.great_header = GreatHeaderKind::kAsc;
  // Longer than the new report, so that a file not emptied on creation would show a tail of x's.
  host.WriteFile("QUILLDEX.ERR", "an older report that is longer than the new one" +
                                     std::string(2000, 'x'));
  // The step code 6 given here must come back in the "Step code" row, and the exit code of this
  // fatal stop, 5, in the row above.
  std::optional<RunStop> stop = StopOf([] { FatalError(FatalCode::kGreatFile, 6); });
  ASSERT_TRUE(stop);
  ExitHandler(host.Services(), s, RunEnd{ExitCode(*stop), stop->step_code});
  EXPECT_EQ(ReportOnDisk(host),
            Report("YES",
                   "   0:   0    5       │ /S  TRUE │ RunMode: ASC │\r\n"
                   "                     │ /X FALSE │ YAPPLBL: YES │\r\n"
                   "    Step code:   6   │ /U FALSE │ UseFLin: NO  │\r\n"
                   "                     │ /G  TRUE │              │\r\n"));
  EXPECT_EQ(host.screen.Dump().find("Program end..."), std::string::npos);
}

TEST(ExitHandler, ReportOfARunTimeFailurePostedToTheMessageFile) {
  TestHost host;
  RunSettings& s = host.settings;
  // Apart from user_inputs, the settings shown are the reverse of those in the fatal error test,
  // so those cells are seen with both values.
  s.mode = ListMode::kBin;
  s.exclude_binary = true;
  s.use_first_line = true;
  s.message_file_on = true;
  s.message_file_path = "MSGS.TXT";
  // The padding blanks belong to the names and are expected again in the posting's first line.
  s.recipient_name = "SYSOP   ";
  s.system_name = "MYBBS   ";
  // In field order: exit code, step code, segment, offset. The five digits of 12345 outgrow their
  // four columns, so that row's bars stand one column further right.
  const RunEnd end{kRuntimeInvalidAccess, 0, 12345, 17};
  const std::string report =
      Report("NO ",
             "12345:  17  204       │ /S FALSE │ RunMode: BIN │\r\n"
             "                     │ /X  TRUE │ YAPPLBL: NO  │\r\n"
             "    Step code:   0   │ /U FALSE │ UseFLin: YES │\r\n"
             "                     │ /G FALSE │              │\r\n");
  const std::string posting =
      "SP SYSOP    < MYBBS   \r\n*** Error report from QUILLDEX\r\n\r\n" + report + "/EX\r\n";

  ExitHandler(host.Services(), s, end);
  EXPECT_EQ(ReportOnDisk(host), report);
  EXPECT_EQ(Cp437ToUtf8(host.ReadFile("MSGS.TXT"), false), posting);

  // A second call must not be stopped by the handler's `running` flag. The report is replaced,
  // while the message file grows by a second posting.
  ExitHandler(host.Services(), s, end);
  EXPECT_EQ(Cp437ToUtf8(host.ReadFile("MSGS.TXT"), false), posting + posting);
  EXPECT_EQ(host.screen.Dump(), "");
}

TEST(ExitHandler, ReportThatCannotBeCreated) {
  TestHost host;
  // A directory of the report's name makes its creation fail.
  host.MakeDir("QUILLDEX.ERR");
  host.settings.message_file_on = true;
  host.settings.message_file_path = "MSGS.TXT";
  // Exit code 3 is neither 0 nor one of the orderly stops (8, 9, 10), so the handler tries to
  // write the report.
  ExitHandler(host.Services(), host.settings, RunEnd{3});
  EXPECT_EQ(host.screen.Dump(), "Could not create QUILLDEX.ERR for writing!\n");
  // Posting is switched on, yet the handler returns before it when there is no report.
  EXPECT_FALSE(host.Exists("MSGS.TXT"));
}

TEST(ExitHandler, MessageStopLeavesAnEarlierReportAlone) {
  TestHost host;
  host.WriteFile("QUILLDEX.ERR", "old report\r\n");
  // A whole run, refused at its command line: ShowStop writes the first screen line and
  // ExitHandler the second.
  EXPECT_EQ(host.Run({"/Q"}), 8);
  EXPECT_EQ(host.ReadFile("QUILLDEX.ERR"), "old report\r\n");
  EXPECT_EQ(host.screen.Dump(),
            "\"/Q\" is not a legale option - program stoped\nProgram end...\n");
}

}  // namespace

// The child can only answer through its exit status, so all checks are folded into one: 0 when the
// run returned 218, the report holds that code and its last line, the register is unchanged and no
// .REGISTER.NEW is left; otherwise 1. The callback given to InstallSignalHandlers leaves with 99,
// which fails the test as well.
TEST(ExitHandlerDeathTest, TerminationEndsTheRunAtASafePointWithACompleteReport) {
  // In a child process: the signal handlers and the flag are the process's own.
  EXPECT_EXIT(
      {
        TestHost host;
        FillFixtureArea(host);
        const std::string register_before = host.ReadFile("AREA/REGISTER.DIR");
        InstallSignalHandlers([](int, uintptr_t) { _exit(99); });
        raise(SIGTERM);  // noted only: the run begins and ends at its first safe point
        const int code = host.Run({"-A", "C:\\AREA", "/G"});
        const std::string report = ReportOnDisk(host);
        const std::string end = "See adresses in the documentation.\r\n";
        const bool whole = report.find("  218       │") != std::string::npos &&
                           report.size() > end.size() &&
                           report.compare(report.size() - end.size(), end.size(), end) == 0;
        _exit(code == kRuntimeTerminated && whole &&
                      host.ReadFile("AREA/REGISTER.DIR") == register_before &&
                      !host.Exists("AREA/.REGISTER.NEW")
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
