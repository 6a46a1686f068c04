/*
 * Runs BuildRegister and its helpers against directories made in a temporary host, then compares
 * the register's bytes, the files left and the run's counters with what is expected. A test lays
 * out files with fixed sizes and dates, may write an old register and a label file, and calls
 * Build or, to check the events told, BuildNotingEvents. Counters live in the host and add up over
 * the builds made on it, so tests that count a second run set them back first. Derived disks make
 * a chosen operation fail, stop the run or change the directory midway, to show what becomes of
 * the old register.
 */
#include "register/register_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "core/stops.h"
#include "dos/dos_date.h"
#include "register/description_sources.h"
#include "register/register_format.h"
#include "support/emulated.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

// Every line gets its CR LF, the last one too, so an empty string in the list stands for an empty
// line: {"a", ""} gives "a\r\n\r\n".
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

/// A file of the test area with its size and date.
void AddFile(TestHost& host, const std::string& relative, int64_t size, int year, int month,
             int day) {
  // The file is created empty and then stretched, so its content is NUL bytes. Tests that need
  // text to be read out of a file write it with WriteFile instead.
  host.WriteFile(relative, "");
  std::filesystem::resize_file(host.HostPath(relative), size);
  // The date is set last, because writing and resizing both give the file a new modification time.
  host.SetFileDate(relative, year, month, day);
}

// Lays out one label record of 128 bytes: the path from byte 0, the label from byte 80, NULs
// between and after. The replaced spans are as long as the new text, so the length holds only
// while the label has at most 48 bytes, and a path beyond 80 would be overwritten by the label.
std::string Record(const std::string& path, const std::string& label) {
  std::string record(128, '\0');
  record.replace(0, path.size(), path);
  record.replace(80, label.size(), label);
  return record;
}

// Writes the records through the host, reads them back through the disk and sets labels_loaded by
// hand, as the flag is a setting apart from the list. A test that wants a run without labels
// clears the flag and passes an empty list.
void LoadLabels(TestHost& host, LabelList* labels, const std::string& records) {
  host.WriteFile("YAPPLBL.SYS", records);
  LoadLabelFile(*host.disk, "YAPPLBL.SYS", labels);
  host.settings.labels_loaded = true;
}

/// Builds the register of a directory as the walk does, on the host's real disk or `disk`.
void Build(TestHost& host, const LabelList& labels, const std::string& directory, bool is_main,
           DiskInterface* disk = nullptr) {
  // The context is new for each call but refers to the host's counters, so four builds in a row
  // leave area_dirs at 4. The outcome is not returned; callers look at the files and counters.
  RunContext run = host.Context(disk);
  BuildRegister(run, labels, directory, is_main, /*directory_list=*/nullptr);
}

// The test framework makes a new fixture for each test, so no files, labels or counts pass from
// one to the next. Tests that loop over cases use plain TEST and make a host inside the loop for
// the same reason.
struct BuilderTest : ::testing::Test {
  TestHost host;
  LabelList labels;
};

}  // namespace

TEST(DescriptionCleaning, Cases) {
  // Control codes vanish without leaving a blank, so a tab between two words joins them, while
  // double blanks inside stay. Strings holding a NUL are given with their length, or they would
  // end at it. Blanks are trimmed before the cut: three blanks and 47 letters keep all 47 letters,
  // where cutting first would leave 44.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  two  words\there  ", "two  wordshere"},
      {std::string("\x01" "a\rb\x1F\x0C\x0E", 7), "a\rb"},
      {std::string("\0x", 2), "x"},
      {std::string(50, 'x'), std::string(47, 'x')},
      {"   " + std::string(47, 'y') + "   ", std::string(47, 'y')},
      {"   ", ""},
      {"\t", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanDescription(c.in), c.out) << c.in;
}

TEST(CutoffDates, OnTheFifteenthOfMarch) {
  // Whole months are taken off and the day stays. Five months before March 1995 is month 3 - 5 =
  // -2, which becomes month 10 of 1994; three months give month 0, which is December 1994; 98
  // months are eight years and two months, so January 1987.
  struct Case {
    int lifetime;
    CutoffDate cutoff;
  } cases[] = {
      {5, {1994, 10, 15}}, {3, {1994, 12, 15}}, {12, {1994, 3, 15}},
      {98, {1987, 1, 15}}, {0, {1995, 3, 15}},  {2, {1995, 1, 15}},
  };
  for (const Case& c : cases) {
    CutoffDate got = ComputeCutoffDate(1995, 3, 15, c.lifetime);
    EXPECT_EQ(got.year, c.cutoff.year) << c.lifetime;
    EXPECT_EQ(got.month, c.cutoff.month) << c.lifetime;
    EXPECT_EQ(got.day, c.cutoff.day) << c.lifetime;
  }
}

