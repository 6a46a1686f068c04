/*
 * Runs WriteResultFile on a test host and compares what lands on its disk and screen. Each test
 * sets counters and settings on the host, calls Write, which builds a new run context from them,
 * and reads the files back. The host keeps its files between calls, which the repeated runs below
 * depend on.
 */
#include "outputs/result_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "dos/cp437.h"
#include "core/run_context.h"
#include "support/test_host.h"

namespace {

// The first two lines are the same in each full comparison. The date and time are literal, so the
// comparison needs the test host's clock to stand at that moment.
const char* const kTitleAndRule =
    "QUILLDEX ver 2.50 result file              Date: 15. marts 1995  Time: 14:30:00\r\n"
    "───────────────────────────────────────────────────────────────────────────────\r\n";

// The context is made anew for each call, so counters and settings changed between two calls take
// effect in the second.
void Write(TestHost& host) {
  RunContext run = host.Context();
  WriteResultFile(run);
}

// Converting from CP437 lets the expected texts hold the rules as readable line characters, while
// CR and LF stay as they were written.
std::string ResultFile(const TestHost& host) {
  return Cp437ToUtf8(host.ReadFile(kResultFileName), false);
}

TEST(ResultFile, KnownRunByteForByte) {
  TestHost host;
  RunCounters& c = host.counters;
  c.found = 120;
  c.lines_removed = 7;
  c.deleted = 3;
  c.saved = 117;
  c.new_files = 12;
  c.no_desc = 4;
  c.area_bytes = 4096123;
  c.area_files = 117;
  c.area_dirs = 6;
  Write(host);
  EXPECT_EQ(ResultFile(host),
            std::string(kTitleAndRule) +
                "Files found in area.:  120                    Total lines removed.......:    7\r\n"
                "Files deleted.......:    3                    That is in saved bytes....:  N/A\r\n"
                "                      ────\r\n"
                "Files saved.........:  117\n\r\n"
                "Number of new files.:   12                    Files without describtion.:    4\n\r\n"
                "Area contains 4096123 bytes in 117 files and 6 directorys.\n\r\n");
}

TEST(ResultFile, EmptyAreaAndWideCounters) {
  TestHost host;
  host.counters.area_dirs = 1;
  Write(host);
  EXPECT_EQ(ResultFile(host),
            std::string(kTitleAndRule) +
                "Files found in area.:    0                    Total lines removed.......:    0\r\n"
                "Files deleted.......:    0                    That is in saved bytes....:  N/A\r\n"
                "                      ────\r\n"
                "Files saved.........:    0\n\r\n"
                "Number of new files.:    0                    Files without describtion.:    0\n\r\n"
                "Area contains 0 bytes in 0 files and 1 directorys.\n\r\n");

  // A number wider than its field pushes the rest of the line right.
  host.counters.found = 12345;
  // Six digits in a field of four: the number is written whole, not cut, and here nothing follows
  // it on the line.
  host.counters.no_desc = 123456;
  Write(host);
  std::string text = ResultFile(host);
  EXPECT_NE(text.find("Files found in area.: 12345                    Total lines removed"
                      ".......:    0\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Files without describtion.: 123456\n\r\n"), std::string::npos);
}

TEST(ResultFile, PostsToTheMessageFileOnlyWhenItIsOn) {
  TestHost host;
  host.MakeDir("MAIL");
  RunSettings& settings = host.settings;
  settings.recipient_name = "SYSOP   ";
  settings.system_name = "OURBBS  ";
  settings.message_file_path = "C:\\MAIL\\NETMAIL.MSG";
  host.counters.area_dirs = 1;

  // With the switch off, a complete set of names and a path must still leave no message file.
  Write(host);
  EXPECT_FALSE(host.Exists("MAIL/NETMAIL.MSG"));

  settings.message_file_on = true;
  Write(host);
  std::string result = host.ReadFile(kResultFileName);
  // The names keep their padding: SYSOP with its three spaces is followed by one more space before
  // the sign.
  std::string posting = "SP SYSOP    < OURBBS  \r\nQUILLDEX result file\r\n\r\n" + result + "/EX\r\n";
  EXPECT_EQ(host.ReadFile("MAIL/NETMAIL.MSG"), posting);

  Write(host);  // a second run appends
  EXPECT_EQ(host.ReadFile("MAIL/NETMAIL.MSG"), posting + posting);
}

TEST(ResultFile, UncreatableFileGivesAConsoleLineAndNoPosting) {
  TestHost host;
  host.WriteFile(kResultFileName, "old");
  // The old file is made read-only so that creating it again fails; its text must then survive.
  chmod(host.HostPath(kResultFileName).c_str(), 0444);
  host.settings.message_file_on = true;
  host.settings.message_file_path = "C:\\NETMAIL.MSG";
  Write(host);
  EXPECT_NE(host.screen.Dump().find("Could not create QUILLDEX.RES !"), std::string::npos);
  EXPECT_EQ(host.ReadFile(kResultFileName), "old");
  EXPECT_FALSE(host.Exists("NETMAIL.MSG"));
}

}  // namespace
