/*
 * Label files are put together from 128-byte records, loaded into one list and looked up by
 * directory and name. The fixture shares a test host and that list between its helpers, so a
 * lookup sees what the last load left. The tests cover field widths, leftover bytes, file sizes, a
 * long path, and the stop codes for a failing disk and for want of memory.
 */
#include "register/description_sources.h"

#include <gtest/gtest.h>

#include "core/stops.h"
#include "dos/memory.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

/// One 128-byte label record; a field of full width gets no terminating 0.
std::string Record(const std::string& path, const std::string& label) {
  std::string record(128, '\0');
  // Count and replacement have the same length, so the record stays 128 bytes and the label always
  // starts at offset 80.
  record.replace(0, std::min<size_t>(path.size(), 80), path.substr(0, 80));
  record.replace(80, std::min<size_t>(label.size(), 40), label.substr(0, 40));
  record.replace(120, 8, "IGNORED!");
  return record;
}

struct LabelTest : ::testing::Test {
  std::string Label(const std::string& directory, const std::string& name) {
    // The preset text survives a failed lookup, which tells a missing record from one whose label
    // is empty.
    std::string description = "(none)";
    LookUpLabel(labels, directory, name, &description);
    return description;
  }
  void Load(const std::string& path, DiskInterface* disk = nullptr) {
    LoadLabelFile(disk ? *disk : *host.disk, path, &labels);
  }

  TestHost host;
  LabelList labels;
};

}  // namespace

TEST_F(LabelTest, RecordsBecomePathStarLabel) {
  const std::string full_path = "C:\\AREA\\" + std::string(72, 'P');  // 80, no 0 byte
  std::string garbage_after_zero = Record("C:\\AREA\\JUNK.TXT", "Short");
  // "Short" fills bytes 80 to 84 and byte 85 is its 0, so the digits start at 86 and must not show
  // up in the label.
  garbage_after_zero.replace(81 + 5, 10, "0123456789");
  // Seven whole records and a tail of 44 bytes, which is too short to count as an eighth.
  host.WriteFile("YAPPLBL.SYS",
                 Record("C:\\AREA\\TOOLS.ZIP", "Disk tools") +
                     Record("C:\\AREA\\TOOLS.ZIP", "Second record") +
                     Record("C:\\AREA\\EMPTY.TXT", "") + Record("c:\\area\\lower.txt", "Lower") +
                     Record(full_path, std::string(40, 'L')) + garbage_after_zero +
                     Record("C:\\AREA\\SUB\\", "Trailing") + std::string(44, 'z'));
  Load("YAPPLBL.SYS");
  ASSERT_EQ(labels.entries.Count(), 7u);
  // Elements are numbered from 1, in file order.
  EXPECT_EQ(labels.entries.Element(1), "C:\\AREA\\TOOLS.ZIP*Disk tools");
  EXPECT_EQ(labels.entries.Element(3), "C:\\AREA\\EMPTY.TXT*");
  EXPECT_EQ(labels.entries.Element(5), full_path + "*" + std::string(40, 'L'));
  EXPECT_EQ(labels.entries.Element(6), "C:\\AREA\\JUNK.TXT*Short");

  EXPECT_EQ(Label("C:\\AREA", "TOOLS.ZIP"), "Disk tools");  // the first record wins
  EXPECT_EQ(Label("C:\\AREA", "EMPTY.TXT"), "");
  EXPECT_EQ(Label("C:\\AREA", "LOWER.TXT"), "(none)");
  EXPECT_EQ(Label("c:\\area", "lower.txt"), "Lower");
  EXPECT_EQ(Label("C:\\AREA", std::string(72, 'P')), std::string(40, 'L'));
  // The stored path with 72 letters begins with this one; a leading part is no match.
  EXPECT_EQ(Label("C:\\AREA", std::string(71, 'P')), "(none)");
  EXPECT_EQ(Label("C:\\AREA", "SUB"), "(none)");
  EXPECT_EQ(Label("C:", "AREA"), "(none)");
}

TEST_F(LabelTest, SizesOfLabelFiles) {
  struct Case {
    std::string contents;
    size_t records;
  } cases[] = {
      {"", 0},
      {Record("A", "1") + Record("B", "2") + std::string(44, 'x'), 2},
      {std::string(127, 'x'), 0},
  };
  // The last case expects 0 after a load that gave 2, so a load must replace the list and not add
  // to it.
  for (const Case& c : cases) {
    host.WriteFile("YAPPLBL.SYS", c.contents);
    Load("YAPPLBL.SYS");
    EXPECT_EQ(labels.entries.Count(), c.records);
  }
  ReleaseLabelList(&labels);
  EXPECT_EQ(labels.entries.Count(), 0u);
  EXPECT_EQ(Label("", "A"), "(none)");
}

TEST_F(LabelTest, LongPathIsNotCut) {
  // A path of more than 79 characters names its own file; a cut one could name another.
  std::string dir = "DIRECTOR.ONE/DIRECTOR.TWO/DIRECTOR.THR/DIRECTOR.FOU/DIRECTOR.FIV/"
                    "DIRECTOR.SIX";
  host.MakeDir(dir);
  host.WriteFile(dir + "/YAPPLBL.SYS", Record("C:\\X", "far"));
  std::string dos = "C:\\DIRECTOR.ONE\\DIRECTOR.TWO\\DIRECTOR.THR\\DIRECTOR.FOU\\"
                    "DIRECTOR.FIV\\DIRECTOR.SIX\\YAPPLBL.SYS";
  // The path has 92 characters: 3 for the root, 72 for six names, 6 separators and 11 for the file
  // name.
  ASSERT_GT(dos.size(), 79u);
  Load(dos);
  EXPECT_EQ(Label("C:", "X"), "far");
}

TEST_F(LabelTest, FailuresStopTheRun) {
  host.WriteFile("YAPPLBL.SYS", Record("A", "1") + Record("B", "2"));
  FaultyDisk faulty(host.disk.get());
  faulty.fail_at = 1;
  EXPECT_EQ(StopCode([&] { Load("YAPPLBL.SYS", &faulty); }), 6);

  // Two memory checks pass and the next one fails; the code is then 1, not the disk's 6.
  SetMemoryFailAfter(2);
  EXPECT_EQ(StopCode([&] { Load("YAPPLBL.SYS"); }), 1);
}
