/*
 * Checks the text forms of the web site against fixed results, and the number lists by a round
 * trip. Decode is the counterpart of AppendNumberList and is written out here on its own, so a
 * change to the alphabets or to the first difference must be made in both. The other tests compare
 * single calls with the exact bytes expected.
 */
#include "outputs/web_text.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(WebText, EveryEscapeKeepsHostileTextInItsPlace) {
  EXPECT_EQ(HtmlEscape("<img src=x onerror=\"a('1')\">&amp;"),
            "&lt;img src=x onerror=&quot;a(&#39;1&#39;)&quot;&gt;&amp;amp;");
  // CP437: box and accented characters as UTF-8, control codes as their symbols.
  EXPECT_EQ(HtmlText("\xC9\xCD\xBB \x8E\x94<\x07\r"), "╔═╗ Äö&lt;•♪");
  struct Case {
    const char* in;
    const char* json;
  } cases[] = {
      {"</script><script>", "\"\\u003c/script\\u003e\\u003cscript\\u003e\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\x01\n\x7f", "\"\\u0001\\u000a\\u007f\""},
      {"x&y", "\"x\\u0026y\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA6", "\"\\u2028|\\u2029|\xE2\x80\xA6\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.json) << c.in;
  EXPECT_EQ(PercentEncodePath("sub dir/a%b#c?d\"<\xC3\xA4>.ZIP"),
            "sub%20dir/a%25b%23c%3Fd%22%3C%C3%A4%3E.ZIP");
  // With the colon encoded, a file's name cannot be read as a URL scheme.
  EXPECT_EQ(PercentEncodePath("javascript:x"), "javascript%3Ax");
}

TEST(WebText, SearchWordsAreLowerCaseRunsOfLettersAndDigits) {
  // "a" is too short to count, and the second "doom" and "GAME" are already in the list.
  EXPECT_EQ(SearchWords("DOOM2.ZIP The doom game, a \xC9\xCD GAME"),
            (std::vector<std::string>{"doom2", "zip", "the", "doom", "game"}));
  // CP437 capitals that have small letters there fold to them; box characters part words.
  EXPECT_EQ(SearchWords("\x8E\x99RGER\xB3\x84rger \xE0\xE1"),
            (std::vector<std::string>{"\xC3\xA4\xC3\xB6rger", "\xC3\xA4rger", "\xCE\xB1\xC3\x9F"}));
  EXPECT_EQ(ShardKeyOf("te"), "7465");
  // Only the first two characters count, so "te" and "text" share a shard.
  EXPECT_EQ(ShardKeyOf("text"), "7465");
  EXPECT_EQ(ShardKeyOf("\xC3\xA4rger"), "c3a472");
}

/// The decoding the search script does.
std::vector<uint64_t> Decode(const std::string& text) {
  const std::string high = "ABCDEFGHIJKLMNOPQRSTUVWXYZ@_$!:;", last = "0123456789abcdefghijklmnopqrstuv";
  std::vector<uint64_t> out;
  uint64_t n = 0, v = 0;
  bool first = true;
  for (char c : text) {
    if (size_t h = high.find(c); h != std::string::npos) {
      v = v * 32 + h;
    } else {
      v = v * 32 + last.find(c);
      // Undoes the one added to the first number. After 33, ":u" is 30 * 32 + 30 = 990 and gives
      // 1023.
      n = first ? v - 1 : n + v;
      first = false;
      out.push_back(n);
      v = 0;
    }
  }
  return out;
}

TEST(WebText, NumberListsComeBackAsTheyWent) {
  // The values lie around the steps from one digit to two and beyond, and the last is past 32
  // bits.
  for (const std::vector<uint64_t>& list :
       {std::vector<uint64_t>{0}, {5}, {0, 1, 2, 31, 32, 33, 1023, 1024, 999999, 4294967296ull}}) {
    std::string text;
    AppendNumberList(list, &text);
    EXPECT_EQ(Decode(text), list) << text;
    // None of these may occur, so a list can stand in a quoted script string without escapes.
    EXPECT_EQ(text.find_first_of(" |\"\\<>&"), std::string::npos) << text;
  }
}

TEST(WebText, PageNamesNeverMeet) {
  std::set<std::string> names{"index.html", "new.html"};
  // insert() reports false for a name already in the set, so each number is compared with all
  // names before it.
  for (uint64_t n = 1; n <= 2000; ++n) EXPECT_TRUE(names.insert(DirectoryPageName(n)).second);
  EXPECT_EQ(DirectoryPageName(7), "d/7.html");
}

TEST(WebText, RegisterDatesBecomeIsoDates) {
  EXPECT_EQ(IsoDateOfRegisterDate(" 1-03/95"), "1995-03-01");
  EXPECT_EQ(IsoDateOfRegisterDate("23-11/04"), "2004-11-23");
  EXPECT_EQ(IsoDateOfRegisterDate("xx-11/04"), "");
  // Seven characters: a day of one digit needs its leading blank.
  EXPECT_EQ(IsoDateOfRegisterDate("1-03/95"), "");
}

}  // namespace
