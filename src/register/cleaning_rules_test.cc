#include "register/cleaning_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "run/run_settings.h"
#include "run/stops.h"
#include "support/faulty_disk.h"
#include "support/test_host.h"

namespace {

constexpr const char* kPath = "C:\\AREA\\F.TXT";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class CleaningRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.MakeDir("AREA");
    RunSettings& s = Settings();
    s.DescriptionLinePatterns = {"TITLE:", "SUBJECT:"};
    s.DeleteFilePatterns = {"PIRATED"};
    s.RemoveLinePatterns = {"ADVERT", "CALL "};
  }

  /// Exit code of the stop the call made, or -1 when it returned.
  template <typename F>
  int StopCode(F call) {
    try {
      call();
    } catch (const RunStop& stop) {
      return stop.exit_code;
    }
    return -1;
  }

  TestHost host;
};

struct ScanCase {
  const char* label;
  std::string before;
  std::string after;        // the file once scanned
  int64_t lines_removed;    // LinesRemoved, starting from 5
  bool deleted;
  std::string description;
  bool first_line = false;  // /F
};

TEST_F(CleaningRulesTest, ScanTextFileCases) {
  const std::string ten = Lines({"line 01", "line 02", "line 03", "line 04", "line 05",
                                 "line 06", "line 07", "line 08", "line 09", "line 10"});
  const std::string long_line(300, 'x');
  const std::vector<ScanCase> cases = {
      {"empty line, then a removed line", Lines({"", "ADVERT here", "line a", "line b"}),
       Lines({"", "line a", "line b"}), 6, false, ""},
      {"only the 11th line removable", ten + Lines({"ADVERT late", "line 12"}),
       ten + Lines({"ADVERT late", "line 12"}), 5, false, ""},
      {"three removed among thirteen, a late one kept",
       Lines({"advert 1", "l2", "l3", "l4", "l5", "Call me", "l7", "l8", "l9", "l10", "l11",
              "ADVERT 3", "l13", "ADVERT after the tenth"}),
       Lines({"l2", "l3", "l4", "l5", "l7", "l8", "l9", "l10", "l11", "l13",
              "ADVERT after the tenth"}),
       8, false, ""},
      {"short lines stay while rewriting", Lines({"ab", "ADVERT", "", "x", "cd"}),
       Lines({"ab", "", "x", "cd"}), 6, false, ""},
      {"delete pattern after a removed line",
       Lines({"line 1", "ADVERT", "line 3", "line 4", "this is pirated stuff", "line 6"}), "",
       5, true, ""},
      {"delete pattern without a rewrite", Lines({"PIRATED", "ADVERT"}), Lines({"PIRATED", "ADVERT"}),
       5, true, ""},
      {"description after blanks, own case", Lines({"Hello there", "title:   My Great Tool"}),
       Lines({"Hello there", "title:   My Great Tool"}), 5, false, "My Great Tool"},
      {"pattern and blanks only, next line tried",
       Lines({"TITLE:    ", "Subject: the real one", "TITLE: later"}),
       Lines({"TITLE:    ", "Subject: the real one", "TITLE: later"}), 5, false,
       "the real one"},
      {"removed description line gives none", Lines({"ADVERT", "plain"}), Lines({"plain"}), 6,
       false, ""},
      {"/F passes over blank and one-character lines", Lines({"", "x", "Third line", "fourth"}),
       Lines({"", "x", "Third line", "fourth"}), 5, false, "Third line", true},
      {"/F takes a removed first line", Lines({"ADVERT first", "second"}), Lines({"second"}), 6,
       false, "ADVERT first", true},
      {"/F: a description line wins", Lines({"first", "TITLE: desc"}),
       Lines({"first", "TITLE: desc"}), 5, false, "desc", true},
      {"/F on an empty file", "", "", 5, false, "", true},
      {"/F with a short last line", "x", "x", 5, false, "x", true},
      {"Unix line ends", "keep 1\nADVERT\nkeep 2\n", "keep 1\nkeep 2\n", 6, false, ""},
      {"mixed line ends kept", "a1\r\nADVERT\nb2\rc3\n\rd4", "a1\r\nb2\rc3\n\rd4", 6, false, ""},
      {"long line kept whole", Lines({"ADVERT", long_line, "end"}), Lines({long_line, "end"}),
       6, false, ""},
      {"pattern beyond the 255th character", Lines({std::string(260, 'a') + "PIRATED"}),
       Lines({std::string(260, 'a') + "PIRATED"}), 5, false, ""},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    host.WriteFile("AREA/F.TXT", c.before);
    Settings().UseFirstLine = c.first_line;
    Counters().LinesRemoved = 5;
    std::string description;
    ScanTextFile(kPath, &description);
    EXPECT_EQ(DeleteFlag(), c.deleted);
    EXPECT_EQ(Counters().LinesRemoved, c.lines_removed);
    EXPECT_EQ(description, c.description);
    if (!c.deleted) {
      EXPECT_EQ(host.ReadFile("AREA/F.TXT"), c.after);
    }
    EXPECT_FALSE(host.Exists("tempfile.$$$"));
  }
}

