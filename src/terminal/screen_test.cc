/*
 * Checks the screen model by writing to it and reading back cells, rows, cursor and dump, mostly
 * without an observer. Each test builds its own Screen, so it starts with the full window, the
 * cursor at (1, 1) and attribute 0x07. Cursor checks use window positions or absolute ones,
 * depending on which translation is being tested.
 */
#include "terminal/screen.h"

#include <gtest/gtest.h>

#include "dos/cp437.h"

namespace {

std::string Row(const Screen& s, int y) {
  std::string row = s.RowText(y);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

TEST(Screen, WindowPositionsAreRelativeAndOutsideGoToIsIgnored) {
  Screen s;
  s.SetWindow(10, 5, 20, 8);
  EXPECT_EQ(s.ScreenCursorX(), 10);
  EXPECT_EQ(s.ScreenCursorY(), 5);
  s.GoTo(3, 2);
  EXPECT_EQ(s.ScreenCursorX(), 12);
  EXPECT_EQ(s.ScreenCursorY(), 6);
  s.GoTo(12, 1);  // past the window's width
  s.GoTo(1, 5);   // past its height
  s.GoTo(0, 1);
  EXPECT_EQ(s.CursorX(), 3);
  EXPECT_EQ(s.CursorY(), 2);
  s.Write("ab");
  EXPECT_EQ(s.At(12, 6).ch, 'a');
  EXPECT_EQ(s.At(13, 6).ch, 'b');

  s.SetWindow(0, 1, 10, 10);  // invalid corners change nothing
  s.SetWindow(5, 5, 4, 6);
  // Column 14 is where "ab" left the cursor; an accepted window would have moved it to its own
  // left edge.
  EXPECT_EQ(s.ScreenCursorX(), 14);
}

TEST(Screen, LastColumnWrapsAndLastRowScrollsOnlyTheWindow) {
  Screen s;
  s.GoTo(1, 1);
  s.Write("top");
  s.GoTo(80, 24);
  s.WriteChar('x');  // the 80th character moves the cursor to the next row
  EXPECT_EQ(s.ScreenCursorX(), 1);
  EXPECT_EQ(s.ScreenCursorY(), 25);

  s.SetWindow(11, 21, 20, 23);
  s.SetBackground(1);
  s.GoTo(1, 1);
  s.Write("one");
  s.GoTo(1, 3);
  // The tenth digit lands in column 20 and wraps at once, so the scroll happens with nothing more
  // written: the digits move up to row 22 and "one" leaves the window at row 21.
  s.Write("0123456789");  // fills the window's last row: the window scrolls
  EXPECT_EQ(s.CursorY(), 3);
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(Row(s, 21), "");
  EXPECT_EQ(Row(s, 22), "          0123456789");
  EXPECT_EQ(Row(s, 23), "");
  EXPECT_EQ(s.At(11, 23).attr & 0x70, 0x10);  // the new row is in the current background
  EXPECT_EQ(s.At(10, 23).attr & 0x70, 0x00);  // outside the window: untouched
  EXPECT_EQ(Row(s, 1), "top");
  EXPECT_EQ(s.At(80, 24).ch, 'x');
}

TEST(Screen, BellBackspaceAndLineEnds) {
  struct Bells : ScreenObserver {
    void OnEarlyText(const std::string&) override {}
    void OnChange() override {}
    void OnBell() override { ++count; }
    int count = 0;
  } bells;
  // The screen is never cleared here: bells are reported before the first clear too, unlike
  // changes.
  Screen s;
  s.SetObserver(&bells);
  s.Write("ab\x07");
  EXPECT_EQ(bells.count, 1);
  EXPECT_EQ(s.CursorX(), 3);  // the bell leaves the cursor
  s.Write("\x08");
  EXPECT_EQ(s.CursorX(), 2);
  EXPECT_EQ(s.At(2, 1).ch, 'b');  // backspace does not erase
  // From column 2 the first backspace reaches column 1 and the other two have no effect.
  s.Write("\x08\x08\x08");
  EXPECT_EQ(s.CursorX(), 1);  // and stops at the window's left edge
  s.WriteLine("X");
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 2);
  // The "X" replaced the "a"; the "b" is still there because neither backspace nor the line end
  // erases.
  EXPECT_EQ(Row(s, 1), "Xb");
}

TEST(Screen, ClearFillsTheWindowInTheCurrentBackground) {
  Screen s;
  EXPECT_FALSE(s.Cleared());
  s.Write("keep");
  s.SetWindow(2, 2, 4, 3);
  s.SetBackground(1);
  s.SetIntensity(true);
  s.GoTo(2, 2);
  s.ClearWindow();
  EXPECT_TRUE(s.Cleared());
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 1);
  EXPECT_EQ(s.At(2, 2).attr & 0x70, 0x10);
  EXPECT_EQ(s.At(4, 3).attr & 0x70, 0x10);
  EXPECT_EQ(s.At(5, 3).attr & 0x70, 0x00);
  // Row 1 lies above the window, so the clear must leave it alone.
  EXPECT_EQ(Row(s, 1), "keep");
  s.Write("z");
  // The text colour bits 0x07 from the start survive both setters, giving 0x1F.
  EXPECT_EQ(s.At(2, 2).attr, 0x10 | 0x08 | 0x07);
  s.SetIntensity(false);
  s.SetBackground(0);
  s.Write("y");
  EXPECT_EQ(s.At(3, 2).attr, 0x07);
}