TEST_F(BuilderTest, BinRegistersByteForByte) {
  host.MakeDir("AREA/EMPTY");
  host.MakeDir("AREA/GAMES");
  host.MakeDir("AREA/UTILS");
  AddFile(host, "AREA/TOOLS.ZIP", 123, 1995, 3, 5);
  AddFile(host, "AREA/README.TXT", 48, 1994, 11, 23);
  AddFile(host, "AREA/BIG.ARJ", 12345678, 1995, 1, 1);
  AddFile(host, "AREA/GAMES/CHESS.ZIP", 7, 1995, 2, 28);
  AddFile(host, "AREA/UTILS/UNZIP.EXE", 9, 1995, 2, 28);
  // The box of the main directory is fixed text, so the box line in this old register must not
  // come through. Its file lines do count: both descriptions are carried over, the second without
  // its outer blanks.
  host.WriteFile("AREA/REGISTER.DIR",
                 Crlf({BinTopBorder(), FormatBoxLine("OLD NAME", "Not used for the main one"),
                       BinBottomBorder(), "",
                       "BIG.ARJ       12345678   1-01/95 Huge archive",
                       "TOOLS.ZIP         123   5-03/95   Disk tools for the operator  ", "",
                       "* 0 Byte(s) in 0 file(s)."}));
  host.WriteFile("AREA/GAMES/REGISTER.DIR",
                 Crlf({BinTopBorder(), FormatBoxLine("GAMES", "Board games"), BinBottomBorder(),
                       "", "CHESS.ZIP           7  28-02/95 Chess"}));
  // GAMES has a box description in its old register as well as a label, and the register wins.
  // UTILS has only the label, which is then used, and EMPTY has neither and gets a blank box.
  LoadLabels(host, &labels, Record("C:\\AREA\\UTILS", "Handy utilities") +
             Record("C:\\AREA\\GAMES", "Label not used"));
  host.settings.mode = ListMode::kBin;

  Build(host, labels, "C:\\AREA", true);
  Build(host, labels, "C:\\AREA\\EMPTY", false);
  Build(host, labels, "C:\\AREA\\GAMES", false);
  Build(host, labels, "C:\\AREA\\UTILS", false);

  // The frame is spelled out in raw bytes instead of calling BinTopBorder and BinBottomBorder, so
  // that a mistake in those functions shows here too. Each border is 1 + 14 + 1 + 62 + 1 = 79
  // characters wide.
  const std::string top =
      "\xC9" + std::string(14, '\xCD') + "\xCB" + std::string(62, '\xCD') + "\xBB";
  const std::string bottom =
      "\xC8" + std::string(14, '\xCD') + "\xCA" + std::string(62, '\xCD') + "\xBC";
  // Names must come already padded to 12 characters. The description is padded to 60, which makes
  // 2 + 12 + 3 + 60 + 2 = 79, the width of the borders. A description over 60 would make the
  // subtraction wrap round to a huge count.
  auto box = [](const std::string& name12, const std::string& description) {
    return "\xBA " + name12 + " \xBA " + description +
           std::string(60 - description.size(), ' ') + " \xBA";
  };
  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"),
            Crlf({top, box("Main Area   ", "This is the main directory for this area"), bottom,
                  "", "BIG.ARJ       12345678   1-01/95 Huge archive",
                  "README.TXT         48  23-11/94 ",
                  "TOOLS.ZIP         123   5-03/95 Disk tools for the operator", "",
                  "* 12345849 Byte(s) in 3 file(s)."}));
  EXPECT_EQ(host.ReadFile("AREA/EMPTY/REGISTER.DIR"),
            Crlf({top, box("EMPTY       ", ""), bottom, "", "", "* 0 Byte(s) in 0 file(s)."}));
  EXPECT_EQ(host.ReadFile("AREA/GAMES/REGISTER.DIR"),
            Crlf({top, box("GAMES       ", "Board games"), bottom, "",
                  "CHESS.ZIP           7  28-02/95 Chess", "", "* 7 Byte(s) in 1 file(s)."}));
  EXPECT_EQ(host.ReadFile("AREA/UTILS/REGISTER.DIR"),
            Crlf({top, box("UTILS       ", "Handy utilities"), bottom, "",
                  "UNZIP.EXE           9  28-02/95 ", "", "* 9 Byte(s) in 1 file(s)."}));
  // The area's totals cover all four directories: five files, with 12345849 bytes in the main one
  // plus 7 and 9 in the two others. Registers are not counted as files.
  EXPECT_EQ(host.counters.area_dirs, 4);
  EXPECT_EQ(host.counters.area_files, 5);
  EXPECT_EQ(host.counters.area_bytes, 12345865);
  EXPECT_EQ(host.List("AREA"),
            (std::vector<std::string>{"BIG.ARJ", "EMPTY", "GAMES", "README.TXT", "REGISTER.DIR",
                                      "TOOLS.ZIP", "UTILS"}));
}

// No mode is set, so this also shows that the host starts out in ASC mode.
TEST_F(BuilderTest, AscRegisterByteForByte) {
  host.MakeDir("AREA/SUB");
  AddFile(host, "AREA/TODAY.TXT", 5, 1995, 3, 15);
  AddFile(host, "AREA/SUB/A.ZIP", 1, 1980, 1, 1);
  // The lifetime text is read past the extra blank and written back with one.
  host.WriteFile("AREA/REGISTER.DIR",
                 Crlf({"REGISTER FOR > C:\\AREA", "* Lifetime (months):  06", "",
                       "TODAY.TXT           5  15-03/95 Written today"}));
  // The old register of SUB is in BIN form although the run writes ASC. The file's description is
  // still taken from it, the box description has no place in the new form, and with no lifetime
  // line the lifetime becomes 99, under which a file of 1980 stays.
  host.WriteFile("AREA/SUB/REGISTER.DIR",
                 Crlf({BinTopBorder(), FormatBoxLine("SUB", "Dropped in ASC"), BinBottomBorder(),
                       "", "A.ZIP               1   1-01/80 Oldest file"}));

  Build(host, labels, "C:\\AREA", true);
  Build(host, labels, "C:\\AREA\\SUB", false);

  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"),
            Crlf({"REGISTER FOR > C:\\AREA", "* Lifetime (months): 06", "",
                  "TODAY.TXT           5  15-03/95 Written today", "",
                  "* 5 Byte(s) in 1 file(s)."}));
  EXPECT_EQ(host.ReadFile("AREA/SUB/REGISTER.DIR"),
            Crlf({"REGISTER FOR > C:\\AREA\\SUB", "* Lifetime (months): 99", "",
                  "A.ZIP               1   1-01/80 Oldest file", "", "* 1 Byte(s) in 1 file(s)."}));
}

TEST(RegisterBuilder, ExpiredFilesAreErased) {
  struct Dated {
    const char* name;
    int year, month, day;
  };
  // With the host's clock at 15 March 1995, a lifetime of 3 months puts the cutoff at 15 December
  // 1994: a file of that day is kept and one of the 14th is erased. Lifetime 0 keeps today's files
  // and later ones, and -1 erases nothing.
  struct Table {
    ListMode mode;
    const char* lifetime;
    std::vector<Dated> kept, erased;
  } cases[] = {
      {ListMode::kAsc, "3", {{"CUTOFF.TXT", 1994, 12, 15}, {"NEW.ZIP", 1995, 3, 1}},
       {{"DAYBEFOR.TXT", 1994, 12, 14}, {"ANCIENT.ZIP", 1980, 1, 1}}},
      {ListMode::kAsc, "0", {{"TODAY.TXT", 1995, 3, 15}, {"FUTURE.TXT", 1996, 1, 1}},
       {{"YESTERDA.TXT", 1995, 3, 14}}},
      {ListMode::kAsc, "-1", {{"ANCIENT.ZIP", 1980, 1, 1}}, {}},
      // A BIN run never reads a lifetime.
      {ListMode::kBin, "0", {{"ANCIENT.ZIP", 1980, 1, 1}}, {}},
  };
  for (const Table& c : cases) {
    TestHost local;
    local.MakeDir("AREA");
    for (const std::vector<Dated>* files : {&c.kept, &c.erased}) {
      for (const Dated& f : *files) {
        AddFile(local, std::string("AREA/") + f.name, 1, f.year, f.month, f.day);
      }
    }
    // The register is written in ASC form for the BIN case as well. Its lifetime of 0 would erase
    // the file of 1980 if a BIN run took any notice of it.
    local.WriteFile("AREA/REGISTER.DIR",
                    Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine(c.lifetime), ""}));
    local.settings.mode = c.mode;
    Build(local, LabelList(), "C:\\AREA", true);
    std::string reg = local.ReadFile("AREA/REGISTER.DIR");
    for (const Dated& f : c.kept) {
      EXPECT_TRUE(local.Exists(std::string("AREA/") + f.name)) << c.lifetime << f.name;
      EXPECT_NE(reg.find(f.name), std::string::npos) << c.lifetime << f.name;
    }
    for (const Dated& f : c.erased) {
      EXPECT_FALSE(local.Exists(std::string("AREA/") + f.name)) << c.lifetime << f.name;
      EXPECT_EQ(reg.find(f.name), std::string::npos) << c.lifetime << f.name;
    }
    // Each case has its own host, so these counts belong to one build. An erased file counts as
    // deleted only, and saved covers just the files that are listed.
    EXPECT_EQ(local.counters.deleted, static_cast<int64_t>(c.erased.size())) << c.lifetime;
    EXPECT_EQ(local.counters.saved, static_cast<int64_t>(c.kept.size())) << c.lifetime;
  }
}

