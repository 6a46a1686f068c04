/*
 * Exercises GreatRegister against a test host's directory tree. Some tests hand it registers
 * through Take and RegisterDone, others let the real walk feed it; after Finish the resulting file
 * is compared with text rebuilt from the registers, the update line and a fixed footer. Finish
 * reads the mode, names and counters from the run context, so a test sets these before calling it.
 * The remaining tests cover what must survive when writing is blocked, a disk operation fails, or
 * Finish is not reached: the previous great register stays.
 */
#include "outputs/great_register.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/date_texts.h"
#include "console/status_screen.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "dos/cp437.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "register/register_builder.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

// Disk paths take this DOS form, while the host helpers name the same directory "AREA" with
// forward slashes.
constexpr const char* kArea = "C:\\AREA";

/// A register file whose two lines name its directory, so that the order shows.
std::string Register(const std::string& name) {
  // Take gets both lines in one piece. The inner CR LF rules out its whole-line path, so the bytes
  // go through Put one by one.
  return "* Register of " + name + "\r\n" + name + ".ZIP  1  2\r\n";
}

/// The lines that WriteGreatRegister writes after the header and directory list.
std::string UpdateLine(Clock& clock) {
  // Matches only while the clock gives the same texts here as it gave, or will give, in Finish.
  return ">>> Last update at: " + DateLongText(clock) + "  " + TimeText(clock) + "\r\n";
}

/// Totals line and banner for 5000 bytes, 4 directories and 9 files, as shown on screen.
const char* const kFooter =
    "\r\n"
    ">>> 5000 Bytes in 4 Directorys and 9 files\r\n"
    "\r\n"
    "           ╔═════════════════════════════════════════════════════════════╗\r\n"
    "           ║        This list was greated using QUILLDEX ver 2.50        ║\r\n"
    "           ║        Written by The QUILLDEX developers  -  QDX           ║\r\n"
    "           ╚═════════════════════════════════════════════════════════════╝\r\n"
    "\r\n";

class GreatRegisterTest : public ::testing::Test {
 protected:
  // Both names are set because Finish picks one by mode. AREA must exist, since the work files and
  // the great register are all created in it.
  void SetUp() override {
    RunSettings& settings = host.settings;
    settings.area_path = kArea;
    settings.make_great = true;
    settings.great_name_asc = "GREAT.ASC";
    settings.great_name_bin = "GREAT.BIN";
    host.MakeDir("AREA");
  }

  // Converted so that kFooter can be written with readable box characters. A border character is
  // one byte in the file and three in UTF-8, so offsets into this result are not file offsets.
  std::string Great(const char* name) { return Cp437ToUtf8(host.ReadFile(name), false); }

  /// Writes the great register in the settings' mode from the registers named, as the walk
  /// would hand them over, with the counters of kFooter.
  void Write(ListMode mode, const std::vector<std::string>& registers,
             InputFile* directory_list = nullptr) {
    host.settings.mode = mode;
    RunContext run = host.Context();
    GreatRegister great(run, kArea);
    // RegisterBegun is not called here, so the list of directories stays empty and Finish copies
    // the registers without showing a directory.
    for (const std::string& name : registers) {
      great.Take(Register(name));
      great.RegisterDone();
    }
    // Has to come before Finish, which writes the totals line from these counters.
    SetFooterCounters();
    great.Finish(directory_list);
  }

  void SetFooterCounters() {
    host.counters.area_bytes = 5000;
    host.counters.area_dirs = 4;
    host.counters.area_files = 9;
  }

  // The leading :: is needed because this member hides the free function of the same name.
  std::string UpdateLine() { return ::UpdateLine(host.clock); }

  TestHost host;
};