TEST(Screen, RestorePutsBackCellsWindowCursorAndColours) {
  Screen s;
  s.SetBackground(1);
  s.ClearWindow();
  s.Write("status");
  s.SetWindow(1, 20, 80, 25);
  // Row 2 of a window that starts at row 20 is screen row 21, the row expected after the restore.
  s.GoTo(4, 2);
  Screen::Saved saved = s.Save();
  s.SetWindow(1, 1, 80, 25);
  s.SetBackground(0);
  s.ClearWindow();
  s.Write("file text");
  s.Restore(saved);
  EXPECT_EQ(Row(s, 1), "status");
  // This cell lies outside the saved window and was cleared to background 0 in between, so it
  // shows that the whole screen comes back.
  EXPECT_EQ(s.At(40, 10).attr & 0x70, 0x10);
  EXPECT_EQ(s.ScreenCursorX(), 4);
  EXPECT_EQ(s.ScreenCursorY(), 21);
  // Background 0 was set after the save; blue here proves that the attribute is restored as well.
  s.Write("q");
  EXPECT_EQ(s.At(4, 21).attr & 0x70, 0x10);
  // Row 7 would be screen row 26, while the window ends at 25.
  s.GoTo(1, 7);  // still the saved window: row 7 lies outside it
  EXPECT_EQ(s.ScreenCursorY(), 21);
}

TEST(Screen, WriteNumberAlignsRightAndWidens) {
  struct Case {
    int64_t value;
    int width;
    std::string shown;
  } cases[] = {
      {7, 4, "   7"}, {1234, 4, "1234"}, {123456, 4, "123456"},
      {-5, 3, " -5"},  {0, 0, "0"},       {5000000000LL, 1, "5000000000"},
  };
  for (const Case& c : cases) {
    Screen s;
    s.WriteNumber(c.value, c.width);
    EXPECT_EQ(Row(s, 1), c.shown) << c.value;
  }
}

TEST(Screen, DumpCutsTrailingBlanksAndEmptyRowsAndIsUtf8) {
  Screen s;
  EXPECT_EQ(s.Dump(), "");
  s.GoTo(1, 2);
  s.Write("\xC9\xCD\xBB  ");
  s.GoTo(5, 4);
  s.Write("\x86 end");
  s.GoTo(1, 6);
  // The zero is row 6's only character, so the row counts as empty and the dump ends with row 4.
  // Rows 1 and 3 are empty too but come before the last used row, so they stay as bare line ends.
  s.WriteChar(0);  // a zero cell shows as a blank
  EXPECT_EQ(s.Dump(), "\n" + Cp437ToUtf8("\xC9\xCD\xBB", true) + "\n\n    " +
                          Cp437ToUtf8("\x86", true) + " end\n");
  EXPECT_EQ(s.Dump().find('\r'), std::string::npos);
}

}  // namespace
