/*
 * Checks the text layout of register files as exact bytes, calling pure formatting functions with
 * literal values and touching no disk. Entry prefixes are written and then parsed back, so the
 * writer and the search for the description must agree on the columns. Box lines and borders are
 * compared both as CP437 bytes and by length, and lifetime texts pass through extraction and
 * conversion in turn. The tests share no state and can run in any order.
 */
#include "register/register_format.h"

#include <gtest/gtest.h>

#include "dos/cp437.h"

TEST(RegisterFormat, EntryLinesKeepTheirColumns) {
  std::string tools = FormatEntryPrefix("TOOLS.ZIP", 123, 1995, 3, 5) +
                      "Disk tools for the operator";
  EXPECT_EQ(tools, "TOOLS.ZIP         123   5-03/95 Disk tools for the operator");
  // The prefix takes 14 + 7 + 10 + 1 = 32 columns and the description 27.
  EXPECT_EQ(tools.size(), 59u);

  std::string readme = FormatEntryPrefix("README.TXT", 48, 1994, 11, 23);
  EXPECT_EQ(readme, "README.TXT         48  23-11/94 ");
  EXPECT_EQ(readme.size(), 32u);

  // More than seven digits widen the size column and move the rest one column right.
  EXPECT_EQ(FormatEntryPrefix("BIG.ARJ", 12345678, 2003, 1, 31),
            "BIG.ARJ       12345678  31-01/03 ");
  // Sizes beyond 32 bits are written whole.
  EXPECT_EQ(FormatEntryPrefix("HUGE.ISO", 5000000000, 2003, 1, 31),
            "HUGE.ISO      5000000000  31-01/03 ");
}

TEST(RegisterFormat, DescriptionIsFoundBehindSizesOfEveryWidth) {
  // Read back, the description begins right after the prefix the line was written with.
  for (int64_t size = 0, digits = 1; digits <= 12; size = size * 10 + 9, ++digits) {
    // The sizes run 0, 9, 99 and on to eleven nines, so they fall on both sides of the
    // seven-column limit. A one-digit day leaves a blank where a two-digit day has its first
    // digit, and the parser must accept both.
    for (int day : {5, 23}) {
      std::string prefix = FormatEntryPrefix("NINE.ZIP", size, 1995, 3, day);
      EXPECT_EQ(EntryDescriptionStart(prefix + "Nine digits"), prefix.size()) << size;
      EXPECT_EQ(EntryDescriptionStart(prefix), prefix.size()) << size;
    }
  }
  // Lines not laid out as entries keep column 33.
  for (const char* line : {"HAND written note, longer than 32 characters",
                           "NAME    12x   1-03/95 a size that is no number......",
                           "NAME    123   1-03-95 a date that is no date........",
                           "NAME    123   1-03/95description glued to the date..",
                           "NAME    123   1-03/9", "NOBLANK",
                           "A.Z        10  15-03/95 narrowed by hand..........."}) {
    // The last line does parse as an entry, with its description at 24, but the result is never
    // below 32.
    EXPECT_EQ(EntryDescriptionStart(line), 32u) << line;
  }
}

TEST(RegisterFormat, DateText) {
  EXPECT_EQ(FormatRegisterDate(1995, 3, 5), " 5-03/95");
  EXPECT_EQ(FormatRegisterDate(2003, 12, 31), "31-12/03");
  EXPECT_EQ(FormatRegisterDate(2000, 1, 10), "10-01/00");
}

TEST(RegisterFormat, BoxLinesAreSeventyNineCp437Bytes) {
  std::string rule14, rule62;
  // Each of these characters takes several bytes in UTF-8, so the rule is built by repetition and
  // not by a byte count.
  for (int i = 0; i < 14; ++i) rule14 += "═";
  for (int i = 0; i < 62; ++i) rule62 += "═";
  EXPECT_EQ(Cp437ToUtf8(BinTopBorder(), false), "╔" + rule14 + "╦" + rule62 + "╗");
  EXPECT_EQ(Cp437ToUtf8(BinBottomBorder(), false), "╚" + rule14 + "╩" + rule62 + "╝");
  EXPECT_EQ(BinTopBorder().size(), 79u);
  EXPECT_EQ(BinBottomBorder().size(), 79u);

  // The description has 40 characters, so 20 blanks fill its 60 columns.
  EXPECT_EQ(MainAreaBoxLine(), "\xBA Main Area    \xBA This is the main directory for this area" +
                                   std::string(20, ' ') + " \xBA");
  EXPECT_EQ(MainAreaBoxLine().size(), 79u);

  EXPECT_EQ(FormatBoxLine("GAMES", ""), "\xBA GAMES        \xBA " + std::string(60, ' ') + " \xBA");
  std::string long_text(70, 'x');
  EXPECT_EQ(FormatBoxLine("GAMES", long_text),
            "\xBA GAMES        \xBA " + std::string(60, 'x') + " \xBA");
  // A name longer than 12 is written whole and pushes the rest right.
  EXPECT_EQ(FormatBoxLine("ABCDEFGHIJKLM", "d").size(), 80u);
}

TEST(RegisterFormat, HeaderAndFooterTexts) {
  EXPECT_EQ(AscPathLine("C:\\AREA"), "REGISTER FOR > C:\\AREA");
  EXPECT_EQ(AscLifetimeLine("6"), "* Lifetime (months): 6");
  EXPECT_EQ(FormatFooter(125, 2), "* 125 Byte(s) in 2 file(s).");
  EXPECT_EQ(FormatFooter(0, 0), "* 0 Byte(s) in 0 file(s).");
  EXPECT_EQ(FormatFooter(6000000000, 70000), "* 6000000000 Byte(s) in 70000 file(s).");
}

TEST(RegisterFormat, LifetimeTexts) {
  // `text` is what is cut from the line and `value` its number as an unsigned byte: "120" is cut
  // to "12", and "-1" wraps to 255.
  struct Case {
    const char* after_colon;
    const char* text;
    int value;
  } cases[] = {
      {"3", "3", 3},     {"120", "12", 12}, {"x", "99", 99}, {"6", "6", 6},
      {"", "99", 99},    {" 06", "06", 6},  {"  06", "06", 6}, {"-1", "-1", 255},
      {"+5", "+5", 5},   {"+", "99", 99},   {"9x", "99", 99},
  };
  for (const Case& c : cases) {
    std::string line = std::string("* Lifetime (months): ") + c.after_colon;
    EXPECT_EQ(LifetimeTextOf(line), c.text) << line;
    EXPECT_EQ(LifetimeValue(LifetimeTextOf(line)), c.value) << line;
  }
  // Without ": " there is nothing to extract, so the text for no lifetime comes back.
  EXPECT_EQ(LifetimeTextOf("no colon here"), "99");
}
