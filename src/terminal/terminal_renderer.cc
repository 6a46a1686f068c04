#include "terminal/terminal_renderer.h"

#include <algorithm>

#include "dos/cp437.h"

namespace {

// The attribute bits a terminal shows: background (4-6) and intensity (3).
constexpr uint8_t kShownBits = 0x78;
// A blank cell on the terminal's default background.
constexpr ScreenCell kBlank{' ', 0x00};

// ANSI background colour numbers of the DOS colours 1 to 7 (0 is the terminal's default).
constexpr int kAnsiBackground[8] = {-1, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string* out) { *out += std::to_string(n); }

ScreenCell Shown(const ScreenCell& cell) {
  return ScreenCell{cell.ch, static_cast<uint8_t>(cell.attr & kShownBits)};
}

}  // namespace

TerminalRenderer::TerminalRenderer(const Screen* screen, Sink sink, SizeSource size,
                                   MsClock clock)
    : screen_(screen), sink_(std::move(sink)), size_(std::move(size)), clock_(std::move(clock)) {}

void TerminalRenderer::OnEarlyText(const std::string& text) {
  // Line ends and backspace act on the terminal as on the console; the bell rings through
  // OnBell; other control codes show as their symbols.
  std::string out;
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b == 7) continue;
    if (b == 8 || b == 10 || b == 13) {
      out.push_back(c);
    } else {
      AppendUtf8(Cp437Glyph(b), &out);
    }
  }
  if (!out.empty()) sink_(out.data(), out.size());
}

void TerminalRenderer::OnChange() {
  dirty_ = true;
  if (clock_() - last_flush_ms_ >= kFlushIntervalMs) Flush();
}

void TerminalRenderer::OnBell() { sink_("\a", 1); }

void TerminalRenderer::Start(std::string* out) {
  // Scroll what the terminal shows into its history, so that the lines written before stay
  // readable there, then draw from the top-left corner.
  *out += "\x1b[0m\x1b[999;1H";
  for (int i = 0; i < shown_size_.rows; ++i) out->push_back('\n');
  *out += "\x1b[H";
  shown_.assign(Screen::kWidth * Screen::kHeight, kBlank);
  term_x_ = 1;
  term_y_ = 1;
  term_attr_ = 0;
  started_ = true;
}

void TerminalRenderer::SetAttribute(uint8_t attr, std::string* out) {
  if (attr == term_attr_) return;
  *out += "\x1b[0";
  int background = kAnsiBackground[(attr >> 4) & 7];
  if (background >= 0) {
    *out += ";4";
    AppendNumber(background, out);
  }
  if (attr & 0x08) *out += ";1";
  out->push_back('m');
  term_attr_ = attr;
}

void TerminalRenderer::MoveTo(int x, int y, std::string* out) {
  if (x == term_x_ && y == term_y_) return;
  *out += "\x1b[";
  AppendNumber(y, out);
  out->push_back(';');
  AppendNumber(x, out);
  out->push_back('H');
  term_x_ = x;
  term_y_ = y;
}

void TerminalRenderer::DrawChanges(std::string* out) {
  int columns = std::min(shown_size_.columns, static_cast<int>(Screen::kWidth));
  int rows = std::min(shown_size_.rows, static_cast<int>(Screen::kHeight));
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= columns; ++x) {
      ScreenCell cell = Shown(screen_->At(x, y));
      ScreenCell& shown = shown_[(y - 1) * Screen::kWidth + (x - 1)];
      if (cell == shown) continue;
      MoveTo(x, y, out);
      SetAttribute(cell.attr, out);
      AppendUtf8(Cp437Glyph(cell.ch), out);
      shown = cell;
      // After the last column the terminal's cursor waits to wrap: place it anew next time.
      term_x_ = (x < shown_size_.columns) ? x + 1 : 0;
    }
  }
}

void TerminalRenderer::PlaceCursor(std::string* out) {
  int x = std::min(screen_->ScreenCursorX(), shown_size_.columns);
  int y = std::min(screen_->ScreenCursorY(), shown_size_.rows);
  MoveTo(std::max(x, 1), std::max(y, 1), out);
}

void TerminalRenderer::Flush() {
  if (finished_ || !screen_->Cleared()) return;
  TerminalSize size = size_();
  if (size.columns < 1) size.columns = 1;
  if (size.rows < 1) size.rows = 1;
  std::string out;
  if (!started_) {
    shown_size_ = size;
    Start(&out);
  } else if (size.columns != shown_size_.columns || size.rows != shown_size_.rows) {
    // The terminal was resized: draw everything again on a cleared terminal.
    shown_size_ = size;
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_.assign(Screen::kWidth * Screen::kHeight, kBlank);
    term_x_ = 1;
    term_y_ = 1;
    term_attr_ = 0;
  } else if (!dirty_) {
    return;
  }
  out += "\x1b[?25l";
  DrawChanges(&out);
  PlaceCursor(&out);
  out += "\x1b[?25h";
  dirty_ = false;
  last_flush_ms_ = clock_();
  sink_(out.data(), out.size());
}

void TerminalRenderer::Finish() {
  if (finished_) return;
  if (screen_->Cleared()) {
    dirty_ = true;
    Flush();
    std::string out = "\x1b[0m";
    term_x_ = 0;  // place the cursor even where it stands already
    PlaceCursor(&out);
    out += "\x1b[?25h";
    sink_(out.data(), out.size());
  }
  finished_ = true;
}