// KEEPS.TXT and EXPIRED.TXT have the same date, long before the cutoff of 15 March 1994, and
// differ only in the write permission. The other files each get their description, or the lack of
// one, in a different way.
TEST_F(BuilderTest, CountersOfAMixedDirectory) {
  host.MakeDir("AREA");
  AddFile(host, "AREA/OLD.TXT", 10, 1995, 1, 1);
  AddFile(host, "AREA/LABEL.ZIP", 20, 1995, 1, 1);
  AddFile(host, "AREA/NONE.ZIP", 30, 1995, 1, 1);
  AddFile(host, "AREA/BLANK.ARJ", 10000000, 1995, 1, 1);
  AddFile(host, "AREA/EXPIRED.TXT", 40, 1990, 1, 1);
  AddFile(host, "AREA/KEEPS.TXT", 50, 1990, 1, 1);
  chmod(host.HostPath("AREA/KEEPS.TXT").c_str(), 0444);  // too old, but read-only: it stays
  host.WriteFile("AREA/REGISTER.DIR",
                 Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("12"), "",
                       // Undescribed, yet longer than 32 characters: no description.
                       "BLANK.ARJ     10000000   1-01/95 ",
                       "OLD.TXT            10   1-01/95 Kept from last time",
                       "NONE.ZIP           30   1-01/95 " + std::string(10, ' ')}));
  // The label of NONE.ZIP is nothing but blanks, which clean to an empty text, so the file counts
  // as having no description although a label was found.
  LoadLabels(host, &labels, Record("C:\\AREA\\LABEL.ZIP", "From the label file") +
             Record("C:\\AREA\\BLANK.ARJ", "Big one") + Record("C:\\AREA\\NONE.ZIP", "   "));

  Build(host, labels, "C:\\AREA", true);

  const RunCounters& n = host.counters;
  EXPECT_EQ(n.found, 6);
  EXPECT_EQ(n.deleted, 1);
  EXPECT_EQ(n.saved, 5);
  // new_files counts files described in this run from somewhere other than the old register, not
  // files that are new in the directory. BLANK.ARJ was listed before, but without a description,
  // and counts together with LABEL.ZIP. KEEPS.TXT and NONE.ZIP go to no_desc, and OLD.TXT to
  // neither, which accounts for the five saved files.
  EXPECT_EQ(n.new_files, 2);
  EXPECT_EQ(n.no_desc, 2);
  // The directory's own counts are back at zero when the build ends, having been added to the
  // area's.
  EXPECT_EQ(n.dir_files, 0);
  EXPECT_EQ(n.dir_bytes, 0);
  EXPECT_EQ(n.area_files, 5);
  EXPECT_EQ(n.area_bytes, 10000110);
  EXPECT_EQ(n.area_dirs, 1);
  EXPECT_TRUE(host.Exists("AREA/KEEPS.TXT"));
  EXPECT_FALSE(host.Exists("AREA/EXPIRED.TXT"));
  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"),
            Crlf({"REGISTER FOR > C:\\AREA", "* Lifetime (months): 12", "",
                  "BLANK.ARJ     10000000   1-01/95 Big one",
                  "KEEPS.TXT          50   1-01/90 ",
                  "LABEL.ZIP          20   1-01/95 From the label file",
                  "NONE.ZIP           30   1-01/95 ",
                  "OLD.TXT            10   1-01/95 Kept from last time", "",
                  "* 10000110 Byte(s) in 5 file(s)."}));
}

TEST(RegisterBuilder, TwoRunsKeepEveryDescription) {
  for (ListMode mode : {ListMode::kAsc, ListMode::kBin}) {
    TestHost local;
    LabelList labels;
    local.settings.mode = mode;
    local.MakeDir("AREA/SUB");
    AddFile(local, "AREA/A.TXT", 1, 1995, 3, 1);
    AddFile(local, "AREA/B.ZIP", 2, 1995, 3, 1);
    // A size of eight digits makes the entry's columns one character wider, so its description
    // starts one place further right. The second run has to find it there or lose a character.
    AddFile(local, "AREA/BIG.ARJ", 10000000, 1995, 3, 1);
    AddFile(local, "AREA/SUB/C.TXT", 3, 1995, 3, 1);
    LoadLabels(local, &labels, Record("C:\\AREA\\A.TXT", "Text a") + Record("C:\\AREA\\B.ZIP", "Archive b") +
               Record("C:\\AREA\\BIG.ARJ", "Big archive") + Record("C:\\AREA\\SUB", "Sub one") +
               Record("C:\\AREA\\SUB\\C.TXT", "Text c"));
    Build(local, labels, "C:\\AREA", true);
    Build(local, labels, "C:\\AREA\\SUB", false);
    std::string main = local.ReadFile("AREA/REGISTER.DIR");
    std::string sub = local.ReadFile("AREA/SUB/REGISTER.DIR");
    EXPECT_EQ(local.counters.new_files, 4);

    // The second run has no labels: every description comes from the registers.
    local.settings.labels_loaded = false;
    local.counters = RunCounters();
    Build(local, LabelList(), "C:\\AREA", true);
    Build(local, LabelList(), "C:\\AREA\\SUB", false);
    EXPECT_EQ(local.ReadFile("AREA/REGISTER.DIR"), main);
    EXPECT_EQ(local.ReadFile("AREA/SUB/REGISTER.DIR"), sub);
    // Guards against two registers that match because both lack the text. The label of the
    // sub-directory itself appears only in a BIN box line, so in ASC mode the file's description
    // is looked for instead.
    EXPECT_NE(sub.find(mode == ListMode::kBin ? "Sub one" : "Text c"), std::string::npos);
    EXPECT_EQ(local.counters.new_files, 0);
    EXPECT_EQ(local.counters.no_desc, 0);
    EXPECT_EQ(local.counters.saved, 4);
  }
}

