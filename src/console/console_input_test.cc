#include "console/console_input.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "dos/cp437.h"
#include "terminal/keyboard.h"
#include "terminal/screen.h"
#include "terminal/sound.h"

namespace {

class ConsoleInput : public ::testing::Test {
 protected:
  std::string ReadLine(int max) { return ReadLineLimited(screen, keys, sound, max); }
  HotKeyAnswer Prompt(const std::string& text, int x, int y, const KeySet& keys_set,
                      const KeySet& extended) {
    return HotKeyPrompt(screen, keys, sound, text, x, y, keys_set, extended);
  }

  /// Screen row y without trailing blanks.
  std::string Row(int y) const {
    std::string row = screen.RowText(y);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }
  /// Starts a field of `max` placeholders at (1, 1), as the callers do.
  void Field(int max) {
    screen.Write(std::string(max, '\xB2'));
    screen.GoTo(1, 1);
  }

  Screen screen;
  ScriptedKeyboard keys;
  SilentSound sound;
};

TEST_F(ConsoleInput, ReadLineWithNoRoomTakesOnlyEnter) {
  keys.Feed("ab\r");
  EXPECT_EQ(ReadLine(0), "");
  EXPECT_EQ(sound.bells, 2);
  EXPECT_EQ(screen.CursorY(), 2);
  EXPECT_EQ(screen.CursorX(), 1);
}

TEST_F(ConsoleInput, ReadLineStopsAtMaxAndBackspaceShowsThePlaceholder) {
  Field(5);
  keys.Feed("abcdef\b");
  keys.Feed("\x7f" "Z\r");
  EXPECT_EQ(ReadLine(5), "abcZ");
  EXPECT_EQ(sound.bells, 1);  // only the sixth character
  EXPECT_EQ(Row(1), "abcZ\xB2");
}

TEST_F(ConsoleInput, ReadLineBackspaceAfterSixthKeyLeavesThePlaceholder) {
  Field(5);
  keys.Feed("abcdef\b");
  // The input ends here: the line ends as with Enter.
  EXPECT_EQ(ReadLine(5), "abcd");
  EXPECT_EQ(Row(1), "abcd\xB2");
  EXPECT_EQ(screen.CursorY(), 2);
}

TEST_F(ConsoleInput, ReadLineRefusesBackspaceOnEmptyAndNonTextCodes) {
  Field(10);
  keys.Feed("\b\x7f");
  std::string refused;
  for (int c = 166; c <= 170; ++c) refused.push_back(static_cast<char>(c));
  refused += "\xAD\xFF\x01\x09\x1b\x0c";
  keys.Feed(refused);
  keys.Feed("\xAB\xAC\x80\xA5~ \r");
  EXPECT_EQ(ReadLine(10), "\xAB\xAC\x80\xA5~ ");
  EXPECT_EQ(sound.bells, 2 + 11);
  EXPECT_EQ(Row(1), "\xAB\xAC\x80\xA5~ \xB2\xB2\xB2\xB2");
}

TEST_F(ConsoleInput, ReadLineTakesEveryPrintableCharacterTypedAsUtf8) {
  Field(20);
  // As codes (a CP437 keyboard) ß, Ω and ± beep; typed as UTF-8 they are taken, and so are
  // the other letters, Greek and symbols above 127, but not the shades, lines and blocks.
  keys.Feed("\xE1\xEA\xF1");
  keys.Feed("\xE1\xEA\xF1\x82\xA6\xAD\xAE\xE0\xFB\xFD\xFE", true);
  keys.Feed("\xB0\xB2\xC4\xCD\xDB\xDF\xFF", true);
  keys.Feed("EUR\r");
  EXPECT_EQ(ReadLine(20), "\xE1\xEA\xF1\x82\xA6\xAD\xAE\xE0\xFB\xFD\xFE" "EUR");
  EXPECT_EQ(sound.bells, 3 + 7);
}

TEST_F(ConsoleInput, ReadLineCursorKeyDiscardsWaitingKeysWithOneBeep) {
  Field(10);
  keys.Feed("ab");
  keys.Feed(std::string("\0K", 2) + "cd\r");
  std::string first = ReadLine(10);
  EXPECT_EQ(first, "ab");  // "cd" and Enter were waiting: gone, then the input ended
  EXPECT_EQ(sound.bells, 1);
  EXPECT_EQ(Row(1), "ab\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2");
}

TEST_F(ConsoleInput, HotKeyPromptMarkupAndAnswers) {
  screen.SetBackground(1);
  screen.SetIntensity(true);
  KeySet keys_yn;
  keys_yn.set('Y');
  keys_yn.set('N');
  keys.Feed("xq\x1by");
  HotKeyAnswer answer =
      Prompt("See %!Yes,%@%!No % x %\x07!", 3, 2, keys_yn, KeySet());
  EXPECT_EQ(answer.key, 'Y');
  EXPECT_FALSE(answer.extended);
  EXPECT_EQ(sound.bells, 3);
  EXPECT_EQ(Row(2), "  See Yes,");
  EXPECT_EQ(Row(3), "No % x %^G!");
  EXPECT_TRUE(screen.At(7, 2).attr & 0x08);    // the hot key is bright
  EXPECT_FALSE(screen.At(6, 2).attr & 0x08);   // the rest low
  EXPECT_FALSE(screen.At(8, 2).attr & 0x08);
  EXPECT_TRUE(screen.At(1, 3).attr & 0x08);
  EXPECT_FALSE(screen.At(2, 3).attr & 0x08);
  EXPECT_EQ(screen.At(1, 3).attr & 0x70, 0x10);
  screen.Write("z");
  EXPECT_FALSE(screen.At(screen.ScreenCursorX() - 1, 3).attr & 0x08);  // left at low

  keys.Feed("n");
  EXPECT_EQ(Prompt("?", 1, 5, keys_yn, KeySet()).key, 'N');
  // Once the input has ended the answer is N.
  EXPECT_EQ(Prompt("?", 1, 6, keys_yn, KeySet()).key, 'N');
}

TEST_F(ConsoleInput, HotKeyPromptExtendedKeys) {
  KeySet with_zero;
  with_zero.set(0);
  with_zero.set('Q');
  KeySet arrows;
  arrows.set(72);
  keys.Feed(std::string("\0P\0H", 4));
  HotKeyAnswer answer = Prompt("", 1, 1, with_zero, arrows);
  EXPECT_EQ(answer.key, 72);
  EXPECT_TRUE(answer.extended);
  EXPECT_EQ(sound.bells, 1);  // Down is no answer

  // Without 0 in the keys, a cursor key's 0 beeps and its scan code counts as a key: "H"
  // (72) would not answer, "Q" does.
  KeySet q;
  q.set('Q');
  keys.Feed(std::string("\0H\0Q", 4));
  answer = Prompt("", 1, 1, q, KeySet());
  EXPECT_EQ(answer.key, 'Q');
  EXPECT_FALSE(answer.extended);
  EXPECT_EQ(sound.bells, 4);
}

TEST_F(ConsoleInput, WaitForAnyKeyTakesAFunctionKeyWhole) {
  keys.Feed(std::string("\0;a", 3));
  WaitForAnyKey(keys);
  EXPECT_EQ(keys.ReadKey(), 'a');
  WaitForAnyKey(keys);  // the input has ended: no wait
  EXPECT_EQ(keys.reads_at_end(), 1);
}

TEST_F(ConsoleInput, SirenRounds) {
  Siren(sound, 0);
  Siren(sound, -1);
  EXPECT_EQ(sound.tones_started, 0);
  EXPECT_EQ(sound.delayed_ms, 0);
  Siren(sound, 2);
  EXPECT_EQ(sound.tones_started, 2);  // the tone stays on through a round's two sweeps
  EXPECT_EQ(sound.delayed_ms, 2 * 1002);
  EXPECT_FALSE(sound.tone_on);
}

TEST(NationalUpCase, LettersAndNationalLetters) {
  for (int c = 0; c < 256; ++c) {
    uint8_t expected = static_cast<uint8_t>(c);
    if (c >= 'a' && c <= 'z') expected = static_cast<uint8_t>(c - 32);
    if (c == 134) expected = 143;
    if (c == 145) expected = 146;
    if (c == 155) expected = 157;
    EXPECT_EQ(NationalUpCase(static_cast<uint8_t>(c)), expected) << c;
  }
  EXPECT_EQ(UpCaseText(std::string("c:\\bbs\x86\x91\x9b\x81\x84z\0x", 13)),
            std::string("C:\\BBS\x8F\x92\x9D\x81\x84Z\0X", 13));
}

}  // namespace
