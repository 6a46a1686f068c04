#include "dos/cp437.h"

#include <gtest/gtest.h>

TEST(Cp437, BoxAndShadeCharactersBecomeUnicode) {
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB\xB0\xB1\xB2", false), "╔═╗░▒▓");
  EXPECT_EQ(Cp437ToUtf8("a\x01", true), "a☺");
  EXPECT_EQ(Cp437ToUtf8("a\x01", false), "a\x01");
}

TEST(Cp437, Utf8RoundTripsAndRefusesWhatCp437Lacks) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp437("café å", &out));
  EXPECT_EQ(out, "caf\x82 \x86");
  EXPECT_FALSE(Utf8ToCp437("日本", &out));
  EXPECT_EQ(out, "??");
  EXPECT_FALSE(Utf8ToCp437("a\xFF", &out));
  EXPECT_EQ(out, "a?");
  EXPECT_FALSE(Utf8ToCp437("\xC3", &out));  // cut sequence
}