namespace {

// These are also the bytes that a finished build of MakeStopArea's directory gives, since the
// expired file is not in them. A test that needs the register to be written has to make the
// directory or the old register differ first.
const std::string kOldRegister = Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("12"), "",
                                       "A.TXT               1   1-03/95 Alpha",
                                       "B.TXT               1   1-03/95 Beta", "",
                                       "* 2 Byte(s) in 2 file(s)."});

// The lifetime of 12 months in the old register is what makes OLD.TXT expire. Files are handled in
// order of name, so A.TXT and B.TXT are done by the time the erase comes.
void MakeStopArea(TestHost& host) {
  host.MakeDir("AREA");
  AddFile(host, "AREA/A.TXT", 1, 1995, 3, 1);
  AddFile(host, "AREA/B.TXT", 1, 1995, 3, 1);
  AddFile(host, "AREA/OLD.TXT", 1, 1990, 1, 1);  // expired: erased in the middle
  host.WriteFile("AREA/REGISTER.DIR", kOldRegister);
}

/// A disk on which another part stops the run in the middle of the directory.
struct StoppingDisk : FaultyDisk {
  using FaultyDisk::FaultyDisk;
  // The stop is raised before the call reaches the real disk, so the expired file is still there
  // afterwards. Other erases go through as usual.
  int Erase(const std::string& path) override {
    if (path.ends_with("OLD.TXT")) FatalError(FatalCode::kTextFile);
    return FaultyDisk::Erase(path);
  }
};

}  // namespace

TEST_F(BuilderTest, AStopInTheMiddleLeavesTheOldRegister) {
  MakeStopArea(host);
  StoppingDisk stopping(host.disk.get());
  // StopCode gives the exit code of the stop, 7 for kTextFile, or -1 when the code ran to its end
  // without one.
  EXPECT_EQ(StopCode([&] { Build(host, labels, "C:\\AREA", true, &stopping); }), 7);
  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"), kOldRegister);
  EXPECT_EQ(host.List("AREA"),
            (std::vector<std::string>{"A.TXT", "B.TXT", "OLD.TXT", "REGISTER.DIR"}));
}

TEST_F(BuilderTest, ARegisterThatComesOutAsItWasIsLeftAsItIs) {
  host.MakeDir("AREA");
  for (const char* name : {"AREA/A.TXT", "AREA/B.TXT", "AREA/C.TXT"}) {
    AddFile(host, name, 1, 1995, 3, 1);
  }
  Build(host, labels, "C:\\AREA", true);
  const std::string first = host.ReadFile("AREA/REGISTER.DIR");
  struct stat before, after;
  ASSERT_EQ(stat(host.HostPath("AREA/REGISTER.DIR").c_str(), &before), 0);
  Build(host, labels, "C:\\AREA", true);
  ASSERT_EQ(stat(host.HostPath("AREA/REGISTER.DIR").c_str(), &after), 0);
  // A rewritten register is a new file moved to the old name, so it would have another inode
  // number. Comparing the bytes alone could not tell a rewrite from a register that was left as it
  // was.
  EXPECT_EQ(after.st_ino, before.st_ino) << "not written anew";
  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"), first);

  // A register that differs anywhere is written whole, as a first build writes it: past a
  // matching start, at the end only, or shorter than the old one.
  const auto build_fresh = [&] {
    // With the old register gone there is nothing to compare with or take descriptions from, so
    // what comes out is the plain result of a first build.
    unlink(host.HostPath("AREA/REGISTER.DIR").c_str());
    Build(host, labels, "C:\\AREA", true);
    return host.ReadFile("AREA/REGISTER.DIR");
  };
  const std::string tail = "more\r\n";
  // The three old registers have one byte replaced in the middle, an extra line at the end, and
  // the last byte missing. Each of them matches the new bytes for a stretch, and stopping the
  // comparison too early would leave the wrong register in place.
  for (const std::string& old : {first.substr(0, first.size() / 2) + "x" +
                                     first.substr(first.size() / 2 + 1),
                                 first + tail, first.substr(0, first.size() - 1)}) {
    host.WriteFile("AREA/REGISTER.DIR", old);
    Build(host, labels, "C:\\AREA", true);
    const std::string rebuilt = host.ReadFile("AREA/REGISTER.DIR");
    host.WriteFile("AREA/REGISTER.DIR", old);
    EXPECT_EQ(rebuilt, build_fresh());
    EXPECT_EQ(host.List("AREA"),
              (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "REGISTER.DIR"}));
  }
}

TEST(RegisterBuilderFaults, EveryFailedFileOperationKeepsARegister) {
  const std::string expected = Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("12"), "",
                                     "A.TXT               1   1-03/95 Alpha",
                                     "B.TXT               1   1-03/95 Beta", "",
                                     "* 2 Byte(s) in 2 file(s)."});
  // The old register still lists the expired file, so that the new one differs from it
  // only after the lines that match.
  const std::string old = Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("12"), "",
                                "A.TXT               1   1-03/95 Alpha",
                                "B.TXT               1   1-03/95 Beta",
                                "OLD.TXT             1   1-01/90 Old", "",
                                "* 3 Byte(s) in 3 file(s)."});
  // The first, undisturbed run only counts the disk operations. Each later run then fails one of
  // them, from the first to the last, so a new operation in the builder is covered without a
  // change here.
  int operations = 0;
  {
    TestHost host;
    MakeStopArea(host);
    // Replaces the register written by MakeStopArea, which equals the new one. With that in place
    // nothing would be written, and the failures of creating, writing and renaming would not be
    // tried.
    host.WriteFile("AREA/REGISTER.DIR", old);
    FaultyDisk counting(host.disk.get());
    Build(host, LabelList(), "C:\\AREA", true, &counting);
    operations = counting.operations;
    ASSERT_EQ(host.ReadFile("AREA/REGISTER.DIR"), expected);
  }
  // Without a sensible count the loop below would run few times or not at all, and the test would
  // pass without having shown anything.
  ASSERT_GT(operations, 3);
  for (int n = 1; n <= operations; ++n) {
    TestHost host;
    MakeStopArea(host);
    host.WriteFile("AREA/REGISTER.DIR", old);
    FaultyDisk faulty(host.disk.get());
    faulty.fail_at = n;
    int code = StopCode([&] { Build(host, LabelList(), "C:\\AREA", true, &faulty); });
    if (code == -1) {
      // Only a failed erase of the expired file lets the run go on.
      EXPECT_EQ(faulty.failed.rfind("erase", 0), 0u) << faulty.failed;
      // The expired file is left out of the register even when its erase failed, so the expected
      // text is the same as in the undisturbed run.
      EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"), expected) << faulty.failed;
    } else {
      // Any other failed operation has to stop the run with one of these two codes, the old
      // register whole and the work file cleared away.
      EXPECT_TRUE(code == 2 || code == 3) << faulty.failed << " gave " << code;
      EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"), old) << faulty.failed;
      EXPECT_FALSE(host.Exists("AREA/.REGISTER.NEW")) << faulty.failed;
    }
  }
}

