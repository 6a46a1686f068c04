#ifndef QUILLDEX_TERMINAL_SCREEN_H_
#define QUILLDEX_TERMINAL_SCREEN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// One character cell: a CP437 code and a DOS text attribute (background in bits 4-6, the
/// intensity bit 3; the text colour is never set and shows as the terminal's own).
struct ScreenCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

/// Receives what a Screen does, so that a terminal can show it live.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  /// Text written before the screen was first cleared, as it was written (CP437).
  virtual void OnEarlyText(const std::string& text) = 0;
  /// Cells changed (after the first clear).
  virtual void OnChange() = 0;
  /// The bell character was written.
  virtual void OnBell() = 0;
};

/// The 80 x 25 text console held in memory, with windows, scrolling and cursor rules as on
/// DOS. Positions are 1-based; GoTo and the cursor are relative to the current window.
class Screen {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;

  Screen();

  /// Makes columns x1-x2, rows y1-y2 (screen positions) the window; the cursor goes to its
  /// top-left corner. Invalid corners are ignored.
  void SetWindow(int x1, int y1, int x2, int y2);
  /// Fills the window with blanks in the current attribute; cursor to the window's (1, 1).
  void ClearWindow();
  /// Moves the cursor within the window; a position outside the window is ignored.
  void GoTo(int x, int y);
  int CursorX() const;  ///< Cursor column within the window.
  int CursorY() const;  ///< Cursor row within the window.

  /// Background colour (0 black, 1 blue, ...) for text written afterwards.
  void SetBackground(int colour);
  /// Intensity bit of the text colour for text written afterwards.
  void SetIntensity(bool high);

  /// Writes one character at the cursor: 7 rings the bell and leaves the cursor, 8 moves it
  /// one column left without erasing, 10 moves it one row down, 13 to column 1; any other
  /// code is put at the cursor, which moves right. Past the window's last column the cursor
  /// goes to column 1 of the next row; past its last row the window scrolls up one row.
  void WriteChar(uint8_t c);
  /// Writes every character of the text by the rules of WriteChar.
  void Write(const std::string& text);
  /// Ends the line: cursor to column 1 of the next row (scrolling at the bottom).
  void EndLine();
  /// Write(text) and EndLine().
  void WriteLine(const std::string& text);
  /// Writes a number right-aligned in `width` columns (wider when it needs more).
  void WriteNumber(int64_t value, int width);

  /// A copy of the whole screen, characters and colours, with window, cursor and attribute.
  struct Saved {
    std::vector<ScreenCell> cells;
    int x1, y1, x2, y2, cx, cy;
    uint8_t attr;
  };
  Saved Save() const;
  void Restore(const Saved& saved);

  /// The cell at screen position (x, y).
  const ScreenCell& At(int x, int y) const;
  /// The characters of screen row y, 80 CP437 bytes.
  std::string RowText(int y) const;
  /// Absolute cursor position on the screen.
  int ScreenCursorX() const;
  int ScreenCursorY() const;
  /// True once the screen has been cleared for the first time.
  bool Cleared() const;

  /// The final-screen dump: rows 1 to the last row holding a non-blank character, each
  /// without trailing blanks, converted to UTF-8, each ended by LF.
  std::string Dump() const;

  /// Tells `observer` (may be null) about every change.
  void SetObserver(ScreenObserver* observer);

 private:
  void PutCell(uint8_t c);
  void NewLine();
  void ScrollWindow();
  void Changed();

  std::vector<ScreenCell> cells_;
  int x1_ = 1, y1_ = 1, x2_ = kWidth, y2_ = kHeight;
  int cx_ = 1, cy_ = 1;  // absolute
  uint8_t attr_ = 0x07;
  bool cleared_ = false;
  ScreenObserver* observer_ = nullptr;
};

#endif  // QUILLDEX_TERMINAL_SCREEN_H_
