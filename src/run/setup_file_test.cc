#include "run/setup_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "run/run_settings.h"
#include "run/stops.h"
#include "support/test_host.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kNotFound = "QUILLDEX.CFG was not found !";
const char* const kFaulty = "Error in setup file... Please correct";
const char* const kBadLifetime =
    "Incorrect setup-file (Lifetime for NEW files). Please correct file";

// Line places: 0 system name, 1 recipient, 2-4 output names, 5 label file, 6 message file,
// 7 news switch, 8 lifetime, then the three sections. The empty last line lets the reader
// take the line before it.
Lines BaseLines() {
  return {"Demo BBS", "Sysop",  "allfiles.asc", "allfiles.bin", "newfiles.txt", "NONE",
          "NONE",     "NO",     "30",           "Description:", "------",       "warez",
          "------",   "Call our BBS",           "------",       ""};
}

/// The first n lines of BaseLines.
Lines Take(size_t n) {
  Lines lines = BaseLines();
  lines.resize(n);
  return lines;
}

std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct Outcome {
  bool stopped = false;
  int exit_code = 0;
  std::string row1, row2;  // the screen's first rows afterwards
};

/// Reads the setup file, whatever the current directory holds, on a screen that held text
/// before.
Outcome ReadSetupOnUsedScreen(TestHost& host) {
  host.screen.WriteLine("left over from before");
  host.screen.WriteLine("left over from before");
  Outcome outcome;
  try {
    ReadSetupFile();
  } catch (const RunStop& stop) {
    outcome.stopped = true;
    outcome.exit_code = stop.exit_code;
  }
  for (std::string* row : {&outcome.row1, &outcome.row2}) {
    *row = host.screen.RowText(row == &outcome.row1 ? 1 : 2);
    row->erase(row->find_last_not_of(' ') + 1);
  }
  return outcome;
}

/// Writes the setup file and reads it.
Outcome ReadSetup(TestHost& host, const std::string& contents) {
  host.WriteFile("QUILLDEX.CFG", contents);
  return ReadSetupOnUsedScreen(host);
}

Outcome ReadSetup(TestHost& host, const Lines& lines) { return ReadSetup(host, Join(lines)); }

void ExpectSetupStop(const Outcome& outcome, const std::string& message,
                     const std::string& context) {
  EXPECT_TRUE(outcome.stopped) << context;
  EXPECT_EQ(outcome.exit_code, 0) << context;
  EXPECT_EQ(outcome.row1, message) << context;
  EXPECT_EQ(outcome.row2, "") << context;  // the screen was cleared first
}

TEST(SetupFile, ReadsEveryPlaceAroundCommentsAndEmptyLines) {
  TestHost host;
  const std::string contents =
      "# QUILLDEX setup\r\n"
      "\r\n"
      "        \r\n"  // a line of blanks is a system name
      "#recipient follows\r\n"
      "sysop of the year\r\n"
      "allfiles.asc\n"  // Unix line ends read as well
      "allfiles.bin\r\n"
      "\r\n"
      "newfiles.txt\r\n"
      "none\r\n"
      "  # not a comment: blanks come first\r\n"
      "no\r\n"
      "# lifetime\r\n"
      "\r\n"
      "  30\r\n"
      "description:\r\n"
      "# between entries\r\n"
      "\r\n"
      " desc is here, too long for a slot\r\n"
      "------\r\n"
      "------ no delete patterns\r\n"
      "call our bbs now\r\n"
      "\r\n"
      "-----\r\n"  // five minus signs are an entry
      "-------\r\n"
      "# the file goes on\r\n";
  Outcome outcome = ReadSetup(host, contents);
  ASSERT_FALSE(outcome.stopped) << outcome.row1;

  const RunSettings& s = Settings();
  EXPECT_EQ(s.SystemName, "        ");
  EXPECT_EQ(s.RecipientName, "SYSOP OF");
  EXPECT_EQ(s.GreatNameAsc, "ALLFILES.ASC");
  EXPECT_EQ(s.GreatNameBin, "ALLFILES.BIN");
  EXPECT_EQ(s.NewsFileName, "NEWFILES.TXT");
  EXPECT_FALSE(s.LabelsLoaded);
  EXPECT_TRUE(s.MessageFileOn);
  EXPECT_EQ(s.MessageFilePath, "  # NOT A COMMENT: BLANKS COME FIRST");
  EXPECT_FALSE(s.NewsOn);
  EXPECT_EQ(s.NewsLifetime, 30);
  EXPECT_EQ(s.DescriptionLinePatterns, (Lines{"DESCRIPTION:", " DESC IS HERE,"}));
  EXPECT_EQ(s.DeleteFilePatterns, Lines{});
  EXPECT_EQ(s.RemoveLinePatterns, (Lines{"CALL OUR B", "-----"}));
  EXPECT_EQ(s.GreatHeader, GreatHeaderKind::kNone);
  // The screen was cleared and nothing was written.
  EXPECT_EQ(outcome.row1, "");
}