namespace {

/// Notes every event as one line.
struct NotedEvents : RunEvents {
  void FileErased(const ErasedFile& file) override {
    // The cause decides which fields are of use: the lifetime and the packed date for an expired
    // file, the pattern for one deleted for its text. An expired file gives a line such as
    // "expired C:\AREA\SUB\EXPIRED.ZIP 12 months 1990-1", without the day.
    if (file.cause == EraseCause::kExpired) {
      const DosDateTime date = UnpackDosDateTime(file.date);
      lines.push_back("expired " + file.path + " " + std::to_string(file.lifetime_months) +
                      " months " + std::to_string(date.year) + "-" + std::to_string(date.month));
    } else {
      lines.push_back("deleted " + file.path + " by " + file.pattern);
    }
    EXPECT_FALSE(file.host_path.empty()) << file.path;  // asked before the file went
  }
  void FileCleaned(const std::string& path, int64_t count,
                   const std::vector<std::string>& patterns) override {
    std::string line = "cleaned " + path + " " + std::to_string(count);
    for (const std::string& pattern : patterns) line += " " + pattern;
    lines.push_back(line);
  }
  void NewFile(const std::string& own_name, const std::string& path,
               const std::string& entry_line, DescriptionSource source) override {
    // Indexed by the enumerator's value, so the words must stay in the order of DescriptionSource.
    // A value added there without a word here would read past the end of the table.
    static const char* const kSources[] = {"none", "text", "first", "label", "archive", "operator"};
    // The first 32 characters of an entry are its name, size and date columns, so the rest is the
    // description. This holds for sizes below eight digits, and a line shorter than 32 would make
    // substr throw. A file without a description leaves a line ending in a blank.
    lines.push_back("new " + own_name + " " + path + " " + kSources[static_cast<int>(source)] +
                    " " + entry_line.substr(32));
  }
  void FileKept(const std::string& path) override { lines.push_back("kept " + path); }
  void FileLeftAlone(const std::string& path, LeftAloneReason reason) override {
    // Tied to the order of LeftAloneReason in the same way; each word carries its own blank before
    // the path.
    static const char* const kReasons[] = {"read-only ", "binary ", "link ", "changing "};
    lines.push_back(kReasons[static_cast<int>(reason)] + path);
  }
  void Warning(const RunWarning& warning) override {
    // A warning with its own reason is noted with that text, otherwise with the system's text for
    // its error number.
    lines.push_back("warning " + warning.text + ": " + warning.path + " " +
                    (warning.reason.empty() ? std::strerror(warning.error) : warning.reason) +
                    (warning.output_lost ? " (lost)" : ""));
  }
  void FileDropped(const std::string& path, int error) override {
    lines.push_back("dropped " + path + " " + std::strerror(error));
  }
  std::vector<std::string> lines;
};

/// Builds the register of a directory as Build does, and gives the events it told, a line each.
std::vector<std::string> BuildNotingEvents(TestHost& host, const LabelList& labels,
                                           const std::string& directory, bool is_main,
                                           RegisterSink* sink = nullptr) {
  NotedEvents events;
  // The context is put together by hand so that the events go to the noting object, while the
  // settings, counters and disk are still the host's. The values must follow the order of
  // RunContext's fields.
  RunContext run{host.settings, host.counters, *host.disk, host.screen, host.keyboard,
                 host.sound,    host.clock,    events};
  BuildRegister(run, labels, directory, is_main, /*directory_list=*/nullptr, sink);
  return events.lines;
}

}  // namespace

namespace {

/// A disk that calls `before` ahead of the create of a name ending in `name`, once.
struct CreateMeddlingDisk : FaultyDisk {
  using FaultyDisk::FaultyDisk;
  std::string name;
  std::function<void()> before;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
    // The action is taken out of `before` ahead of being called, so it runs once even if it leads
    // to another create of the same name. It runs before the real create, which therefore meets
    // the directory as the action left it.
    if (before && path.ends_with(name)) std::exchange(before, nullptr)();
    return FaultyDisk::Create(path, result);
  }
};

/// Makes the disk fail the aside's create as a failing disk does.
void FailTheAside(CreateMeddlingDisk& disk) {
  disk.name = ".REGISTER.NEW";
  // The count is read when the create is about to happen, not when the case is set up, so the
  // operation that fails is this create however many came before it. The lambda refers to the disk
  // it is stored in, so that disk must not be copied or moved.
  disk.before = [&disk] { disk.fail_at = disk.operations + 1; };
}

}  // namespace

