/*
 * Compares the date and time texts with a FixedClock's reading, and asks FileExists about paths on
 * a TestHost's disk.
 */
#include "console/date_texts.h"

#include <gtest/gtest.h>

#include "dos/clock.h"
#include "disk/file_exists.h"
#include "support/test_host.h"

namespace {

TEST(DateTexts, FormsOfDateAndTime) {
  struct Case {
    ClockReading now;
    const char* long_date;
    const char* date;
    const char* time;
  } cases[] = {
      {{1995, 3, 1, 9, 5, 7}, " 1. marts 1995", "01.03.1995", " 9:05:07"},
      {{1995, 12, 21, 0, 0, 0}, "21. december 1995", "21.12.1995", " 0:00:00"},
      {{2024, 2, 9, 23, 59, 59}, " 9. febuary 2024", "09.02.2024", "23:59:59"},
  };
  // One-digit days and hours tell the two paddings apart: day 1 is " 1" in the long date but "01"
  // in the numeric one, and hour 0 is " 0".
  for (const Case& c : cases) {
    FixedClock clock(c.now);
    EXPECT_EQ(DateLongText(clock), c.long_date);
    EXPECT_EQ(DateText(clock), c.date);
    EXPECT_EQ(TimeText(clock), c.time);
  }
}

TEST(FileExists, FilesAndDirectoriesButNothingElse) {
  TestHost host;
  host.MakeDir("AREA");
  host.WriteFile("AREA/FILE.TXT", "x");
  std::string area = host.disk->CurrentDirectory() + "\\AREA";
  EXPECT_TRUE(FileExists(*host.disk, area));
  EXPECT_TRUE(FileExists(*host.disk, area + "\\FILE.TXT"));
  // A relative path in another letter case still finds FILE.TXT, and so does the wildcard after
  // it.
  EXPECT_TRUE(FileExists(*host.disk, "AREA\\file.txt"));
  EXPECT_TRUE(FileExists(*host.disk, area + "\\*.TXT"));
  EXPECT_FALSE(FileExists(*host.disk, area + "\\MISSING.TXT"));
  EXPECT_FALSE(FileExists(*host.disk, area + "\\NODIR\\FILE.TXT"));
  EXPECT_FALSE(FileExists(*host.disk, ""));
}

}  // namespace