TEST_F(CleaningRulesTest, CheckCountsEveryLineAndGivesNoDescription) {
  // Nine blank lines and a one-character line fill the ten; the advert after them stays.
  const std::string blanks = Lines({"", "", "", "", "", "", "", "", "", "x", "ADVERT"});
  host.WriteFile("AREA/F.TXT", blanks);
  Settings().UseFirstLine = true;
  CheckTextFileLines(kPath);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), blanks);

  host.WriteFile("AREA/DATA.ZIP", Lines({"TITLE: none", "ADVERT", "keep"}));
  CheckTextFileLines("C:\\AREA\\DATA.ZIP");
  EXPECT_EQ(host.ReadFile("AREA/DATA.ZIP"), Lines({"TITLE: none", "keep"}));
  EXPECT_EQ(Counters().LinesRemoved, 1);

  host.WriteFile("AREA/F.TXT", Lines({"ADVERT", "pirated"}));
  CheckTextFileLines(kPath);
  EXPECT_TRUE(DeleteFlag());
  EXPECT_EQ(Counters().LinesRemoved, 1);
}

TEST_F(CleaningRulesTest, FilesThatCannotBeRead) {
  std::string description;
  EXPECT_EQ(StopCode([&] { ScanTextFile("C:\\AREA\\NONE.TXT", &description); }), 7);

  // A fifo is never opened, so nothing waits for a writer.
  ASSERT_EQ(mkfifo(host.HostPath("AREA/PIPE.TXT").c_str(), 0644), 0);
  host.disk->ForgetDirectories();
  Settings().UseFirstLine = true;
  ScanTextFile("C:\\AREA\\PIPE.TXT", &description);
  CheckTextFileLines("C:\\AREA\\PIPE.TXT");
  EXPECT_EQ(description, "");
  EXPECT_FALSE(DeleteFlag());
}

TEST_F(CleaningRulesTest, ExistingTempFileLeavesTheFileUnchanged) {
  const std::string text = Lines({"ADVERT", "keep"});
  host.WriteFile("AREA/F.TXT", text);
  host.WriteFile("tempfile.$$$", "left over");
  std::string description;
  EXPECT_EQ(StopCode([&] { ScanTextFile(kPath, &description); }), 4);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), text);
  EXPECT_EQ(host.ReadFile("tempfile.$$$"), "left over");
}

TEST_F(CleaningRulesTest, NoFailureDuringARewriteLosesTheText) {
  const std::string before = Lines({"one", "ADVERT", "two", "three"});
  const std::string after = Lines({"one", "two", "three"});
  FaultyDisk faulty(host.disk.get());
  Dos().disk = &faulty;
  host.WriteFile("AREA/F.TXT", before);
  std::string description;
  ScanTextFile(kPath, &description);
  const int operations = faulty.operations;
  ASSERT_GE(operations, 4);
  for (int n = 1; n <= operations; ++n) {
    host.WriteFile("AREA/F.TXT", before);
    if (host.Exists("tempfile.$$$")) std::remove(host.HostPath("tempfile.$$$").c_str());
    host.disk->ForgetDirectories();
    faulty.fail_at = n;
    faulty.operations = 0;
    const int code = StopCode([&] { ScanTextFile(kPath, &description); });
    SCOPED_TRACE(faulty.failed);
    const std::string now = host.ReadFile("AREA/F.TXT");
    if (code == -1) {
      EXPECT_EQ(now, after);  // only the temporary file's erase can fail unnoticed
    } else {
      EXPECT_TRUE(code == 4 || code == 7);
      EXPECT_EQ(now, before);
      EXPECT_FALSE(host.Exists("tempfile.$$$"));
    }
  }
}

}  // namespace
