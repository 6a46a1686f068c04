/*
 * Walks run over a small tree, and the tests compare which registers were written, in what order,
 * and the exact bytes of the directory list. A recording disk stands between the walk and the
 * host's disk and notes register paths as they go by. Some tests call the walk directly and look
 * at its result or its stop; the last two run the whole program and look at exit codes. Both ways
 * are used to check that a stop leaves no directory list behind.
 */
#include "register/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "core/stops.h"
#include "terminal/sound.h"
#include "register/description_sources.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

/// Passes everything on and notes the directories whose registers were written, in order.
class RecordingDisk : public FaultyDisk {
 public:
  using FaultyDisk::FaultyDisk;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
    // Noted before the call is passed on, so an attempt counts even if the disk then refuses it.
    Note(path);
    return FaultyDisk::Create(path, result);
  }
  int Replace(const std::string& from, const std::string& to) override {
    // A register written under a work name gets its real name here, so the target is what counts.
    Note(to);
    return FaultyDisk::Replace(from, to);
  }
  std::vector<std::string> registers;

 private:
  void Note(const std::string& path) {
    const std::string suffix = "\\REGISTER.DIR";
    // "C:\AREA\A\REGISTER.DIR" is noted as "C:\AREA\A"; the work name .REGISTER.NEW does not end
    // in the suffix and is passed over.
    if (path.size() > suffix.size() && path.ends_with(suffix)) {
      registers.push_back(path.substr(0, path.size() - suffix.size()));
    }
  }
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Each of the three lines is 79 columns wide. The bytes are spelled out here apart from the walk's
// own helpers, so a change to the frame there must be made here too.
const std::string kListHead =
    "\xC9" + Repeat('\xCD', 77) + "\xBB\r\n" + "\xBA  " + Repeat('\xB0', 6) + Repeat('\xB1', 6) +
    Repeat('\xB2', 6) + "   Describtion of all directory's.   " + Repeat('\xB2', 6) +
    Repeat('\xB1', 6) + Repeat('\xB0', 6) + "  \xBA\r\n" + "\xCC" + Repeat('\xCD', 14) + "\xCB" +
    Repeat('\xCD', 62) + "\xB9\r\n";
const std::string kListTail =
    "\xC8" + Repeat('\xCD', 14) + "\xCA" + Repeat('\xCD', 62) + "\xBC\r\n\r\n\r\n";

class DirectoryWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second level, A1 and B1, is what tells a walk of the whole tree from one of the first
    // level.
    host.MakeDir("AREA/A/A1");
    host.MakeDir("AREA/B/B1");
  }

  /// Walks below the directory in the mode, through the recording disk; true when the
  /// directory list was made.
  bool Walk(const std::string& directory, ListMode mode) {
    host.settings.mode = mode;
    RunContext run = host.Context(&recorder);
    // No reader is asked for, so a finished list stays on the disk under its name, where the tests
    // can read it.
    return WalkSubDirectories(run, LabelList(), directory);
  }

  TestHost host;
  // Works on the host's disk without owning it, so it must be declared after the host: it is then
  // built later and destroyed first.
  RecordingDisk recorder{host.disk.get()};
};

TEST_F(DirectoryWalkTest, AscWalksThePlainTreeDepthFirst) {
  host.MakeDir("AREA/.hidden");
  host.MakeDir("AREA/RO");
  // The read-only bit makes the attribute byte differ from a plain directory's 16, so RO gets no
  // register.
  chmod(host.HostPath("AREA/RO").c_str(), 0555);
  ASSERT_EQ(symlink(host.HostPath("AREA/B").c_str(), host.HostPath("AREA/LINK").c_str()), 0);
  // Leads back to the directory above; a walk that followed it would go round until the depth
  // limit.
  ASSERT_EQ(symlink(host.HostPath("AREA").c_str(), host.HostPath("AREA/A/LOOP").c_str()), 0);
  host.disk->ForgetDirectories();

  EXPECT_FALSE(Walk("C:\\AREA", ListMode::kAsc));
  // A parent's register comes before those below it, and A's tree is finished before B begins.
  EXPECT_EQ(recorder.registers, (std::vector<std::string>{"C:\\AREA\\A", "C:\\AREA\\A\\A1",
                                                          "C:\\AREA\\B", "C:\\AREA\\B\\B1"}));
  EXPECT_FALSE(host.Exists("DIRLIST.$$$"));
}

