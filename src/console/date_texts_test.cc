#include "console/date_texts.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/dos_services.h"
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
  for (const Case& c : cases) {
    FixedClock clock(c.now);
    Dos().clock = &clock;
    EXPECT_EQ(DateLongText(), c.long_date);
    EXPECT_EQ(DateText(), c.date);
    EXPECT_EQ(TimeText(), c.time);
  }
  Dos().clock = nullptr;
}

TEST(FileExists, FilesAndDirectoriesButNothingElse) {
  TestHost host;
  host.MakeDir("AREA");
  host.WriteFile("AREA/FILE.TXT", "x");
  std::string area = host.disk->CurrentDirectory() + "\\AREA";
  EXPECT_TRUE(FileExists(area));
  EXPECT_TRUE(FileExists(area + "\\FILE.TXT"));
  EXPECT_TRUE(FileExists("AREA\\file.txt"));
  EXPECT_TRUE(FileExists(area + "\\*.TXT"));
  EXPECT_FALSE(FileExists(area + "\\MISSING.TXT"));
  EXPECT_FALSE(FileExists(area + "\\NODIR\\FILE.TXT"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