TEST(RegisterBuilderLeftOut, WhatLiesInADirectoryLeavesItOutAndAFailingDiskStops) {
  struct Case {
    const char* label;
    std::function<void(TestHost&, CreateMeddlingDisk&)> set_up;
    int stop;                 // the exit code of a stop; 0 when the builder goes on
    // For the cases that end in a stop this value is only a filler and is not compared.
    RegisterOutcome outcome;  // when it goes on
    const char* event;        // the one event it tells of the directory
  };
  const std::vector<Case> cases = {
      {"read-only register",
       [](TestHost& h, CreateMeddlingDisk&) {
         // Moving a new file over a read-only one needs write permission on the directory only, so
         // the system itself would not object. The builder has to look at the register's mode to
         // leave it alone.
         chmod(h.HostPath("AREA/REGISTER.DIR").c_str(), 0444);
       },
       0, RegisterOutcome::kLeftOut, "warning Directory left out: its register could not be written: C:\\AREA\\REGISTER.DIR "
       "read-only (lost)"},
      {"work name held by a directory",
       [](TestHost& h, CreateMeddlingDisk&) { h.MakeDir("AREA/.REGISTER.NEW"); }, 0,
       RegisterOutcome::kLeftOut, "warning Directory left out: its register could not be written: "
       "C:\\AREA\\.REGISTER.NEW held by a directory (lost)"},
      {"directory removed before its register is written",
       [](TestHost& h, CreateMeddlingDisk& d) {
         d.name = ".REGISTER.NEW";
         // The directory vanishes just as the work file is about to be created, when its files
         // have already been gone through. The create then fails because of the missing directory,
         // which must count as gone and not as a fault of the disk.
         d.before = [&h] { std::filesystem::remove_all(h.HostPath("AREA/SUB")); };
       },
       0, RegisterOutcome::kGone, "dropped C:\\AREA\\SUB No such file or directory"},
      {"read-only file system",
       [](TestHost&, CreateMeddlingDisk& d) {
         FailTheAside(d);
         // Set after FailTheAside, which chooses the operation but not the error. The full disk
         // case keeps the error that FaultyDisk gives when none is set.
         d.fail_with = kIoWriteProtected;
       },
       2, RegisterOutcome::kWritten, nullptr},
      {"full disk", [](TestHost&, CreateMeddlingDisk& d) { FailTheAside(d); }, 2,
       RegisterOutcome::kWritten, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestHost host;
    MakeStopArea(host);
    AddFile(host, "AREA/C.TXT", 1, 1995, 3, 1);  // the register differs from the old one
    // The same directory one level down, for the case that removes it.
    host.MakeDir("AREA/SUB");
    for (const char* name : {"AREA/SUB/A.TXT", "AREA/SUB/B.TXT", "AREA/SUB/OLD.TXT"}) {
      AddFile(host, name, 1, 1995, 3, 1);
    }
    host.WriteFile("AREA/SUB/REGISTER.DIR", kOldRegister);
    // The case is recognised by the start of its label, so rewording that label would send the
    // build to the wrong directory.
    const bool sub = std::string(c.label).starts_with("directory removed");
    CreateMeddlingDisk disk(host.disk.get());
    c.set_up(host, disk);
    // The set-up changed the directory directly on the host, so whatever the disk remembers of
    // directories is dropped between the set-up and the build.
    host.disk->ForgetDirectories();
    NotedEvents events;
    RunContext run{host.settings, host.counters, disk,       host.screen, host.keyboard,
                   host.sound,    host.clock,    events};
    RegisterOutcome outcome = RegisterOutcome::kWritten;
    const int code = StopCode([&] {
      outcome = BuildRegister(run, LabelList(), sub ? "C:\\AREA\\SUB" : "C:\\AREA", !sub,
                              nullptr);
    });
    if (c.stop != 0) {
      EXPECT_EQ(code, c.stop) << disk.failed;
    } else {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(outcome, c.outcome);
      ASSERT_FALSE(events.lines.empty());
      // Events about single files, such as the erased OLD.TXT, may come first; the one about the
      // directory is the last to be told. The check for an empty list has to precede this, as
      // back() needs an element.
      EXPECT_EQ(events.lines.back(), c.event);
      // A directory that was left out or went is not added to the area's count.
      EXPECT_EQ(host.counters.area_dirs, 0);
    }
    // The old register stays as it was, and no work file is left.
    if (!sub) {
      EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"), kOldRegister);
      // In one case the name is held by a directory that the test made itself and that rightly
      // stays. Only a plain file under this name would be a leftover of the builder.
      EXPECT_FALSE(host.Exists("AREA/.REGISTER.NEW") &&
                   !std::filesystem::is_directory(host.HostPath("AREA/.REGISTER.NEW")));
    }
  }
}

TEST_F(BuilderTest, EventsTellWhatHappenedToEachFile) {
  host.MakeDir("AREA/SUB");
  AddFile(host, "AREA/SUB/EXPIRED.ZIP", 1, 1990, 1, 1);
  AddFile(host, "AREA/SUB/KEPT.ZIP", 1, 1995, 3, 1);
  AddFile(host, "AREA/SUB/LABEL.ZIP", 1, 1995, 3, 1);
  AddFile(host, "AREA/SUB/NONE.ZIP", 1, 1995, 3, 1);
  AddFile(host, "AREA/SUB/STUCK.ZIP", 1, 1990, 1, 1);
  chmod(host.HostPath("AREA/SUB/STUCK.ZIP").c_str(), 0444);
  host.WriteFile("AREA/SUB/ADS.TXT",
                 Crlf({"ADVERT one", "CALL us", "Title: Cleaned text", "ADVERT two"}));
  // This text matches a pattern for removing lines as well as one for deleting the file. The
  // deletion wins: a single event tells of it and no cleaning is noted before.
  host.WriteFile("AREA/SUB/BAD.TXT", Crlf({"ADVERT", "pirated"}));
  host.WriteFile("AREA/SUB/FIRST.TXT", Crlf({"The first line", "More"}));
  host.WriteFile("AREA/SUB/OLD.TXT", Crlf({"ADVERT", "kept as it is"}));
  host.SetFileDate("AREA/SUB/ADS.TXT", 1995, 3, 1);
  host.SetFileDate("AREA/SUB/BAD.TXT", 1995, 3, 1);
  host.SetFileDate("AREA/SUB/FIRST.TXT", 1995, 3, 1);
  host.SetFileDate("AREA/SUB/OLD.TXT", 1995, 3, 1);
  host.WriteFile("AREA/SUB/REGISTER.DIR",
                 Crlf({"REGISTER FOR > C:\\AREA\\SUB", AscLifetimeLine("12"), "",
                       "KEPT.ZIP            1   1-03/95 From last time",
                       "OLD.TXT             1   1-03/95 Old text"}));
  LoadLabels(host, &labels, Record("C:\\AREA\\SUB\\LABEL.ZIP", "From the label"));
  // The patterns are in capitals while the files have "Title:" and "pirated", so these matches
  // also show that case makes no difference.
  host.settings.description_line_patterns = {"TITLE:"};
  host.settings.delete_file_patterns = {"PIRATED"};
  host.settings.remove_line_patterns = {"CALL", "ADVERT"};
  // The first line is a last resort. ADS.TXT has a title line and is described from that, while
  // FIRST.TXT has none and gets its first line.
  host.settings.use_first_line = true;
  // Events come in order of file name. The cleaning event names each pattern once although ADVERT
  // took two of the three lines. STUCK.ZIP is expired but read-only, so it is first told as left
  // alone and then listed like any other file.
  EXPECT_EQ(BuildNotingEvents(host, labels, "C:\\AREA\\SUB", /*is_main=*/false),
            (std::vector<std::string>{
                "cleaned C:\\AREA\\SUB\\ADS.TXT 3 ADVERT CALL",
                "new SUB C:\\AREA\\SUB\\ADS.TXT text Cleaned text",
                "deleted C:\\AREA\\SUB\\BAD.TXT by PIRATED",
                "expired C:\\AREA\\SUB\\EXPIRED.ZIP 12 months 1990-1",
                "new SUB C:\\AREA\\SUB\\FIRST.TXT first The first line",
                "kept C:\\AREA\\SUB\\KEPT.ZIP",
                "new SUB C:\\AREA\\SUB\\LABEL.ZIP label From the label",
                "new SUB C:\\AREA\\SUB\\NONE.ZIP none ",
                "kept C:\\AREA\\SUB\\OLD.TXT",  // without /C its advert stays
                "read-only C:\\AREA\\SUB\\STUCK.ZIP",
                "new SUB C:\\AREA\\SUB\\STUCK.ZIP none ",
            }));
  EXPECT_EQ(host.counters.lines_removed, 3);
  EXPECT_EQ(host.counters.no_desc, 2);  // NONE.ZIP, and STUCK.ZIP that may not go
}

TEST_F(BuilderTest, AFileListedWithoutADescriptionIsNoNewsOnTheNextRun) {
  host.MakeDir("AREA");
  AddFile(host, "AREA/BARE.ZIP", 1, 1995, 3, 1);
  AddFile(host, "AREA/FRESH.ZIP", 1, 1995, 3, 1);
  // A register line of an entry's columns alone, as a run writes it for a file without a
  // description: 32 characters or fewer.
  host.WriteFile("AREA/REGISTER.DIR", Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("99"),
                                            "", "BARE.ZIP            1   1-03/95"}));
  host.disk->ForgetDirectories();
  // BARE.ZIP is told neither as new nor as kept, though it still counts in no_desc below. The two
  // blanks after "new" enclose the directory's own name, which is empty for the main directory.
  EXPECT_EQ(BuildNotingEvents(host, labels, "C:\\AREA", /*is_main=*/true),
            (std::vector<std::string>{"new  C:\\AREA\\FRESH.ZIP none "}));
  EXPECT_EQ(host.counters.no_desc, 2);
}