TEST_F(GreatRegisterTest, JoinsTheRegistersOfTheWalkAsTheyReadBack) {
  // AREA with A (holding A1), B, and C; RO is read-only, so its attribute byte is 17 and
  // neither it nor what lies below it is taken.
  for (const char* dir : {"AREA/A/A1", "AREA/B", "AREA/C", "AREA/RO/DEEP"}) host.MakeDir(dir);
  // The description holds a lone CR. Where one reaches a register, Put ends the line there, just
  // as ReadLine must when the expected text is built.
  host.WriteFile("AREA/A/A1/NOTE.TXT", "Description: a\rcarriage return inside\r\n");
  chmod(host.HostPath("AREA/RO").c_str(), 0555);
  for (ListMode mode : {ListMode::kAsc, ListMode::kBin}) {
    host.settings.mode = mode;
    // The host is shared by both modes, so the second pass must not start from the first one's
    // counts.
    host.counters = RunCounters();
    RunContext run = host.Context();
    GreatRegister great(run, kArea);
    // The main directory's register is built before the walk below it, which puts it first in the
    // great register.
    BuildRegister(run, LabelList(), kArea, /*is_main=*/true, nullptr, &great);
    WalkSubDirectories(run, LabelList(), kArea, &great);
    SetFooterCounters();
    // Whatever the walk drew last, joining shows each directory as its register goes in,
    // and the cursor ends after the last one's field, where the next console line begins.
    host.screen.GoTo(1, 1);
    great.Finish(nullptr);
    // A fresh screen on which only the last directory is drawn gives the cursor position to
    // expect.
    Screen shown;
    ShowWorkingDirectory(shown, "C:\\AREA\\C");
    EXPECT_EQ(host.screen.CursorX(), shown.CursorX());
    EXPECT_EQ(host.screen.CursorY(), shown.CursorY());

    // What reading every register back, line by line, in the walk's order gave.
    std::string expected = UpdateLine() + "\r\n";
    const bool asc = mode == ListMode::kAsc;
    for (const char* dir : {"AREA", "AREA/A", "AREA/A/A1", "AREA/B", "AREA/C"}) {
      if (!asc && std::string(dir) == "AREA/A/A1") continue;  // BIN takes the first level
      int result = kIoOk;
      std::string path = std::string("C:\\") + dir + "\\REGISTER.DIR";
      for (char& c : path) c = c == '/' ? '\\' : c;
      std::unique_ptr<InputFile> in = host.disk->OpenRead(path, &result);
      ASSERT_TRUE(in) << path;
      std::string line;
      while (in->ReadLine(&line)) expected += Cp437ToUtf8(line, false) + "\r\n";
      // RegisterDone adds this empty line after each register.
      expected += "\r\n";
    }
    expected += kFooter;
    EXPECT_EQ(Great(asc ? "AREA/GREAT.ASC" : "AREA/GREAT.BIN"), expected);
    EXPECT_EQ(host.List("AREA"), (std::vector<std::string>{
                                     "A", "B", "C", asc ? "GREAT.ASC" : "GREAT.BIN",
                                     "REGISTER.DIR", "RO"}))
        << "no work file stays";
    // Only one of the two exists in each pass and the other call simply fails. A file left here
    // would show up in the next pass's listing.
    unlink(host.HostPath("AREA/GREAT.ASC").c_str());
    unlink(host.HostPath("AREA/GREAT.BIN").c_str());
  }
}

