#include "outputs/result_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "run/run_settings.h"
#include "support/test_host.h"

namespace {

const char* const kTitleAndRule =
    "QUILLDEX ver 2.50 result file              Date: 15. marts 1995  Time: 14:30:00\r\n"
    "───────────────────────────────────────────────────────────────────────────────\r\n";

std::string ResultFile(const TestHost& host) {
  return Cp437ToUtf8(host.ReadFile(kResultFileName), false);
}

TEST(ResultFile, KnownRunByteForByte) {
  TestHost host;
  RunCounters& c = Counters();
  c.Found = 120;
  c.LinesRemoved = 7;
  c.Deleted = 3;
  c.Saved = 117;
  c.New = 12;
  c.NoDesc = 4;
  c.AreaBytes = 4096123;
  c.AreaFiles = 117;
  c.AreaDirs = 6;
  WriteResultFile();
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
  Counters().AreaDirs = 1;
  WriteResultFile();
  EXPECT_EQ(ResultFile(host),
            std::string(kTitleAndRule) +
                "Files found in area.:    0                    Total lines removed.......:    0\r\n"
                "Files deleted.......:    0                    That is in saved bytes....:  N/A\r\n"
                "                      ────\r\n"
                "Files saved.........:    0\n\r\n"
                "Number of new files.:    0                    Files without describtion.:    0\n\r\n"
                "Area contains 0 bytes in 0 files and 1 directorys.\n\r\n");

  // A number wider than its field pushes the rest of the line right.
  Counters().Found = 12345;
  Counters().NoDesc = 123456;
  WriteResultFile();
  std::string text = ResultFile(host);
  EXPECT_NE(text.find("Files found in area.: 12345                    Total lines removed"
                      ".......:    0\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Files without describtion.: 123456\n\r\n"), std::string::npos);
}

TEST(ResultFile, PostsToTheMessageFileOnlyWhenItIsOn) {
  TestHost host;
  host.MakeDir("MAIL");
  RunSettings& settings = Settings();
  settings.RecipientName = "SYSOP   ";
  settings.SystemName = "OURBBS  ";
  settings.MessageFilePath = "C:\\MAIL\\NETMAIL.MSG";
  Counters().AreaDirs = 1;

  WriteResultFile();
  EXPECT_FALSE(host.Exists("MAIL/NETMAIL.MSG"));

  settings.MessageFileOn = true;
  WriteResultFile();
  std::string result = host.ReadFile(kResultFileName);
  std::string posting = "SP SYSOP    < OURBBS  \r\nQUILLDEX result file\r\n\r\n" + result + "/EX\r\n";
  EXPECT_EQ(host.ReadFile("MAIL/NETMAIL.MSG"), posting);

  WriteResultFile();  // a second run appends
  EXPECT_EQ(host.ReadFile("MAIL/NETMAIL.MSG"), posting + posting);
}

TEST(ResultFile, UncreatableFileGivesAConsoleLineAndNoPosting) {
  TestHost host;
  host.WriteFile(kResultFileName, "old");
  chmod(host.HostPath(kResultFileName).c_str(), 0444);
  Settings().MessageFileOn = true;
  Settings().MessageFilePath = "C:\\NETMAIL.MSG";
  WriteResultFile();
  EXPECT_NE(host.screen.Dump().find("Could not create QUILLDEX.RES !"), std::string::npos);
  EXPECT_EQ(host.ReadFile(kResultFileName), "old");
  EXPECT_FALSE(host.Exists("NETMAIL.MSG"));
}

}  // namespace
