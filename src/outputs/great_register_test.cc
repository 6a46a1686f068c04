#include "outputs/great_register.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>

#include "console/date_texts.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "platform/cp437.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

constexpr const char* kArea = "C:\\AREA";

/// A register file whose two lines name its directory, so that the order shows.
std::string Register(const std::string& name) {
  return "* Register of " + name + "\r\n" + name + ".ZIP  1  2\r\n";
}

/// The lines that WriteGreatRegister writes after the header and directory list.
std::string UpdateLine(Clock& clock) {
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
  void SetUp() override {
    RunSettings& settings = host.settings;
    settings.area_path = kArea;
    settings.make_great = true;
    settings.great_name_asc = "GREAT.ASC";
    settings.great_name_bin = "GREAT.BIN";
    RunCounters& counters = host.counters;
    counters.area_bytes = 5000;
    counters.area_dirs = 4;
    counters.area_files = 9;

    // AREA with A (holding A1), B, and C without a register; RO is read-only, so its
    // attribute byte is 17 and neither it nor what lies below it is taken.
    for (const char* dir : {"AREA", "AREA/A", "AREA/A/A1", "AREA/B", "AREA/C", "AREA/RO/DEEP"}) {
      host.MakeDir(dir);
    }
    host.WriteFile("AREA/REGISTER.DIR", Register("MAIN"));
    host.WriteFile("AREA/A/REGISTER.DIR", Register("A"));
    host.WriteFile("AREA/A/A1/REGISTER.DIR", Register("A1"));
    host.WriteFile("AREA/B/REGISTER.DIR", Register("B"));
    host.WriteFile("AREA/RO/REGISTER.DIR", Register("RO"));
    host.WriteFile("AREA/RO/DEEP/REGISTER.DIR", Register("DEEP"));
    chmod(host.HostPath("AREA/RO").c_str(), 0555);
    host.disk->ForgetDirectories();
  }

  std::string Great(const char* name) { return Cp437ToUtf8(host.ReadFile(name), false); }

  /// Writes the great register in the settings' mode, on the real disk or `disk`.
  void Write(ListMode mode, bool directory_list_made = false, DiskInterface* disk = nullptr) {
    host.settings.mode = mode;
    RunContext run = host.Context(disk);
    WriteGreatRegister(run, kArea, directory_list_made);
  }

  std::string UpdateLine() { return ::UpdateLine(host.clock); }

  TestHost host;
};

TEST_F(GreatRegisterTest, AscJoinsTheWholeTreeDepthFirst) {
  Write(ListMode::kAsc);
  EXPECT_EQ(Great("AREA/GREAT.ASC"),
            UpdateLine() + "\r\n" + Register("MAIN") + "\r\n" + Register("A") + "\r\n" +
                Register("A1") + "\r\n" + Register("B") + "\r\n" + kFooter);
}

TEST_F(GreatRegisterTest, HeaderOnTopAndOnlyTheMainRegisterWithNoSubdirs) {
  host.settings.great_header = GreatHeaderKind::kAsc;
  host.settings.no_subdirs = true;
  host.WriteFile("HEADER.ASC", "Our BBS\r\n\r\nAll files");  // last line without line end
  host.WriteFile("GREAT.ASC", "stale");  // a previous file is replaced
  Write(ListMode::kAsc);
  EXPECT_EQ(Great("AREA/GREAT.ASC"), "Our BBS\r\n\r\nAll files\r\n" + UpdateLine() + "\r\n" +
                                         Register("MAIN") + "\r\n" + kFooter);
}

TEST_F(GreatRegisterTest, EmptyHeaderFileGivesOneEmptyLine) {
  host.settings.great_header = GreatHeaderKind::kAsc;
  host.settings.no_subdirs = true;
  host.WriteFile("HEADER.ASC", "");
  Write(ListMode::kAsc);
  EXPECT_EQ(Great("AREA/GREAT.ASC"),
            "\r\n" + UpdateLine() + "\r\n" + Register("MAIN") + "\r\n" + kFooter);
}

TEST_F(GreatRegisterTest, BinTakesTheFirstLevelAndLeavesAListThisRunDidNotMake) {
  host.settings.dir_list_on_top = true;
  host.settings.great_header = GreatHeaderKind::kBin;
  host.WriteFile("HEADER.BIN", "BIN header\r\n");
  host.WriteFile(kDirectoryListName, "old list\r\n");
  Write(ListMode::kBin, /*directory_list_made=*/false);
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
  host.WriteFile("HEADER.BIN", "BIN header\r\n");
  RunContext run = host.Context();
  ASSERT_TRUE(WalkSubDirectories(run, LabelList(), kArea));
  std::string list = host.ReadFile(kDirectoryListName);
  ASSERT_FALSE(list.empty());

  Write(ListMode::kBin, /*directory_list_made=*/true);
  std::string great = host.ReadFile("AREA/GREAT.BIN");
  EXPECT_EQ(great.substr(0, 12 + list.size()), "BIN header\r\n" + list);
  EXPECT_EQ(great.substr(12 + list.size(), 20), ">>> Last update at: ");
  EXPECT_FALSE(host.Exists(kDirectoryListName));
}

TEST_F(GreatRegisterTest, StopsWhenTheFileCannotBeCreated) {
  host.WriteFile("AREA/GREAT.ASC", "kept");
  chmod(host.HostPath("AREA/GREAT.ASC").c_str(), 0444);
  std::optional<RunStop> stop = StopOf([&] { Write(ListMode::kAsc); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(ExitCode(*stop), 5);
  EXPECT_EQ(stop->step_code, 6);
  EXPECT_EQ(host.ReadFile("AREA/GREAT.ASC"), "kept");
}

/// A disk on which one file cannot be opened for reading.
struct UnreadableFileDisk : FaultyDisk {
  UnreadableFileDisk(DiskInterface* inner, std::string path)
      : FaultyDisk(inner), unreadable(std::move(path)) {}
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override {
    if (path == unreadable) {
      *result = kIoAccessDenied;
      return nullptr;
    }
    return FaultyDisk::OpenRead(path, result);
  }
  std::string unreadable;
};

TEST_F(GreatRegisterTest, StopsWhenARegisterCannotBeOpened) {
  UnreadableFileDisk disk(host.disk.get(), "C:\\AREA\\A\\REGISTER.DIR");
  std::optional<RunStop> stop = StopOf([&] { Write(ListMode::kAsc, false, &disk); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(ExitCode(*stop), 5);
  EXPECT_EQ(stop->step_code, 5);
}

}  // namespace
