/*
 * Checks how program parameters turn into settings, a refusal or extensions. One group of tests
 * goes through ReadParameters, which runs ReadCommandLine on fresh settings and turns what comes
 * of it into plain text, so a case is just a parameter list beside an expected string. The
 * TakeExtensions tests call that function directly and check both what it returns and what it
 * leaves in the list for ReadCommandLine. The usage test instead starts a whole run on the test
 * host.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/stops.h"
#include "run/exit_handler.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

/// What a command line gave: the settings as a short text, or the stop's screen.
struct Outcome {
  bool stopped = false;
  // Stays -1 when the parameters were accepted.
  int exit_code = -1;
  std::string screen;    // the screen dump
  std::string settings;  // area path, mode and the options that are on, such as "C:\AREA BIN UG"
};

// The letters come in the fixed order UXCLFSGD, not as typed, and a repeated option shows once: /u
// /G /L /C /G gives "UCLG". Without an area path the text begins with the space, as in " ASC".
std::string SettingsText(const RunSettings& s) {
  std::string flags;
  if (s.user_inputs) flags += 'U';
  if (s.exclude_binary) flags += 'X';
  if (s.force_check) flags += 'C';
  if (s.dir_list_on_top) flags += 'L';
  if (s.use_first_line) flags += 'F';
  if (s.no_subdirs) flags += 'S';
  if (s.make_great) flags += 'G';
  if (s.archive_descriptions) flags += 'D';
  return s.area_path + " " + ListModeText(s.mode) + (flags.empty() ? "" : " " + flags);
}

// Reads the parameters on `disk`, or on the host's own disk when it is null. The screen is
// replaced first because one host serves many calls, and the dump must hold this call's text
// alone.
Outcome ReadParameters(TestHost& host, const std::vector<std::string>& parameters,
                       DiskInterface* disk = nullptr) {
  RunSettings settings;
  host.screen = Screen();
  Outcome outcome;
  std::optional<RunStop> stop =
      StopOf([&] { ReadCommandLine(parameters, disk ? *disk : *host.disk, &settings); });
  EXPECT_EQ(host.screen.Dump(), "");  // nothing is drawn while the parameters are read
  if (stop) {
    // A refusal is a message stop, shown as the run ends.
    EXPECT_EQ(stop->kind, StopKind::kMessage);
    outcome.stopped = true;
    outcome.exit_code = ExitCode(*stop);
    // The stop only carries its message up to here; drawing it now gives the dump that the cases
    // compare.
    ShowStop(*stop, host.screen, host.sound);
    outcome.screen = host.screen.Dump();
  }
  // After a stop this holds whatever was set before the refused parameter, so the case table
  // compares it for accepted lines only.
  outcome.settings = SettingsText(settings);
  return outcome;
}

// The newline belongs to the screen dump; the text given to MessageStop has none.
std::string DirectoryMessage(const std::string& path) {
  return "\"" + path + "\" is not a legale directory\n";
}
std::string OptionMessage(const std::string& word) {
  return "\"" + word + "\" is not a legale option - program stoped\n";
}
std::string ModeMessage(const std::string& word) {
  return "\"" + word + "\" is not a legale option in list mode A - program stoped\n";
}
const char kConflict[] = "/F and /U options can not be used at the same time\n";

// An empty `message` marks a case as accepted; then `settings` is compared, otherwise `message`
// is.
struct Case {
  std::vector<std::string> parameters;
  std::string settings;  // expected when accepted
  std::string message;   // expected screen when refused
};

TEST(CommandLine, ParametersGiveSettingsOrTheirMessage) {
  TestHost host;
  host.MakeDir("AREA");
  host.MakeDir("OTHER");
  // The name holds a "-" so that the cases can show a dash inside a path is not an option marker.
  // NEW-FILES, with an S, is deliberately not made.
  host.MakeDir("NEW-FILE");
  // Order matters in these cases: /X before -B is accepted, because the mode is still ASC, and
  // stays on, while -B before /X is refused. "\" is trimmed to nothing and becomes the current
  // drive, "C:". "-b/u" is split at its slash, so "-B" is tested as a path; "/u-b" has its only
  // slash in front, so the whole piece is. "//" gives the word "/" first, which is refused. In the
  // last case the literals are split because a hex escape would otherwise take in the b after it
  // as another digit.
  const Case cases[] = {
      {{}, " ASC", ""},
      {{"/G", "-B"}, " BIN G", ""},
      {{"C:\\AREA"}, "C:\\AREA ASC", ""},
      {{"c:\\area\\\\\\"}, "C:\\AREA ASC", ""},
      {{"-B", "c:\\area", "/u", "/G", "/L", "/C", "/G"}, "C:\\AREA BIN UCLG", ""},
      {{"-b", "-a", "/x", "/s", "/f"}, " ASC XFS", ""},
      {{"C:\\AREA/U/G"}, "C:\\AREA ASC UG", ""},
      {{"C:\\AREA\\/G"}, "C:\\AREA ASC G", ""},
      {{"/X/C/F", "-A-B", "C:\\AREA"}, "C:\\AREA BIN XCF", ""},
      {{"/S", "-B"}, " BIN S", ""},
      // /D in either list mode, alone, glued to a path or among other words.
      {{"-B", "/d"}, " BIN D", ""},
      {{"C:\\AREA/U/D", "-A"}, "C:\\AREA ASC UD", ""},
      {{"/D/G"}, " ASC GD", ""},
      {{"/DX"}, "", OptionMessage("/DX")},
      {{"\\"}, "C: ASC", ""},
      {{"C:\\AREA", "C:\\OTHER\\"}, "C:\\OTHER ASC", ""},
      {{"C:\\NEW-FILE"}, "C:\\NEW-FILE ASC", ""},
      {{"new-file/g"}, "NEW-FILE ASC G", ""},
      {{"-B", "/S"}, "", ModeMessage("/S")},
      {{"-B", "/X", "C:\\AREA"}, "", ModeMessage("/X")},
      {{"/U", "/F"}, "", kConflict},
      {{"/F/U"}, "", kConflict},
      {{"/"}, "", OptionMessage("/")},
      {{"//"}, "", OptionMessage("/")},
      {{"/UX"}, "", OptionMessage("/UX")},
      {{"/Q", "C:\\AREA"}, "", OptionMessage("/Q")},
      {{"-A", "C:\\AREA", "-"}, "", OptionMessage("-")},
      {{"C:\\NOPE\\\\", "C:\\AREA"}, "", DirectoryMessage("C:\\NOPE")},
      {{"C:\\AREA", "C:\\NOPE"}, "", DirectoryMessage("C:\\NOPE")},
      {{"C:\\NOPE/G"}, "", DirectoryMessage("C:\\NOPE")},
      {{"-b/u"}, "", DirectoryMessage("-B")},
      {{"NEW-FILES"}, "", DirectoryMessage("NEW-FILES")},
      {{"/u-b"}, "", DirectoryMessage("/U-B")},
      {{"c:\\\xC3\xA6" "ble"}, "", DirectoryMessage("C:\\\xC3\x86" "BLE")},
  };
  for (const Case& c : cases) {
    std::string label;
    // Brackets show where each parameter ends, which matters when one holds several options.
    for (const std::string& p : c.parameters) label += "[" + p + "]";
    SCOPED_TRACE(label);
    Outcome outcome = ReadParameters(host, c.parameters);
    if (c.message.empty()) {
      EXPECT_FALSE(outcome.stopped);
      EXPECT_EQ(outcome.settings, c.settings);
      EXPECT_EQ(outcome.screen, "");
    } else {
      EXPECT_TRUE(outcome.stopped);
      EXPECT_EQ(outcome.exit_code, kMessageStopExitCode);
      EXPECT_EQ(outcome.screen, c.message);
    }
  }
}

// Host directories are recognised before option parsing and stored in DOS form, so the
// upper-casing and splitting of ParseParameter never touch them.
TEST(CommandLine, HostDirectoryAsTypedIsTheAreaPath) {
  TestHost host;
  host.MakeDir("Area/Sub");
  Outcome outcome = ReadParameters(host, {"-B", host.HostPath("Area/Sub"), "/G"});
  EXPECT_FALSE(outcome.stopped) << outcome.screen;
  EXPECT_EQ(outcome.settings, "C:\\AREA\\SUB BIN G");
  // The drive's root itself is stored like "\" alone, without a "\" at its end.
  EXPECT_EQ(ReadParameters(host, {host.root + "/"}).settings, "C: ASC");
  EXPECT_EQ(ReadParameters(host, {host.root + "/Area/.."}).settings, "C: ASC");

  // Below the current directory, with or without a "/" at its end.
  EXPECT_EQ(ReadParameters(host, {"Area/Sub"}).settings, "C:\\AREA\\SUB ASC");
  EXPECT_EQ(ReadParameters(host, {"Area/Sub/", "/G"}).settings, "C:\\AREA\\SUB ASC G");

  // A host path typed in another case, or one that does not exist, names no host
  // directory: refused with the directory message, as typed, not as an option.
  for (const std::string& typed : {host.HostPath("AREA/SUB"), std::string("/srv/bbs/filez")}) {
    // Both paths begin with "/" and hold another, so HostAreaPath stops the run itself. That is
    // why the message shows the path as typed, not upper-cased, and /G is not reached.
    outcome = ReadParameters(host, {typed, "/G"});
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.screen, DirectoryMessage(typed));
  }
  // A relative path that names nothing is read by the ordinary rules.
  EXPECT_EQ(ReadParameters(host, {"NOWHERE/G"}).screen, DirectoryMessage("NOWHERE"));
}

/// A disk on which every parameter names a host directory, to show which parameters the
/// host-path rule leaves to the option rules.
class EveryHostPathExists : public FaultyDisk {
 public:
  using FaultyDisk::FaultyDisk;
  // Keeps the typed text behind a fixed prefix, so a result such as C:\HOST/srv proves that the
  // host-path rule took the parameter, and with its case unchanged.
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override {
    *dos_path = "C:\\HOST" + host_path;
    return true;
  }
};

// "/u/g" splits into the legal words /U and /G, so the disk is not asked. "/srv" splits into /S
// and "RV", which is no option, and "/UX" has an odd length, so both go to the disk. On the
// ordinary test disk, where no such directory exists, "/UX" is refused as an option instead.
TEST(CommandLine, OptionRunsAndSlashesStayOptions) {
  TestHost host;
  EveryHostPathExists disk(host.disk.get());
  EXPECT_EQ(ReadParameters(host, {"/u/g", "/X"}, &disk).settings, " ASC UXG");
  EXPECT_EQ(ReadParameters(host, {"/"}, &disk).screen, OptionMessage("/"));
  EXPECT_EQ(ReadParameters(host, {"///"}, &disk).screen, OptionMessage("/"));
  EXPECT_EQ(ReadParameters(host, {"/srv"}, &disk).settings, "C:\\HOST/srv ASC");
  EXPECT_EQ(ReadParameters(host, {"/UX"}, &disk).settings, "C:\\HOST/UX ASC");
}

TEST(CommandLine, UsageTextThenProgramEnd) {
  // Written out in full instead of taken from UsageLines, so that any change to that text fails
  // here.
  const std::string usage =
      "QUILLDEX version ver 2.50 (c) 2026 by The QUILLDEX developers\n"
      "\n"
      "Syntax: QUILLDEX [-A][-B] path [/X] [/U] [/S] [/G] [/F] [/L] [/D]\n"
      "\n"
      "-A   : Make ASC type list (Default)\n"
      "-B   : Make BIN type list\n"
      "\n"
      "/U   : Let user type missing describtion\n"
      "/G   : Make great REGISTER file\n"
      "/F   : Use first line from ascii file as describtion if its not found\n"
      "/C   : Force check of lines, even if subject exist (remove lines/files)\n"
      "/D   : Use FILE_ID.DIZ or DESC.SDI in archives as description if not found\n"
      "\n"
      "ONLY for BIN type list:\n"
      "/L   : Put list of directorys in top of \"/G\" list\n"
      "\n"
      "ONLY for ASC type list:\n"
      "/X   : Don NOT include EXE type files in registers\n"
      "/S   : Do NOT include sub-directory's\n"
      "Program end...\n";
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{}, std::vector<std::string>{"-B", "/G"}}) {
    TestHost host;
    // This line must be gone from the dump, which shows that the window is cleared before the
    // usage text.
    host.screen.WriteLine("earlier output");
    // No path: the run did not do its work, as for a refused option.
    EXPECT_EQ(host.Run(parameters), 8);
    EXPECT_EQ(host.screen.Dump(), usage);
    EXPECT_TRUE(host.List("").empty());  // neither setup file nor report touched
  }
}

}  // namespace

// The largest G value is 8589934591, which is 2^33 - 1: shifted by 30 bits it still fits in 63,
// while one more gives 2^63 and is refused. The row of nines passes the limit at its nineteenth
// digit. "1KB" fails because only one character may follow the digits, and "--archive-budgets=1"
// because "=" must come right after the name.
TEST(CommandLine, ArchiveBudgetIsTakenOutWithItsValue) {
  struct Case {
    const char* parameter;
    int64_t budget;  // -1: refused
  } cases[] = {
      {"--archive-budget=0", 0},
      {"--archive-budget=1500", 1500},
      {"--archive-budget=2k", 2048},
      {"--archive-budget=3M", 3 << 20},
      {"--archive-budget=5G", int64_t{5} << 30},
      {"--archive-budget=8589934591G", int64_t{8589934591} << 30},
      {"--archive-budget=8589934592G", -1},  // beyond 63 bits
      {"--archive-budget=99999999999999999999", -1},
      {"--archive-budget=", -1},
      {"--archive-budget", -1},
      {"--archive-budget=-1", -1},
      {"--archive-budget=1KB", -1},
      {"--archive-budget=K", -1},
      {"--archive-budget=1T", -1},
      {"--archive-budget= 1", -1},
      {"--archive-budgets=1", -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parameters = {"C:\\AREA", c.parameter, "/D"};
    const CommandExtensions found = TakeExtensions(&parameters);
    // Good or bad, the budget parameter leaves the list, and the others keep their order.
    EXPECT_EQ(parameters, (std::vector<std::string>{"C:\\AREA", "/D"})) << c.parameter;
    if (c.budget < 0) {
      EXPECT_EQ(found.refused, c.parameter);
      // A refused value leaves the default in place.
      EXPECT_EQ(found.archive_budget, kDefaultArchiveBudget) << c.parameter;
    } else {
      EXPECT_EQ(found.refused, "") << c.parameter;
      EXPECT_EQ(found.archive_budget, c.budget) << c.parameter;
    }
  }
  // Without it, the default; of several, the last good one, and the first bad one refused.
  std::vector<std::string> none = {"C:\\AREA"};
  EXPECT_EQ(TakeExtensions(&none).archive_budget, kDefaultArchiveBudget);
  std::vector<std::string> several = {"--archive-budget=1", "--archive-budget=x",
                                      "--archive-budget=2", "--archive-budget=y"};
  // The 2 replaces the 1, while "=x" is kept as the refused one because `refused` is filled only
  // when empty, so "=y" is dropped.
  const CommandExtensions found = TakeExtensions(&several);
  EXPECT_EQ(found.archive_budget, 2);
  EXPECT_EQ(found.refused, "--archive-budget=x");
}

namespace {

// A value given as the next parameter is skipped along with its option, so the "/G" after --html
// does not reach the option rules. --html-files is not mistaken for --html, since the name must be
// the whole parameter or be followed by "=".
TEST(CommandLine, ExtensionsWithAValueAreTakenOutWhole) {
  struct Case {
    std::vector<std::string> in;
    std::string html, files, error;
    std::vector<std::string> rest;
  } cases[] = {
      {{"-B", "--html", "/var/www", "C:\\AREA", "/G"}, "/var/www", "", "", {"-B", "C:\\AREA", "/G"}},
      {{"--html=/srv/site", "--html-files=https://x/f/", "C:\\AREA"},
       "/srv/site", "https://x/f/", "", {"C:\\AREA"}},
      {{"--html-files", "/files", "--html", "/a b", "--dry-run"}, "/a b", "/files", "", {}},
      // The value is the next parameter whatever it looks like; the last option given counts.
      {{"--html", "/G", "--html", "/site"}, "/site", "", "", {}},
      {{"C:\\AREA", "--html"}, "", "", "--html needs a value", {"C:\\AREA"}},
      {{"--html=", "C:\\AREA"}, "", "", "--html needs a value", {"C:\\AREA"}},
      {{"--htmlx", "--html-filesy"}, "", "", "", {}},
  };
  for (Case& c : cases) {
    std::vector<std::string> parameters = c.in;
    const CommandExtensions found = TakeExtensions(&parameters);
    EXPECT_EQ(found.html_dir, c.html) << c.in[0];
    EXPECT_EQ(found.html_files, c.files) << c.in[0];
    EXPECT_EQ(found.error, c.error) << c.in[0];
    EXPECT_EQ(parameters, c.rest) << c.in[0];
  }
}

// Mixes both ways of giving a value with plain switches. The number of days stays text here, "7".
TEST(CommandLine, QuarantineAndScanExtensions) {
  std::vector<std::string> parameters = {"--quarantine", "/var/q", "C:\\AREA", "--scan",
                                         "--quarantine-days=7", "--quarantine-expired",
                                         "--scan-socket", "/run/c.sock", "/G"};
  CommandExtensions found = TakeExtensions(&parameters);
  EXPECT_EQ(found.quarantine_dir, "/var/q");
  EXPECT_EQ(found.quarantine_days, "7");
  EXPECT_TRUE(found.quarantine_expired);
  EXPECT_TRUE(found.scan);
  EXPECT_EQ(found.scan_socket, "/run/c.sock");
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(parameters, (std::vector<std::string>{"C:\\AREA", "/G"}));
  // The earlier call left only the remaining parameters in the list, so each further check fills
  // it anew.
  parameters = {"C:\\AREA", "--quarantine"};
  found = TakeExtensions(&parameters);
  EXPECT_EQ(found.error, "--quarantine needs a value");
  // Switches are compared whole, so a longer name does not turn one on; it is refused as unknown,
  // and the first such name is reported.
  parameters = {"--scanx", "--quarantine-expiredx"};
  found = TakeExtensions(&parameters);
  EXPECT_EQ(found.refused, "--scanx");
  EXPECT_FALSE(found.scan);
}

// The names include a known one with a letter added and one in capitals, since long options are
// matched exactly and in lower case. The second unknown option is taken out too but not reported.
TEST(CommandLine, AnUnknownLongOptionIsRefusedByItsWholeName) {
  for (const char* unknown : {"--bogus", "--htmlx", "--dry-runs", "--ARCHIVE"}) {
    std::vector<std::string> parameters = {"C:\\AREA", unknown, "--also-unknown", "/G"};
    const CommandExtensions found = TakeExtensions(&parameters);
    EXPECT_EQ(found.refused, unknown);
    EXPECT_EQ(parameters, (std::vector<std::string>{"C:\\AREA", "/G"}));
  }
  // "-" and "--" alone stay the design's to read.
  std::vector<std::string> parameters = {"--", "-"};
  // "--" passes because a long option must have more than two characters.
  EXPECT_EQ(TakeExtensions(&parameters).refused, "");
  EXPECT_EQ(parameters, (std::vector<std::string>{"--", "-"}));
}

}  // namespace