TEST(SetupFile, NamesAreCutOrPaddedToEight) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {{"quilldex bbs", "QUILLDEX"}, {"abc", "ABC     "}, {"eight ch", "EIGHT CH"}};
  for (const Case& c : cases) {
    TestHost host;
    Lines lines = BaseLines();
    lines[0] = c.line;
    lines[1] = c.line;
    ASSERT_FALSE(ReadSetup(host, lines).stopped) << c.line;
    EXPECT_EQ(Settings().SystemName, c.name);
    EXPECT_EQ(Settings().RecipientName, c.name);
  }
}

TEST(SetupFile, MessageFileUnlessLineHoldsNone) {
  const std::string long_path = "C:\\" + std::string(90, 'M') + "\\MESSAGES.MSG";
  struct Case {
    std::string line;
    bool on;
    std::string path;
  } cases[] = {
      {"none", false, ""},
      {"C:\\NONEXIST\\MSGS.TXT", false, ""},
      {"c:\\bbs\\msgs.txt", true, "C:\\BBS\\MSGS.TXT"},
      {long_path, true, long_path},  // kept whole: a cut path names another file
  };
  for (const Case& c : cases) {
    TestHost host;
    Lines lines = BaseLines();
    lines[6] = c.line;
    ASSERT_FALSE(ReadSetup(host, lines).stopped) << c.line;
    EXPECT_EQ(Settings().MessageFileOn, c.on) << c.line;
    EXPECT_EQ(Settings().MessageFilePath, c.path) << c.line;
  }
}

TEST(SetupFile, LabelFileLoadsOnlyWhenNamedAndPresent) {
  // One record: path and label, padded to 128 bytes.
  std::string record = std::string("C:\\AREA\\FILE.ZIP") + '\0';
  record.resize(80, ' ');
  record += std::string("A label") + '\0';
  record.resize(128, ' ');
  struct Case {
    const char* line;
    bool loaded;
  } cases[] = {
      {"labels.sys", true},     {"c:\\labels.sys", true}, {"missing.sys", false},
      {"nonelbl.sys", false},   {"none", false},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.WriteFile("LABELS.SYS", record);
    host.WriteFile("NONELBL.SYS", record);
    Lines lines = BaseLines();
    lines[5] = c.line;
    Outcome outcome = ReadSetup(host, lines);
    ASSERT_FALSE(outcome.stopped) << c.line << ": " << outcome.row1;
    EXPECT_EQ(Settings().LabelsLoaded, c.loaded) << c.line;
  }
}

TEST(SetupFile, NewsOnlyForExactYesInBinMode) {
  struct Case {
    const char* line;
    ListMode mode;
    bool on;
  } cases[] = {
      {"yes", ListMode::kBin, true},   {"YES", ListMode::kBin, true},
      {"YES ", ListMode::kBin, false}, {"yes", ListMode::kAsc, false},
      {"no", ListMode::kBin, false},   {" YES", ListMode::kBin, false},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.MakeDir("AREA");
    Settings().AreaPath = "C:\\AREA";
    Settings().Mode = c.mode;
    Lines lines = BaseLines();
    lines[7] = c.line;
    Outcome outcome = ReadSetup(host, lines);
    ASSERT_FALSE(outcome.stopped) << c.line << ": " << outcome.row1;
    EXPECT_EQ(Settings().NewsOn, c.on) << "\"" << c.line << "\"";
  }
}