TEST_F(DirectoryWalkTest, BinWalksTheFirstLevelOnly) {
  host.settings.make_great = true;  // without /L no list is made
  EXPECT_FALSE(Walk("C:\\AREA", ListMode::kBin));
  EXPECT_EQ(recorder.registers, (std::vector<std::string>{"C:\\AREA\\A", "C:\\AREA\\B"}));
  EXPECT_FALSE(host.Exists("DIRLIST.$$$"));
}

TEST_F(DirectoryWalkTest, DirectoryListOfAnAreaWithoutSubDirectories) {
  host.MakeDir("EMPTY");
  host.settings.make_great = true;
  host.settings.dir_list_on_top = true;
  // The list is made before the walk looks for directories, so the result is true and the file is
  // a frame with no boxes.
  EXPECT_TRUE(Walk("C:\\EMPTY", ListMode::kBin));
  EXPECT_EQ(host.ReadFile("DIRLIST.$$$"), kListHead + kListTail);
}

TEST_F(DirectoryWalkTest, DirectoryListCarriesEveryFirstLevelBox) {
  // A 12-character name with a description from its old register; B's description is typed
  // longer than the box takes.
  host.MakeDir("AREA/ABCDEFGH.IJK");
  // The old description is 14 characters and 46 blanks, which fills the 60 columns of the box; the
  // walk must carry it over into the list.
  host.WriteFile("AREA/ABCDEFGH.IJK/REGISTER.DIR",
                 "\xC9" + Repeat('\xCD', 77) + "\xBB\r\n\xBA ABCDEFGH.IJK \xBA Games and more" +
                     Repeat(' ', 46) + " \xBA\r\n\xC8" + Repeat('\xCD', 77) +
                     "\xBC\r\n\r\n\r\n* 0 Byte(s) in 0 file(s).\r\n");
  host.settings.make_great = true;
  host.settings.dir_list_on_top = true;
  host.settings.user_inputs = true;
  // Input is taken in walk order, A, ABCDEFGH.IJK, B. The middle one has its description already
  // and uses up no line.
  host.keyboard.Feed("\n" + Repeat('z', 65) + "\n");  // A: Enter; B: 65 characters
  EXPECT_TRUE(Walk("C:\\AREA", ListMode::kBin));
  // 65 characters typed into a box of 60 leave five over, one bell for each.
  EXPECT_EQ(host.sound.bells, 5);
  const std::string empty_box = Repeat(' ', 60) + " \xBA\r\n";
  EXPECT_EQ(host.ReadFile("DIRLIST.$$$"),
            kListHead + "\xBA A            \xBA " + empty_box +
                "\xBA ABCDEFGH.IJK \xBA Games and more" + Repeat(' ', 46) + " \xBA\r\n" +
                "\xBA B            \xBA " + Repeat('z', 60) + " \xBA\r\n" + kListTail);
}

