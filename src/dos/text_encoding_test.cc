#include "dos/text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, ConvertsUtf8ToCp437) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } const cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"Caf\xC3\xA9", "Caf\x82"},                        // é
      {"Stra\xC3\x9F" "e", "Stra\xE1" "e"},              // ß
      {"\xCE\xA9 ohm", "\xEA ohm"},                      // Ω
      {"10 \xE2\x82\xAC", "10 EUR"},                     // € has no CP437 code
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\"q\""},            // quotation marks
      {"\xE2\x94\x80\xE2\x95\x90", "\xC4\xCD"},          // box lines
      {"bad \xC3 end", "bad ? end"},                     // a lead without its follower
      {"bad \xFF\x80x", "bad ?x"},                       // no lead at all
      {"\xE6\x97\xA5", "?"},                             // CJK: nothing near
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8TextToCp437(c.utf8), c.cp437) << c.utf8;
  }
  EXPECT_EQ(Utf8TextToCp437("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\x82\x82");
}

TEST(TextEncoding, TakesAsUtf8OnlyValidTextWithMultiByteSequences) {
  struct Case {
    const char* text;
    bool utf8;
  } const cases[] = {
      {"plain", false},
      {"Caf\xC3\xA9", true},
      {"CP437 \x82t\x82", false},      // é in CP437: no valid sequence
      {"\xC9\xCD\xBB box", false},     // CP437 box corner: ╔═╗
      {"cut \xE2\x82", true},          // a sequence cut by the line's end
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xC0\xAF", false},             // overlong
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeUtf8(c.text), c.utf8) << c.text;
  }
  EXPECT_EQ(DescriptionToCp437("CP437 \x82t\x82"), "CP437 \x82t\x82");
  EXPECT_EQ(DescriptionToCp437("Caf\xC3\xA9"), "Caf\x82");
}

}  // namespace