// Suppose the registers before B took 200 bytes and B wrote 80 before it was dropped. The range
// [200, 280) is then noted, C begins at 280, and Finish jumps from 200 to 280 while copying.
TEST_F(GreatRegisterTest, ARegisterLeftOutPartWayIsNoPartOfIt) {
  // B's register matches its old one for a while, then differs where its aside cannot be
  // made: its first lines went to the great register already, and must not stay there.
  for (const char* dir : {"AREA/A", "AREA/B", "AREA/C"}) host.MakeDir(dir);
  host.WriteFile("AREA/B/FIRST.ZIP", "x");
  host.settings.mode = ListMode::kBin;
  const auto walk = [&] {
    host.counters = RunCounters();
    RunContext run = host.Context();
    GreatRegister great(run, kArea);
    BuildRegister(run, LabelList(), kArea, /*is_main=*/true, nullptr, &great);
    WalkSubDirectories(run, LabelList(), kArea, &great);
    SetFooterCounters();
    great.Finish(nullptr);
  };
  // The first walk gives B the old register that the second one is compared with.
  walk();
  host.WriteFile("AREA/B/SECOND.ZIP", "y");
  // A directory under the aside's name keeps a file of that name from being created.
  host.MakeDir("AREA/B/.REGISTER.NEW");
  const std::string b_register = host.ReadFile("AREA/B/REGISTER.DIR");
  host.disk->ForgetDirectories();
  walk();
  EXPECT_EQ(host.ReadFile("AREA/B/REGISTER.DIR"), b_register);
  std::string expected = UpdateLine() + "\r\n";
  // B is missing together with its empty line, because RegisterDropped writes none.
  for (const char* dir : {"AREA", "AREA/A", "AREA/C"}) {
    int result = kIoOk;
    std::string path = std::string("C:\\") + dir + "\\REGISTER.DIR";
    for (char& c : path) c = c == '/' ? '\\' : c;
    std::unique_ptr<InputFile> in = host.disk->OpenRead(path, &result);
    ASSERT_TRUE(in) << path;
    std::string line;
    while (in->ReadLine(&line)) expected += Cp437ToUtf8(line, false) + "\r\n";
    expected += "\r\n";
  }
  EXPECT_EQ(Great("AREA/GREAT.BIN"), expected + kFooter);
}

TEST_F(GreatRegisterTest, EachLineAsReadLineReadsItBack) {
  const std::string long_line(300, 'x');
  // Each entry meets a different branch of Put or RegisterDone. "lf\n\rbefore cr" keeps its LF as
  // text, since a CR follows; the 300 characters are cut to 255; "no line end" is closed by
  // RegisterDone. "\r\r\n\n\n\r" gives three empty lines and a fourth holding one LF. The empty
  // register adds only the separating line.
  const std::vector<std::string> registers = {
      "plain\r\n",          "cr\rinside\r\n",   "lf\n\rbefore cr\r\n", "lf only\nnext\n",
      long_line + "\r\n",   "no line end",       "\r\r\n\n\n\r",           "",
      "crlf\r\n\nlf\r\n"};
  // The mode is left at its default, and the check below needs that to be kAsc.
  RunContext run = host.Context();
  GreatRegister great(run, kArea);
  std::string expected = UpdateLine() + "\r\n";
  for (const std::string& bytes : registers) {
    host.WriteFile("REG.TXT", bytes);
    int result = kIoOk;
    std::unique_ptr<InputFile> in = host.disk->OpenRead("REG.TXT", &result);
    ASSERT_TRUE(in);
    std::string line;
    while (in->ReadLine(&line)) expected += line + "\r\n";
    expected += "\r\n";
    // Handed over in pieces of one and three bytes, so that every line end meets a seam.
    for (size_t i = 0; i < bytes.size(); i += (i % 2 ? 3 : 1)) {
      // Even offsets take one byte and odd ones three, so pieces start at 0, 1, 4, 5, 8 and so on.
      // "plain\r\n" arrives as "p", "lai", "n" and a bare CR LF, which must end the open line
      // instead of passing as a line of its own.
      great.Take(bytes.substr(i, i % 2 ? 3 : 1));
    }
    great.RegisterDone();
  }
  SetFooterCounters();
  great.Finish(nullptr);
  EXPECT_EQ(Great("AREA/GREAT.ASC"), expected + kFooter);
}