TEST_F(DirectoryWalkTest, UncreatableListStopsWithCode4) {
  host.MakeDir("DIRLIST.$$$");  // a directory in the way
  host.settings.make_great = true;
  host.settings.dir_list_on_top = true;
  std::optional<RunStop> stop = StopOf([&] { Walk("C:\\AREA", ListMode::kBin); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(ExitCode(*stop), 4);
  EXPECT_EQ(stop->step_code, 4);
  // The list is created ahead of the walk, so the stop comes before a register is touched.
  EXPECT_TRUE(recorder.registers.empty());
}

TEST_F(DirectoryWalkTest, ALeftOutDirectoryIsPassedAndAStopTakesTheListAlong) {
  host.settings.make_great = true;
  host.settings.dir_list_on_top = true;
  host.MakeDir("AREA/A/.REGISTER.NEW");  // A's register cannot be written
  EXPECT_TRUE(Walk("C:\\AREA", ListMode::kBin));
  // A has no box because its register was not written, yet the walk goes on to B and still counts
  // as complete.
  EXPECT_EQ(host.ReadFile("DIRLIST.$$$"),
            kListHead + "\xBA B            \xBA " + Repeat(' ', 60) + " \xBA\r\n" + kListTail);
  EXPECT_FALSE(host.Exists("AREA/A/REGISTER.DIR"));
  EXPECT_TRUE(host.Exists("AREA/B/REGISTER.DIR"));
  unlink(host.HostPath("DIRLIST.$$$").c_str());
  EXPECT_FALSE(Walk("C:\\AREA", ListMode::kAsc));
  EXPECT_FALSE(host.Exists("AREA/A/REGISTER.DIR"));
  EXPECT_TRUE(host.Exists("AREA/A/A1/REGISTER.DIR"));  // what lies below is walked

  // A failing disk in B stops the walk; the list made so far goes with it.
  struct FailingB : FaultyDisk {
    using FaultyDisk::FaultyDisk;
    std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
      // A write fault means a failing disk, which stops the run; the directory in A's way merely
      // leaves A out.
      if (path == "C:\\AREA\\B\\.REGISTER.NEW") {
        *result = kIoWriteFault;
        return nullptr;
      }
      return FaultyDisk::Create(path, result);
    }
  } failing(host.disk.get());
  // Earlier walks wrote this register; with it gone, the walk has to write it anew and so meets
  // the fault.
  unlink(host.HostPath("AREA/B/REGISTER.DIR").c_str());
  host.disk->ForgetDirectories();
  host.settings.mode = ListMode::kBin;
  RunContext run = host.Context(&failing);
  // The list is open when the stop passes through the walk, whose guard closes and erases it.
  EXPECT_EQ(StopCode([&] { WalkSubDirectories(run, LabelList(), "C:\\AREA"); }), 2);
  EXPECT_FALSE(host.Exists("DIRLIST.$$$"));
}

TEST_F(DirectoryWalkTest, AFatalStopAfterTheWalkTakesTheListAlong) {
  host.WriteFile("QUILLDEX.CFG",
                 "TEST BBS\r\nSYSOP\r\nALL.ASC\r\nALL.BIN\r\nNEW.TXT\r\nNONE\r\nNONE\r\n"
                 "NO\r\n30\r\n------\r\n------\r\n------\r\n# end\r\n");
  // The disk fails the great register, after the walk made the list.
  struct FailingGreat : FaultyDisk {
    using FaultyDisk::FaultyDisk;
    std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
      // The count of operations so far plus one is this very create, so everything in the walk
      // before it succeeds.
      if (path.ends_with(".GREAT.NEW")) fail_at = operations + 1;
      return FaultyDisk::Create(path, result);
    }
  } failing(host.disk.get());
  EXPECT_EQ(host.Run({"-B", "C:\\AREA", "/G", "/L"}, &failing), 5);
  EXPECT_EQ(failing.failed, "create C:\\AREA\\.GREAT.NEW");
  EXPECT_FALSE(host.Exists("DIRLIST.$$$"));
  // Where the main directory keeps it from being written, the run goes on without it.
  host.MakeDir("AREA/.GREAT.NEW");
  // An obstacle in the directory ends in code 11 with no great register, where the failing disk
  // above gave 5. The list must be gone in both cases.
  EXPECT_EQ(host.Run({"-B", "C:\\AREA", "/G", "/L"}), 11);
  EXPECT_FALSE(host.Exists("DIRLIST.$$$"));
  EXPECT_FALSE(host.Exists("AREA/ALL.BIN"));
}

TEST_F(DirectoryWalkTest, NoSubdirsOptionKeepsTheWalkOut) {
  host.WriteFile("QUILLDEX.CFG",
                 "TEST BBS\r\nSYSOP\r\nALL.ASC\r\nALL.BIN\r\nNEW.TXT\r\nNONE\r\nNONE\r\n"
                 "NO\r\n30\r\n------\r\n------\r\n------\r\n# end\r\n");
  EXPECT_EQ(host.Run({"C:\\AREA", "/S"}, &recorder), 0);
  EXPECT_EQ(recorder.registers, std::vector<std::string>{"C:\\AREA"});
  // The recorder adds up over runs, so the first run's entry has to go before the second.
  recorder.registers.clear();
  EXPECT_EQ(host.Run({"C:\\AREA"}, &recorder), 0);
  // The main register, which came out as it was, is left as it is.
  EXPECT_EQ(recorder.registers, (std::vector<std::string>{"C:\\AREA\\A", "C:\\AREA\\A\\A1",
                                                          "C:\\AREA\\B", "C:\\AREA\\B\\B1"}));
}

}  // namespace
