/*
 * Checks the setup file reader by writing whole setup files to a test host, reading them and
 * comparing the settings, the steps set off and the stop, if one came. Most tests start from
 * BaseLines, change a line or two and go through ReadSetup, which returns an Outcome. The settings
 * stay in the host, so a test can look at what was filled in before a stop. Values that the
 * command line would supply, such as the mode, must be set in the host before the reading.
 */
#include "run/setup_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/stops.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

using Lines = std::vector<std::string>;

// The messages are spelled out again here, so a changed wording in the reader makes these tests
// fail.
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
  // Take(9) ends with the lifetime and Take(15) with the last "------", without the empty line
  // that lets the reader accept it.
  lines.resize(n);
  return lines;
}

std::string Join(const Lines& lines) {
  std::string text;
  // Each line gets its line end, so an empty last entry becomes a lone CR LF and the file still
  // goes on after the line before it.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

/// Notes the steps that the reading sets off; the label step can be made to fail.
struct NotedSteps : SetupSteps {
  void LoadLabelFile(const std::string& path) override {
    // Noted before the stop, so the list shows that the step was reached even when it fails.
    label_files.push_back(path);
    if (labels_fail) FatalError(FatalCode::kLabelFile);
  }
  void PrepareNewsFile(const RunSettings& settings) override {
    ++news_prepared;
    // Copied at the moment of the call, which shows whether the lifetime had been read by then.
    news_lifetime = settings.news_lifetime;
  }
  bool labels_fail = false;
  Lines label_files;
  int news_prepared = 0;
  int news_lifetime = 0;  // as the settings held it when the news was prepared
};

// What one reading left behind: `stop` is empty when the reading came to its end, and the steps
// hold their notes either way.
struct Outcome {
  std::optional<RunStop> stop;
  NotedSteps steps;
};

/// Reads the setup file, whatever the current directory holds, into the host's settings.
Outcome ReadSetupNow(TestHost& host, bool labels_fail = false) {
  Outcome outcome;
  outcome.steps.labels_fail = labels_fail;
  // The steps inside the outcome are the ones passed in, so their notes survive a stop and go back
  // to the test with it.
  outcome.stop = StopOf([&] { ReadSetupFile(*host.disk, outcome.steps, &host.settings); });
  return outcome;
}

/// Writes the setup file and reads it.
Outcome ReadSetup(TestHost& host, const std::string& contents) {
  host.WriteFile("QUILLDEX.CFG", contents);
  return ReadSetupNow(host);
}

Outcome ReadSetup(TestHost& host, const Lines& lines) { return ReadSetup(host, Join(lines)); }

// Gives an empty text when there was no stop, so it can be put into a failure message without a
// check.
std::string StopText(const Outcome& outcome) { return outcome.stop ? outcome.stop->text : ""; }

void ExpectSetupStop(const Outcome& outcome, const std::string& message,
                     const std::string& context) {
  // ASSERT_TRUE leaves only this helper, not the calling test; it keeps the lines below from
  // reading an absent stop.
  ASSERT_TRUE(outcome.stop) << context;
  EXPECT_EQ(outcome.stop->kind, StopKind::kSetup) << context;
  EXPECT_EQ(ExitCode(*outcome.stop), kSetupStopExitCode) << context;
  EXPECT_EQ(outcome.stop->text, message) << context;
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
  ASSERT_FALSE(outcome.stop) << StopText(outcome);

  const RunSettings& s = host.settings;
  // Only lines of length zero are skipped, so eight blanks count as a line and fill the name.
  EXPECT_EQ(s.system_name, "        ");
  EXPECT_EQ(s.recipient_name, "SYSOP OF");
  EXPECT_EQ(s.great_name_asc, "ALLFILES.ASC");
  EXPECT_EQ(s.great_name_bin, "ALLFILES.BIN");
  EXPECT_EQ(s.news_file_name, "NEWFILES.TXT");
  EXPECT_FALSE(s.labels_loaded);
  EXPECT_TRUE(s.message_file_on);
  // The comment test looks at the first character alone, and here that is a blank; the blanks are
  // kept in the path too.
  EXPECT_EQ(s.message_file_path, "  # NOT A COMMENT: BLANKS COME FIRST");
  EXPECT_FALSE(s.news_on);
  EXPECT_EQ(s.news_lifetime, 30);
  // The second entry is cut after 14 characters, its leading blank included.
  EXPECT_EQ(s.description_line_patterns, (Lines{"DESCRIPTION:", " DESC IS HERE,"}));
  // Only the first six characters decide an end line, so the words after the minus signs do not
  // matter and the section is empty.
  EXPECT_EQ(s.delete_file_patterns, Lines{});
  // "CALL OUR BBS NOW" is cut to 10 characters. Five minus signs are too few to end the section,
  // and the seven on the next line do end it.
  EXPECT_EQ(s.remove_line_patterns, (Lines{"CALL OUR B", "-----"}));
  EXPECT_EQ(s.great_header, GreatHeaderKind::kNone);
  EXPECT_TRUE(outcome.steps.label_files.empty());
  EXPECT_EQ(outcome.steps.news_prepared, 0);
}

TEST(SetupFile, NamesAreCutOrPaddedToEight) {
  struct Case {
    const char* line;
    // The result is exactly eight characters: "quilldex bbs" loses its tail, "abc" gains five
    // blanks and "eight ch" fits as it is.
    const char* name;
  } cases[] = {{"quilldex bbs", "QUILLDEX"}, {"abc", "ABC     "}, {"eight ch", "EIGHT CH"}};
  for (const Case& c : cases) {
    TestHost host;
    Lines lines = BaseLines();
    lines[0] = c.line;
    lines[1] = c.line;
    ASSERT_FALSE(ReadSetup(host, lines).stop) << c.line;
    EXPECT_EQ(host.settings.system_name, c.name);
    EXPECT_EQ(host.settings.recipient_name, c.name);
  }
}

TEST(SetupFile, MessageFileUnlessLineHoldsNone) {
  // The path has 106 characters and is already in upper case, so it must come back unchanged.
  const std::string long_path = "C:\\" + std::string(90, 'M') + "\\MESSAGES.MSG";
  struct Case {
    // NONE is searched for anywhere in the upper-cased line, so a directory called NONEXIST turns
    // the message file off as well.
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
    ASSERT_FALSE(ReadSetup(host, lines).stop) << c.line;
    EXPECT_EQ(host.settings.message_file_on, c.on) << c.line;
    EXPECT_EQ(host.settings.message_file_path, c.path) << c.line;
  }
}

TEST(SetupFile, LabelFileLoadsOnlyWhenNamedAndPresent) {
  struct Case {
    const char* line;
    const char* loaded;  // the path the label step got; null for none
  } cases[] = {
      {"labels.sys", "LABELS.SYS"}, {"c:\\labels.sys", "C:\\LABELS.SYS"},
      {"missing.sys", nullptr},     {"nonelbl.sys", nullptr},
      {"none", nullptr},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.WriteFile("LABELS.SYS", std::string(128, 'x'));
    // This file exists, yet its name holds NONE, so the name test alone keeps it from being
    // loaded.
    host.WriteFile("NONELBL.SYS", std::string(128, 'x'));
    Lines lines = BaseLines();
    lines[5] = c.line;
    Outcome outcome = ReadSetup(host, lines);
    // A label file that is named but missing does not stop the run; the reading goes on without
    // labels.
    ASSERT_FALSE(outcome.stop) << c.line << ": " << StopText(outcome);
    EXPECT_EQ(host.settings.labels_loaded, c.loaded != nullptr) << c.line;
    EXPECT_EQ(outcome.steps.label_files, c.loaded ? Lines{c.loaded} : Lines{}) << c.line;
  }
}

TEST(SetupFile, StepsComeAtTheirPlacesInTheReading) {
  // A label file that cannot be loaded stops the run before line 9, faulty here, is read.
  TestHost host;
  host.WriteFile("LABELS.SYS", std::string(128, 'x'));
  Lines lines = BaseLines();
  lines[5] = "labels.sys";
  lines[6] = "c:\\msgs.txt";
  lines[8] = "not a number";
  host.WriteFile("QUILLDEX.CFG", Join(lines));
  Outcome outcome = ReadSetupNow(host, /*labels_fail=*/true);
  ASSERT_TRUE(outcome.stop);
  // The label step's own exit code; a setup stop here would mean that the faulty lifetime had been
  // reached first.
  EXPECT_EQ(ExitCode(*outcome.stop), 6);
  EXPECT_FALSE(host.settings.labels_loaded);
  EXPECT_FALSE(host.settings.message_file_on);  // line 7 was never reached

  // The news file is prepared only once the whole file has been read, with its settings.
  for (bool whole : {false, true}) {
    TestHost other;
    // The news switch counts only in this mode, so without it the news step would not run in
    // either pass.
    other.settings.mode = ListMode::kBin;
    lines = BaseLines();
    lines[7] = "YES";
    lines[8] = "12";
    if (!whole) lines.resize(13);  // the file ends inside a section
    outcome = ReadSetup(other, lines);
    EXPECT_EQ(outcome.stop.has_value(), !whole) << StopText(outcome);
    EXPECT_EQ(outcome.steps.news_prepared, whole ? 1 : 0);
  }
  // The outcome is that of the last pass, the whole file.
  EXPECT_EQ(outcome.steps.news_lifetime, 12);
}

// The line is compared whole after upper-casing: "yes" matches, but a blank before or after it
// does not. A line that does not match leaves the news off and is no error.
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
    host.settings.mode = c.mode;
    Lines lines = BaseLines();
    lines[7] = c.line;
    Outcome outcome = ReadSetup(host, lines);
    ASSERT_FALSE(outcome.stop) << c.line << ": " << StopText(outcome);
    EXPECT_EQ(host.settings.news_on, c.on) << "\"" << c.line << "\"";
    EXPECT_EQ(outcome.steps.news_prepared, c.on ? 1 : 0) << c.line;
  }
}