TEST_F(GreatRegisterTest, HeaderOnTopAndOnlyTheMainRegisterWithNoSubdirs) {
  host.settings.great_header = GreatHeaderKind::kAsc;
  host.WriteFile("HEADER.ASC", "Our BBS\r\n\r\nAll files");  // last line without line end
  host.WriteFile("AREA/GREAT.ASC", "stale");  // a previous file is replaced
  Write(ListMode::kAsc, {"MAIN"});
  EXPECT_EQ(Great("AREA/GREAT.ASC"), "Our BBS\r\n\r\nAll files\r\n" + UpdateLine() + "\r\n" +
                                         Register("MAIN") + "\r\n" + kFooter);
}

// CopyTextLines writes a line before it tests for the end, so an empty header still adds an empty
// line, unlike a header that cannot be opened.
TEST_F(GreatRegisterTest, EmptyHeaderFileGivesOneEmptyLine) {
  host.settings.great_header = GreatHeaderKind::kAsc;
  host.WriteFile("HEADER.ASC", "");
  Write(ListMode::kAsc, {"MAIN"});
  EXPECT_EQ(Great("AREA/GREAT.ASC"),
            "\r\n" + UpdateLine() + "\r\n" + Register("MAIN") + "\r\n" + kFooter);
}

// With a null directory_list, Finish neither copies nor erases the list, even though the setting
// asks for one on top.
TEST_F(GreatRegisterTest, BinLeavesAListThisRunDidNotMake) {
  host.settings.dir_list_on_top = true;
  host.settings.great_header = GreatHeaderKind::kBin;
  host.WriteFile("HEADER.BIN", "BIN header\r\n");
  host.WriteFile(kDirectoryListName, "old list\r\n");
  Write(ListMode::kBin, {"MAIN", "A", "B"}, /*directory_list=*/nullptr);
  EXPECT_EQ(Great("AREA/GREAT.BIN"), "BIN header\r\n" + UpdateLine() + "\r\n" +
                                         Register("MAIN") + "\r\n" + Register("A") + "\r\n" +
                                         Register("B") + "\r\n" + kFooter);
  EXPECT_EQ(host.ReadFile(kDirectoryListName), "old list\r\n");
}

TEST_F(GreatRegisterTest, BinPutsTheWalksDirectoryListUnderTheHeaderAndErasesIt) {
  RunSettings& settings = host.settings;
  settings.mode = ListMode::kBin;
  settings.dir_list_on_top = true;
  settings.great_header = GreatHeaderKind::kBin;
  host.MakeDir("AREA/A");
  host.WriteFile("HEADER.BIN", "BIN header\r\n");
  RunContext run = host.Context();
  std::unique_ptr<InputFile> made;
  ASSERT_TRUE(WalkSubDirectories(run, LabelList(), kArea, nullptr, &made));
  ASSERT_TRUE(made);
  // Read now, because Finish erases the file once it is copied.
  std::string list = host.ReadFile(kDirectoryListName);
  // An empty list would let the prefix check below pass without showing anything.
  ASSERT_FALSE(list.empty());

  Write(ListMode::kBin, {"MAIN"}, made.get());
  // Raw bytes, because the offsets below count them: 12 for "BIN header" with its CR LF, then the
  // list, then the 20 characters that open the update line.
  std::string great = host.ReadFile("AREA/GREAT.BIN");
  EXPECT_EQ(great.substr(0, 12 + list.size()), "BIN header\r\n" + list);
  EXPECT_EQ(great.substr(12 + list.size(), 20), ">>> Last update at: ");
  EXPECT_FALSE(host.Exists(kDirectoryListName));
}