TEST_F(BuilderTest, ReadOnlyAndBinaryFilesAreLeftAloneAndListed) {
  host.MakeDir("AREA");
  host.WriteFile("AREA/RO.TXT", Crlf({"ADVERT", "Title: Read-only"}));
  host.WriteFile("AREA/ROBAD.TXT", Crlf({"Title: Condemned", "pirated"}));
  host.WriteFile("AREA/ROOLD.TXT", Crlf({"Title: Old"}));
  host.WriteFile("AREA/ARC.ZIP", Crlf({"PK", "ADVERT in a stored member"}));
  // The NUL at the end makes the content binary, so neither the advert nor the word that would
  // have the file deleted is looked for.
  host.WriteFile("AREA/SONG.MP3", Crlf({"ADVERT", "pirated"}) + std::string(1, '\0'));
  for (const char* name : {"AREA/RO.TXT", "AREA/ROBAD.TXT", "AREA/ARC.ZIP", "AREA/SONG.MP3"}) {
    host.SetFileDate(name, 1995, 3, 1);
  }
  host.SetFileDate("AREA/ROOLD.TXT", 1990, 1, 1);
  // The write permission goes last, when the contents and dates are in place.
  for (const char* name : {"AREA/RO.TXT", "AREA/ROBAD.TXT", "AREA/ROOLD.TXT"}) {
    chmod(host.HostPath(name).c_str(), 0444);
  }
  const std::string zip = host.ReadFile("AREA/ARC.ZIP"), song = host.ReadFile("AREA/SONG.MP3");
  host.WriteFile("AREA/REGISTER.DIR",
                 Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("12"), "",
                       "ARC.ZIP             1   1-03/95 An archive"}));
  host.settings.description_line_patterns = {"TITLE:"};
  host.settings.delete_file_patterns = {"PIRATED"};
  host.settings.remove_line_patterns = {"ADVERT"};
  // Makes the run look into files that the old register already describes. Without it ARC.ZIP
  // would be kept with no attempt at cleaning, and its "binary" event would not be told.
  host.settings.force_check = true;
  host.disk->ForgetDirectories();
  // ROBAD.TXT matches a delete pattern and ROOLD.TXT is past its lifetime, yet both are read-only
  // and so stay. They are still read for a description and listed, which is why all five files
  // count as saved.
  EXPECT_EQ(BuildNotingEvents(host, labels, "C:\\AREA", /*is_main=*/true),
            (std::vector<std::string>{
                "binary C:\\AREA\\ARC.ZIP",
                "kept C:\\AREA\\ARC.ZIP",
                "read-only C:\\AREA\\RO.TXT",
                "new  C:\\AREA\\RO.TXT text Read-only",
                "read-only C:\\AREA\\ROBAD.TXT",
                "new  C:\\AREA\\ROBAD.TXT text Condemned",
                "read-only C:\\AREA\\ROOLD.TXT",
                "new  C:\\AREA\\ROOLD.TXT text Old",
                "new  C:\\AREA\\SONG.MP3 none ",
            }));
  EXPECT_EQ(host.counters.saved, 5);
  EXPECT_EQ(host.counters.deleted, 0);
  EXPECT_EQ(host.counters.lines_removed, 0);
  EXPECT_EQ(host.ReadFile("AREA/RO.TXT"), Crlf({"ADVERT", "Title: Read-only"}));
  EXPECT_EQ(host.ReadFile("AREA/ARC.ZIP"), zip);
  EXPECT_EQ(host.ReadFile("AREA/SONG.MP3"), song);  // binary by content: not looked into
}