TEST(SetupFile, LifetimeIsAWholeSixteenBitNumber) {
  struct Case {
    const char* line;
    bool good;
    int days;
  } cases[] = {
      {"  30", true, 30},      {"-5", true, -5},         {"+7", true, 7},
      {"$1F", true, 31},       {"-$10", true, -16},      {"0", true, 0},
      {"32767", true, 32767},  {"-32768", true, -32768}, {"30 days", false, 0},
      {"30 ", false, 0},       {"   ", false, 0},        {"-", false, 0},
      {"$", false, 0},         {"$1G", false, 0},        {"1F", false, 0},
      {"40000", false, 0},     {"-32769", false, 0},     {"$8000", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    TestHost host;
    Lines lines = BaseLines();
    lines[8] = c.line;
    Outcome outcome = ReadSetup(host, lines);
    if (c.good) {
      ASSERT_FALSE(outcome.stopped) << c.line << ": " << outcome.row1;
      EXPECT_EQ(Settings().NewsLifetime, c.days) << c.line;
    } else {
      ExpectSetupStop(outcome, kBadLifetime, c.line);
    }
  }
}

TEST(SetupFile, EmptyLifetimeLineIsSkippedSoTheNextLineMustBeTheNumber) {
  TestHost host;
  Lines lines = BaseLines();
  lines[8] = "";  // the section's first line becomes the lifetime
  ExpectSetupStop(ReadSetup(host, lines), kBadLifetime, "empty line 9");
}

TEST(SetupFile, SectionsKeepTheirFirstEntriesOnly) {
  TestHost host;
  Lines lines = Take(9);
  for (int i = 1; i <= 12; ++i) lines.push_back("search " + std::to_string(i));
  lines.push_back("------");
  for (int i = 1; i <= 7; ++i) lines.push_back("delete" + std::to_string(i));
  lines.push_back("------");
  for (int i = 1; i <= 7; ++i) lines.push_back("remove" + std::to_string(i));
  // Nothing after the sixth line of the last section is read: no end line, no rules.
  lines.push_back("\x01\x02 garbage");

  Outcome outcome = ReadSetup(host, lines);
  ASSERT_FALSE(outcome.stopped) << outcome.row1;
  const RunSettings& s = Settings();
  EXPECT_EQ(s.DescriptionLinePatterns,
            (Lines{"SEARCH 1", "SEARCH 2", "SEARCH 3", "SEARCH 4", "SEARCH 5", "SEARCH 6",
                   "SEARCH 7", "SEARCH 8", "SEARCH 9", "SEARCH 10"}));
  EXPECT_EQ(s.DeleteFilePatterns, (Lines{"DELETE1", "DELETE2", "DELETE3", "DELETE4", "DELETE5"}));
  EXPECT_EQ(s.RemoveLinePatterns, (Lines{"REMOVE1", "REMOVE2", "REMOVE3", "REMOVE4", "REMOVE5"}));
}

TEST(SetupFile, FileMustGoOnAfterEveryLineTaken) {
  struct Case {
    const char* name;
    std::string contents;
    bool good;
  } cases[] = {
      {"last end line is the last line", Join(Take(15)), false},
      {"last end line without a line end", Join(Take(14)) + "------", false},
      {"one empty line after it", Join(BaseLines()), true},
      {"a comment after it", Join(Take(15)) + "# end", true},
      {"comments only after it", Join(Take(15)) + "# end\r\n\r\n#", true},
      {"ends inside the names", Join(Take(4)), false},
      {"ends inside a section", Join(Take(12)) + "\r\n# no end line", false},
      {"empty file", "", false},
      {"comments only", "# nothing\r\n\r\n# here\r\n", false},
  };
  for (const Case& c : cases) {
    TestHost host;
    Outcome outcome = ReadSetup(host, c.contents);
    if (c.good) {
      EXPECT_FALSE(outcome.stopped) << c.name << ": " << outcome.row1;
    } else {
      ExpectSetupStop(outcome, kFaulty, c.name);
    }
  }
}

TEST(SetupFile, MissingFileStops) {
  TestHost host;
  ExpectSetupStop(ReadSetupOnUsedScreen(host), kNotFound, "no QUILLDEX.CFG");
}

TEST(SetupFile, GreatHeaderOnlyWithGreatAndTheModesHeader) {
  struct Case {
    bool great;
    ListMode mode;
    const char* header_file;
    GreatHeaderKind header;
  } cases[] = {
      {false, ListMode::kAsc, "HEADER.ASC", GreatHeaderKind::kNone},
      {true, ListMode::kAsc, "HEADER.ASC", GreatHeaderKind::kAsc},
      {true, ListMode::kAsc, "HEADER.BIN", GreatHeaderKind::kNone},
      {true, ListMode::kBin, "HEADER.BIN", GreatHeaderKind::kBin},
      {true, ListMode::kBin, "HEADER.ASC", GreatHeaderKind::kNone},
      {true, ListMode::kAsc, nullptr, GreatHeaderKind::kNone},
  };
  for (const Case& c : cases) {
    TestHost host;
    if (c.header_file) host.WriteFile(c.header_file, "header\r\n");
    Settings().MakeGreat = c.great;
    Settings().Mode = c.mode;
    ASSERT_FALSE(ReadSetup(host, BaseLines()).stopped);
    EXPECT_EQ(Settings().GreatHeader, c.header)
        << c.great << " " << ListModeText(c.mode) << " " << (c.header_file ? c.header_file : "-");
  }
}

}  // namespace
