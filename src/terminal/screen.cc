/*
 * Keeps the screen as one row-by-row vector of cells and applies console output to it. Written
 * text goes through PutCell, which moves the cursor and scrolls the window at its bottom; the
 * writer then calls Changed once for the whole text. Window corners and cursor are stored as
 * absolute 1-based positions, and GoTo, CursorX and CursorY translate to and from window
 * positions. Until the first ClearWindow the observer is handed the raw text; after it, only the
 * news that something changed.
 */
#include "terminal/screen.h"

#include <algorithm>

#include "dos/cp437.h"

Screen::Screen() : cells_(kWidth * kHeight) {}

void Screen::SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kWidth || y2 > kHeight || x1 > x2 || y1 > y2) return;
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  cx_ = x1;
  cy_ = y1;
}

void Screen::ClearWindow() {
  for (int y = y1_; y <= y2_; ++y) {
    for (int x = x1_; x <= x2_; ++x) cells_[(y - 1) * kWidth + (x - 1)] = ScreenCell{' ', attr_};
  }
  cx_ = x1_;
  cy_ = y1_;
  // Set before Changed, which stays silent while this is false, so the first clear is itself
  // reported.
  cleared_ = true;
  Changed();
}

void Screen::GoTo(int x, int y) {
  int ax = x1_ + x - 1;
  int ay = y1_ + y - 1;
  if (x < 1 || y < 1 || ax > x2_ || ay > y2_) return;
  cx_ = ax;
  cy_ = ay;
}

int Screen::CursorX() const { return cx_ - x1_ + 1; }
int Screen::CursorY() const { return cy_ - y1_ + 1; }
int Screen::ScreenCursorX() const { return cx_; }
int Screen::ScreenCursorY() const { return cy_; }
bool Screen::Cleared() const { return cleared_; }

void Screen::SetBackground(int colour) {
  // The mask 0x8F keeps bit 7, intensity and text colour: colour 1 turns 0x07 into 0x17.
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((colour & 7) << 4));
}

void Screen::SetIntensity(bool high) {
  attr_ = static_cast<uint8_t>(high ? (attr_ | 0x08) : (attr_ & ~0x08));
}

void Screen::ScrollWindow() {
  // With y 1-based, y * kWidth is where row y + 1 starts. Going top down, each row is copied up
  // before it is overwritten; a one-row window is just blanked.
  for (int y = y1_; y < y2_; ++y) {
    std::copy(cells_.begin() + (y * kWidth + x1_ - 1), cells_.begin() + (y * kWidth + x2_),
              cells_.begin() + ((y - 1) * kWidth + x1_ - 1));
  }
  for (int x = x1_; x <= x2_; ++x) cells_[(y2_ - 1) * kWidth + (x - 1)] = ScreenCell{' ', attr_};
}

void Screen::NewLine() {
  cx_ = x1_;
  if (cy_ < y2_) {
    ++cy_;
  } else {
    ScrollWindow();
  }
}

void Screen::PutCell(uint8_t c) {
  switch (c) {
    case 7:
      if (observer_) observer_->OnBell();
      return;
    case 8:
      if (cx_ > x1_) --cx_;
      return;
    case 10:
      if (cy_ < y2_) {
        ++cy_;
      } else {
        ScrollWindow();
      }
      return;
    case 13:
      cx_ = x1_;
      return;
    default:
      cells_[(cy_ - 1) * kWidth + (cx_ - 1)] = ScreenCell{c, attr_};
      // The wrap comes at once, not with the next character: in a full-width window, 80 characters
      // and then CR LF move down two rows.
      if (cx_ < x2_) {
        ++cx_;
      } else {
        NewLine();
      }
  }
}

void Screen::WriteChar(uint8_t c) {
  // The text still contains any code 7, which PutCell also reports through OnBell, so an observer
  // must skip it here or ring twice.
  if (!cleared_ && observer_) observer_->OnEarlyText(std::string(1, static_cast<char>(c)));
  PutCell(c);
  Changed();
}

void Screen::Write(const std::string& text) {
  if (!cleared_ && observer_) observer_->OnEarlyText(text);
  for (char c : text) PutCell(static_cast<uint8_t>(c));
  Changed();
}

void Screen::EndLine() { Write("\r\n"); }

void Screen::WriteLine(const std::string& text) { Write(text + "\r\n"); }

void Screen::WriteNumber(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
  Write(digits);
}

Screen::Saved Screen::Save() const { return Saved{cells_, x1_, y1_, x2_, y2_, cx_, cy_, attr_}; }

// The observer and cleared_ are not part of the copy and stay as they are.
void Screen::Restore(const Saved& saved) {
  cells_ = saved.cells;
  x1_ = saved.x1;
  y1_ = saved.y1;
  x2_ = saved.x2;
  y2_ = saved.y2;
  cx_ = saved.cx;
  cy_ = saved.cy;
  attr_ = saved.attr;
  Changed();
}

const ScreenCell& Screen::At(int x, int y) const { return cells_[(y - 1) * kWidth + (x - 1)]; }

std::string Screen::RowText(int y) const {
  std::string row(kWidth, ' ');
  for (int x = 1; x <= kWidth; ++x) row[x - 1] = static_cast<char>(At(x, y).ch);
  return row;
}

std::string Screen::Dump() const {
  std::vector<std::string> rows;
  int last = 0;
  for (int y = 1; y <= kHeight; ++y) {
    std::string row = RowText(y);
    for (char& c : row) {
      if (c == '\0') c = ' ';
    }
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) last = y;
    rows.push_back(row);
  }
  std::string out;
  for (int y = 0; y < last; ++y) {
    out += Cp437ToUtf8(rows[y], /*glyphs=*/true);
    out += '\n';
  }
  return out;
}

void Screen::SetObserver(ScreenObserver* observer) { observer_ = observer; }

void Screen::Changed() {
  if (cleared_ && observer_) observer_->OnChange();
}