// "$1F" is 1 * 16 + 15 = 31, and "$8000" is 32768, one past the top, while -32768 still fits. "1F"
// fails because F is no decimal digit, and "30 " because nothing may follow the digits. The run of
// twenty nines is held just past the limit while it is read, so it is refused and does not
// overflow.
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
      ASSERT_FALSE(outcome.stop) << c.line << ": " << StopText(outcome);
      EXPECT_EQ(host.settings.news_lifetime, c.days) << c.line;
    } else {
      ExpectSetupStop(outcome, kBadLifetime, c.line);
    }
  }
}

TEST(SetupFile, EmptyLifetimeLineIsSkippedSoTheNextLineMustBeTheNumber) {
  TestHost host;
  Lines lines = BaseLines();
  // The reader then takes "Description:" for the number, and its D is not a decimal digit.
  lines[8] = "";  // the section's first line becomes the lifetime
  ExpectSetupStop(ReadSetup(host, lines), kBadLifetime, "empty line 9");
}

TEST(SetupFile, SectionsKeepTheirFirstEntriesOnly) {
  TestHost host;
  Lines lines = Take(9);
  // The reader keeps ten of these and reads the other two without storing them, until it meets the
  // end line.
  for (int i = 1; i <= 12; ++i) lines.push_back("search " + std::to_string(i));
  lines.push_back("------");
  for (int i = 1; i <= 7; ++i) lines.push_back("delete" + std::to_string(i));
  lines.push_back("------");
  // This section ends without an end line. The sixth line is fetched before the count of five is
  // checked, and then ends the loop; the seventh is left unread, which also meets the rule that
  // the file goes on.
  for (int i = 1; i <= 7; ++i) lines.push_back("remove" + std::to_string(i));
  // Nothing after the sixth line of the last section is read: no end line, no rules.
  lines.push_back("\x01\x02 garbage");

  Outcome outcome = ReadSetup(host, lines);
  ASSERT_FALSE(outcome.stop) << StopText(outcome);
  const RunSettings& s = host.settings;
  // The entries are shorter than their slots, so only the limits on their number show here.
  EXPECT_EQ(s.description_line_patterns,
            (Lines{"SEARCH 1", "SEARCH 2", "SEARCH 3", "SEARCH 4", "SEARCH 5", "SEARCH 6",
                   "SEARCH 7", "SEARCH 8", "SEARCH 9", "SEARCH 10"}));
  EXPECT_EQ(s.delete_file_patterns, (Lines{"DELETE1", "DELETE2", "DELETE3", "DELETE4", "DELETE5"}));
  EXPECT_EQ(s.remove_line_patterns, (Lines{"REMOVE1", "REMOVE2", "REMOVE3", "REMOVE4", "REMOVE5"}));
}

// The reader asks for the end of the file straight after taking a line, before it skips anything.
// An empty line or a comment behind the last "------" is therefore enough. When the file ends
// inside a section, the search for the next entry runs through the comments to the end and stops
// there.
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
      EXPECT_FALSE(outcome.stop) << c.name << ": " << StopText(outcome);
    } else {
      ExpectSetupStop(outcome, kFaulty, c.name);
    }
  }
}

TEST(SetupFile, MissingFileStops) {
  TestHost host;
  // ReadSetupNow is called directly, because ReadSetup would write the file first.
  ExpectSetupStop(ReadSetupNow(host), kNotFound, "no QUILLDEX.CFG");
}

// The switch and a header file of the same mode are both needed. A header of the other mode is
// passed over, and a missing one leaves kNone without a stop.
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
    // The reader takes these two as already set, so they must be in place before ReadSetup.
    host.settings.make_great = c.great;
    host.settings.mode = c.mode;
    ASSERT_FALSE(ReadSetup(host, BaseLines()).stop);
    EXPECT_EQ(host.settings.great_header, c.header)
        << c.great << " " << ListModeText(c.mode) << " " << (c.header_file ? c.header_file : "-");
  }
}

}  // namespace
