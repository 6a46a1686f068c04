/*
 * Runs the renderer's output through a small model of a terminal and checks the picture that
 * results, besides a few exact bytes. In RendererRig a write to the Screen reaches the renderer,
 * whose sink records the bytes, counts the call and feeds them to FakeTerminal. Clock and terminal
 * size are plain fields, so a test moves time or resizes by assigning them. Positions count from 1
 * as in escape sequences, while cells and strings index from 0.
 */
#include "terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/cp437.h"

namespace {

/// A small terminal that understands what the renderer sends, to check what a real one
/// would show. It notes every write that would wrap or scroll.
struct FakeTerminal {
  FakeTerminal(int columns, int rows)
      : columns(columns), rows(rows), cells(rows, std::vector<Cell>(columns)) {}

  struct Cell {
    std::string glyph = " ";
    int background = -1;  // -1: the terminal's default
    bool bold = false;
  };

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        // A sequence must arrive whole in one Feed: nothing is kept between calls for one that is
        // split.
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        ASSERT_LT(j, bytes.size());
        Control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (c == '\n') {
        LineFeed();
        ++i;
      } else if (c == '\r') {
        x = 1, pending_wrap = false, ++i;
      } else if (c == '\a') {
        ++bells, ++i;
      } else if (c == '\b') {
        if (x > 1) --x;
        pending_wrap = false, ++i;
      } else {
        // The lead byte of a UTF-8 character gives its length, so a glyph of several bytes still
        // fills one cell: 0xE2 begins three bytes.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        Print(bytes.substr(i, length));
        i += length;
      }
    }
  }

  // Carries out one control sequence. Parameters are split at semicolons, so "0;44" gives 0 and
  // 44; a missing number stays -1, and other characters are skipped, so "?25" reads as 25.
  void Control(const std::string& params, char final) {
    std::vector<int> numbers;
    int n = -1;
    for (char ch : params) {
      if (ch >= '0' && ch <= '9') {
        n = (n < 0 ? 0 : n * 10) + (ch - '0');
      } else if (ch == ';') {
        numbers.push_back(n), n = -1;
      }
    }
    // The last number has no semicolon after it; pushing it here also means numbers[0] exists when
    // there are no parameters.
    numbers.push_back(n);
    if (final == 'H') {
      int row = numbers[0] > 0 ? numbers[0] : 1;
      int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
      y = std::min(row, rows), x = std::min(column, columns), pending_wrap = false;
    } else if (final == 'm') {
      for (int v : numbers) {
        // A missing number resets just as 0 does. The reset leaves foreground_set alone, so one
        // colour change anywhere in the output stays on record.
        if (v <= 0) background = -1, bold = false;
        else if (v == 1) bold = true;
        else if (v >= 40 && v <= 47) background = v - 40;
        else if (v == 49) background = -1;
        else foreground_set = true;
      }
    } else if (final == 'J') {
      // Erased cells take the background in force, so the order of colour and erase shows in the
      // picture. The cursor does not move.
      for (auto& row : cells) row.assign(columns, Cell{" ", background, false});
    } else if (final == 'l' || final == 'h') {
      cursor_visible = final == 'h';
    } else {
      ADD_FAILURE() << "unexpected control " << params << final;
    }
  }

  // Keeps the column. On the last row the top row is dropped and a blank one comes in below, which
  // counts as a scroll.
  void LineFeed() {
    pending_wrap = false;
    if (y < rows) {
      ++y;
    } else {
      ++scrolls;
      cells.erase(cells.begin());
      cells.emplace_back(columns, Cell{" ", background, false});
    }
  }

  // A glyph in the last column leaves the cursor there, and only the next one wraps. Filling 80
  // columns is therefore no wrap, while an 81st glyph counts one and goes to the next row.
  void Print(const std::string& glyph) {
    if (pending_wrap) {
      ++wraps;
      x = 1;
      LineFeed();
    }
    cells[y - 1][x - 1] = Cell{glyph, background, bold};
    if (x < columns) ++x;
    else pending_wrap = true;
  }

  std::string RowText(int row) const {
    std::string out;
    for (const Cell& cell : cells[row - 1]) out += cell.glyph;
    return out;
  }

  int columns, rows;
  std::vector<std::vector<Cell>> cells;
  int x = 1, y = 1;
  bool pending_wrap = false;
  int background = -1;
  bool bold = false;
  bool foreground_set = false;
  bool cursor_visible = true;
  int bells = 0, scrolls = 0, wraps = 0;
};

// The callbacks hold this and the screen holds a pointer to the renderer, so a rig must stay where
// it was built.
struct RendererRig {
  explicit RendererRig(TerminalSize size)
      : terminal(size.columns, size.rows),
        renderer(
            &screen, [this](const char* d, size_t n) { Feed(std::string(d, n)); },
            [this] { return terminal_size; }, [this] { return now_ms; }),
        terminal_size(size) {
    screen.SetObserver(&renderer);
  }
  void Feed(const std::string& bytes) {
    output += bytes;
    ++sink_calls;
    terminal.Feed(bytes);
  }

  Screen screen;
  FakeTerminal terminal;
  TerminalRenderer renderer;
  TerminalSize terminal_size;
  int64_t now_ms = 1000;
  std::string output;
  int sink_calls = 0;
};

/// A status-screen-like picture: a blue box with a bright title, a counter.
void DrawBox(Screen& s) {
  s.SetBackground(1);
  s.ClearWindow();
  s.GoTo(1, 1);
  // 1 + 78 + 1 characters fill all 80 columns, which brings the last column and its pending wrap
  // into play.
  s.Write("\xC9" + std::string(78, '\xCD') + "\xBB");
  s.GoTo(3, 2);
  s.SetIntensity(true);
  s.Write("Title");
  s.SetIntensity(false);
  s.GoTo(70, 25);
  s.Write("end");
  s.GoTo(5, 20);
}