TEST_F(GreatRegisterTest, WhatLiesInTheWayGivesAWarningAndAFailingDiskStops) {
  struct Case {
    const char* label;
    std::function<void(TestHost&)> set_up;
    const char* warning;  // the warning's path and reason; null for the stop
  };
  const std::vector<Case> cases = {
      {"read-only great register",
       [](TestHost& h) { chmod(h.HostPath("AREA/GREAT.ASC").c_str(), 0444); },
       "C:\\AREA\\GREAT.ASC read-only"},
      {"aside held by a directory", [](TestHost& h) { h.MakeDir("AREA/.GREAT.NEW"); },
       "C:\\AREA\\.GREAT.NEW held by a directory"},
      {"parts held by a directory", [](TestHost& h) { h.MakeDir("AREA/.GREAT.$$$"); },
       "C:\\AREA\\.GREAT.$$$ held by a directory"},
      {"failing disk", [](TestHost&) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Hides the fixture's host, so each case starts in a clean tree; the settings are therefore
    // copied through this->host.
    TestHost host;
    host.settings = this->host.settings;
    host.MakeDir("AREA");
    host.WriteFile("AREA/GREAT.ASC", "kept");
    c.set_up(host);
    host.disk->ForgetDirectories();
    // Keeps path and reason in one string, the form in which the table states them.
    struct Noted : RunEvents {
      void Warning(const RunWarning& w) override { lines.push_back(w.path + " " + w.reason); }
      std::vector<std::string> lines;
    } events;
    struct FailingAside : FaultyDisk {
      using FaultyDisk::FaultyDisk;
      std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
        // Sets the fault for the next operation counted: after 7 operations, the eighth fails. The
        // parts file has been created by then, so the fault strikes the aside.
        if (path.ends_with(".GREAT.NEW")) fail_at = operations + 1;
        return FaultyDisk::Create(path, result);
      }
    } failing(host.disk.get());
    DiskInterface& disk = c.warning ? static_cast<DiskInterface&>(*host.disk) : failing;
    RunContext run{host.settings, host.counters, disk,       host.screen, host.keyboard,
                   host.sound,    host.clock,    events};
    std::optional<RunStop> stop = StopOf([&] {
      // Lives inside the lambda so that its destructor has run, also on a stop, before the
      // directory is checked.
      GreatRegister great(run, kArea);
      great.Take(Register("MAIN"));
      great.RegisterDone();
      great.Finish(nullptr);
    });
    if (c.warning) {
      EXPECT_FALSE(stop);
      EXPECT_EQ(events.lines, std::vector<std::string>{c.warning});
    } else {
      ASSERT_TRUE(stop);
      EXPECT_EQ(ExitCode(*stop), 5);
      // CannotWriteGreat stops with step 6, whereas Finish uses 5 for a failed read.
      EXPECT_EQ(stop->step_code, 6);
    }
    EXPECT_EQ(host.ReadFile("AREA/GREAT.ASC"), "kept");
    std::vector<std::string> left = host.List("AREA");
    // In two cases the directory made by set_up still holds one of these names, so they are taken
    // out before comparing.
    std::erase_if(left, [](const std::string& n) { return n == ".GREAT.NEW" || n == ".GREAT.$$$"; });
    EXPECT_EQ(left, (std::vector<std::string>{"GREAT.ASC"}));
    // The aside must be gone or be the directory that the case put there, not a file left by the
    // run.
    EXPECT_FALSE(host.Exists("AREA/.GREAT.NEW") &&
                 !std::filesystem::is_directory(host.HostPath("AREA/.GREAT.NEW")));
  }
}

// Finish is never called. The inner block ends the GreatRegister's life, and its destructor alone
// has to erase the work file before the checks.
TEST_F(GreatRegisterTest, AStopBeforeTheEndLeavesTheOldFileAndNoWorkFile) {
  host.WriteFile("AREA/GREAT.ASC", "old");
  {
    RunContext run = host.Context();
    GreatRegister great(run, kArea);
    great.Take(Register("MAIN"));
    great.RegisterDone();
  }
  EXPECT_EQ(host.ReadFile("AREA/GREAT.ASC"), "old");
  EXPECT_EQ(host.List("AREA"), (std::vector<std::string>{"GREAT.ASC"}));
}

}  // namespace