namespace {

/// The archives made by tests/fixtures/archives/make.py.
std::string ArchiveFixture(const std::string& name) {
  // Goes up from src/register to the root of the source tree, so the sources must be present where
  // the test runs. A fixture that cannot be opened gives an empty string and no error; it shows up
  // only as a missing description later.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                       "tests" / "fixtures" / "archives" / name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Counts the opens for reading of each path.
struct OpenCounter : FaultyDisk {
  using FaultyDisk::FaultyDisk;
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override {
    // Counts the attempt, whether or not the open succeeds, under the full DOS path that the
    // builder asked for.
    ++opens[path];
    return FaultyDisk::OpenRead(path, result);
  }
  std::map<std::string, int> opens;
};

}  // namespace

TEST_F(BuilderTest, ArchivesDescribeThemselvesWithD) {
  // The archive helper is a program of the build, which an emulator's host cannot start.
  if (kEmulated) {
    GTEST_SKIP() << "the helper cannot be started under an emulator";
  }
  struct Case {
    const char* name;
    const char* fixture;  // or the text of a text file
    const char* with_d;   // the description with /D; none without it but for the label
    int opens_with_d;     // in the first run with /D; a second run opens none of these
  } cases[] = {
      {"DIZ.ZIP", "diz.zip", "A fine tool v1.0", 1},
      {"DIZ.7Z", "diz.7z", "A fine tool v1.0", 2},    // text by its name: the text pass, then
      {"DIZ.TGZ", "diz.tgz", "A fine tool v1.0", 2},  // the archive
      {"SDI.ARJ", "sdi.zip", "From the SDI", 1},       // the content tells, not the name
      {"LABEL.ZIP", "diz.zip", "From the label", 0},
      {"NONE.ZIP", "none.zip", "", 1},
      {"BAD.ZIP", "corrupt.zip", "", 1},
      {"PLAIN.TXT", nullptr, "", 1},  // plain text: not opened again
  };
  host.MakeDir("AREA");
  for (const Case& c : cases) {
    host.WriteFile(std::string("AREA/") + c.name,
                   c.fixture ? ArchiveFixture(c.fixture) : Crlf({"Just text", "more text"}));
  }
  LoadLabels(host, &labels, Record("C:\\AREA\\LABEL.ZIP", "From the label"));
  // Reads the register back into a map from file name to description. A listed file without a
  // description maps to an empty string, and a file that is not listed has no entry at all.
  const auto described = [&] {
    std::map<std::string, std::string> found;
    std::istringstream lines(host.ReadFile("AREA/REGISTER.DIR"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (const Case& c : cases) {
        // The blank after the name keeps one name from matching the start of a longer one.
        if (line.rfind(std::string(c.name) + " ", 0) == 0) {
          // The fixtures are small enough for descriptions to start at character 32. The length is
          // checked first because substr throws when asked to start past the end.
          found[c.name] = line.size() > 32 ? line.substr(32) : "";
        }
      }
    }
    return found;
  };

  Build(host, labels, "C:\\AREA", /*is_main=*/true);
  std::map<std::string, std::string> without = described();
  for (const Case& c : cases) {
    // Without the setting no archive is looked into, so only the file with a label has a
    // description. A file missing from the register would make at() throw and the test fail.
    EXPECT_EQ(without.at(c.name), std::string(c.name) == "LABEL.ZIP" ? c.with_d : "") << c.name;
  }
  // Empties the register so that the next run has to find every description again. Otherwise
  // LABEL.ZIP would keep its text from the register and not count among the five new ones below.
  host.WriteFile("AREA/REGISTER.DIR", "");

  host.settings.archive_descriptions = true;
  host.counters = RunCounters();
  OpenCounter disk(host.disk.get());
  Build(host, labels, "C:\\AREA", /*is_main=*/true, &disk);
  const std::map<std::string, std::string> with = described();
  for (const Case& c : cases) {
    // The "?" tells a file that is not listed from one listed without a description, which some
    // cases expect.
    EXPECT_EQ(with.count(c.name) ? with.at(c.name) : "?", c.with_d) << c.name;
    // A path that was not opened is added to the map with a count of 0, which is what LABEL.ZIP
    // needs: its label settles the description before the archive is touched.
    EXPECT_EQ(disk.opens[std::string("C:\\AREA\\") + c.name], c.opens_with_d) << c.name;
  }
  EXPECT_EQ(host.counters.new_files, 5);
  EXPECT_EQ(host.counters.no_desc, 3);

  OpenCounter again(host.disk.get());
  Build(host, labels, "C:\\AREA", /*is_main=*/true, &again);
  EXPECT_EQ(described(), with);
  // Only described files are checked, since the register now supplies their text. Those without a
  // description may be opened again in search of one.
  for (const Case& c : cases) {
    if (*c.with_d) {
      EXPECT_EQ(again.opens[std::string("C:\\AREA\\") + c.name], 0) << c.name;
    }
  }
}

TEST_F(BuilderTest, ARegisterNoneOfTheRunsIsReplacedAndOneWhoseWorkFileWasTakenIsLeftOut) {
  host.MakeDir("AREA");
  // Dated two weeks before the host's today. If the planted lifetime of 0 were obeyed the file
  // would be erased, so its being listed as new shows that neither the lifetime nor the
  // description was used.
  AddFile(host, "AREA/TOOL.ZIP", 1, 1995, 3, 1);
  // Group-writable: none of the run's. Its lifetime and description are not taken.
  host.WriteFile("AREA/REGISTER.DIR",
                 Crlf({"REGISTER FOR > C:\\AREA", AscLifetimeLine("0"), "",
                       "TOOL.ZIP            1   1-03/95 Planted"}));
  chmod(host.HostPath("AREA/REGISTER.DIR").c_str(), 0664);
  EXPECT_EQ(BuildNotingEvents(host, labels, "C:\\AREA", /*is_main=*/true),
            (std::vector<std::string>{"warning Old register not trusted: C:\\AREA\\REGISTER.DIR not owned by the run's "
                                      "user alone (owner, write bits or links)",
                                      "new  C:\\AREA\\TOOL.ZIP none "}));
  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR").find("Planted"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(host.HostPath("AREA/REGISTER.DIR").c_str(), &st), 0);
  // The mask covers the write bits of group and others. The new register must have neither, or the
  // next run would refuse it just as this one refused the planted one.
  EXPECT_EQ(st.st_mode & 022, 0u);  // trusted by the next run

  // Another process takes the work file's name while the register is written: what the name
  // holds then does not go in place, the old register stays and the run goes on.
  AddFile(host, "AREA/NEW.ZIP", 1, 1995, 3, 2);
  const std::string before = host.ReadFile("AREA/REGISTER.DIR");
  struct Swapper : RegisterSink {
    TestHost* host;
    bool swapped = false;
    void Take(const std::string&) override {
      // Bytes may arrive before the work file exists, so the swap waits for a call that finds it,
      // and then happens only once.
      if (swapped || !host->Exists("AREA/.REGISTER.NEW")) return;
      // The builder goes on writing to the file that was moved away, while its name now belongs to
      // other content. Checking just that the name exists would put that content in place as the
      // register.
      rename(host->HostPath("AREA/.REGISTER.NEW").c_str(), host->HostPath("moved").c_str());
      std::ofstream(host->HostPath("AREA/.REGISTER.NEW")) << "someone else's\r\n";
      swapped = true;
    }
    void RegisterDone() override {}
  } swapper;
  swapper.host = &host;
  const std::vector<std::string> events =
      BuildNotingEvents(host, labels, "C:\\AREA", /*is_main=*/true, &swapper);
  // Shows that the swap did take place; without it the checks below would say nothing about a work
  // file that was taken.
  EXPECT_TRUE(swapper.swapped);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "warning Register left out: C:\\AREA\\REGISTER.DIR its work file was replaced or "
            "changed by another process (lost)");
  EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR"), before);
  // What lay under the work name at the end is cleared away as well, although the builder did not
  // write it.
  EXPECT_FALSE(host.Exists("AREA/.REGISTER.NEW"));
}