TEST(TerminalRenderer, EarlyTextAtTheCursorThenTheScreenInPlace) {
  RendererRig rig({80, 30});
  rig.screen.Write("usage line\r\n\x07");
  EXPECT_EQ(rig.output, "usage line\r\n\a");  // as it came, the bell rung once
  EXPECT_EQ(rig.terminal.RowText(1).substr(0, 10), "usage line");

  DrawBox(rig.screen);
  rig.renderer.Finish();
  const FakeTerminal& t = rig.terminal;
  // The early text left the cursor on row 2, from where 30 line feeds would scroll only twice; 30
  // scrolls mean they began on the bottom row.
  EXPECT_EQ(t.scrolls, 30);  // what was shown went up into the terminal's history
  EXPECT_EQ(t.wraps, 0);
  EXPECT_FALSE(t.foreground_set);  // the text colour stays the terminal's own
  EXPECT_EQ(t.RowText(1), Cp437ToUtf8("\xC9" + std::string(78, '\xCD') + "\xBB", true));
  EXPECT_EQ(t.RowText(2).substr(0, 7), "  Title");
  EXPECT_EQ(t.cells[0][0].background, 4);   // DOS blue is ANSI background 4
  EXPECT_EQ(t.cells[24][40].background, 4);
  EXPECT_EQ(t.cells[25][0].background, -1);  // below the screen: untouched
  // The title covers columns 3 to 7, indexes 2 to 6, so index 8 lies past it.
  EXPECT_TRUE(t.cells[1][2].bold);
  EXPECT_FALSE(t.cells[1][8].bold);
  EXPECT_EQ(t.x, 5);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(t.background, -1);  // attributes reset at the end
  EXPECT_FALSE(t.bold);
  EXPECT_TRUE(t.cursor_visible);
  EXPECT_NE(rig.output.find("\x1b[0;44m"), std::string::npos);
  EXPECT_EQ(rig.output.find("\x1b[?1049"), std::string::npos);  // no alternate screen
}

TEST(TerminalRenderer, DrawsAtMostEveryIntervalAndOnlyWhatChanged) {
  RendererRig rig({80, 25});
  DrawBox(rig.screen);
  rig.renderer.Flush();
  int calls = rig.sink_calls;
  for (int i = 0; i < 100000; ++i) {
    rig.screen.GoTo(10, 16);
    rig.screen.WriteNumber(i, 6);
  }
  EXPECT_EQ(rig.sink_calls, calls);  // no time passed: nothing drawn yet
  // Exactly one interval passes, which must already be enough to draw.
  rig.now_ms += TerminalRenderer::kFlushIntervalMs;
  rig.output.clear();
  rig.screen.GoTo(10, 16);
  rig.screen.WriteNumber(100000, 6);
  EXPECT_EQ(rig.sink_calls, calls + 1);
  // None of the loop's numbers reached the terminal, so only the last one has to be sent: a cursor
  // move and a few digits.
  EXPECT_LT(rig.output.size(), 40u);  // the changed cells, not the screen
  EXPECT_EQ(rig.terminal.RowText(16).substr(9, 6), "100000");
  rig.output.clear();
  rig.renderer.Flush();  // nothing changed since
  EXPECT_EQ(rig.output, "");
}

TEST(TerminalRenderer, SmallTerminalShowsWhatFitsAndNeverScrolls) {
  for (TerminalSize size : {TerminalSize{40, 10}, TerminalSize{80, 24}, TerminalSize{1, 1}}) {
    RendererRig rig(size);
    DrawBox(rig.screen);
    // The cursor is clipped to the terminal: 40 by 10 puts it at 40, 10, while 80 by 24 leaves it
    // at 75, 24.
    rig.screen.GoTo(75, 24);
    rig.renderer.Finish();
    const FakeTerminal& t = rig.terminal;
    EXPECT_EQ(t.scrolls, size.rows) << size.columns;  // only the first push into history
    EXPECT_EQ(t.wraps, 0) << size.columns;
    // The row is cut before conversion, while one byte is still one column.
    EXPECT_EQ(t.RowText(1), Cp437ToUtf8(rig.screen.RowText(1).substr(0, size.columns), true));
    EXPECT_EQ(t.x, std::min(75, size.columns));
    EXPECT_EQ(t.y, std::min(24, size.rows));
  }
}

TEST(TerminalRenderer, ResizedTerminalIsDrawnAgain) {
  RendererRig rig({40, 10});
  DrawBox(rig.screen);
  rig.renderer.Flush();
  rig.terminal = FakeTerminal(80, 25);
  rig.terminal_size = {80, 25};
  // Nothing was written to the screen in between, so the new size alone must cause this drawing.
  rig.renderer.Flush();
  EXPECT_EQ(rig.terminal.RowText(25).substr(69, 3), "end");
  EXPECT_EQ(rig.terminal.wraps, 0);
  EXPECT_EQ(rig.terminal.scrolls, 0);
}

TEST(TerminalRenderer, NeverClearedLeavesTheEarlyTextAlone) {
  // Without a clear even Finish must add nothing, neither a reset nor a cursor move.
  RendererRig rig({80, 25});
  rig.screen.Write("only text\r\n");
  rig.renderer.Finish();
  EXPECT_EQ(rig.output, "only text\r\n");
}

}  // namespace
