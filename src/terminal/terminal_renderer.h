#ifndef QUILLDEX_TERMINAL_TERMINAL_RENDERER_H_
#define QUILLDEX_TERMINAL_TERMINAL_RENDERER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/screen.h"

/// Columns and rows of a terminal.
struct TerminalSize {
  int columns = Screen::kWidth;
  int rows = Screen::kHeight;
};

/// Shows a Screen live in a terminal with ANSI escape sequences. Text written before the first
/// clear goes out as it comes, at the terminal's cursor; from the first clear on the screen is
/// drawn in place at the terminal's top-left corner, changed cells only, at most every
/// `kFlushIntervalMs`. A terminal smaller than the screen shows what fits.
class TerminalRenderer : public ScreenObserver {
 public:
  static constexpr int64_t kFlushIntervalMs = 30;

  /// Where the escape output goes (the terminal, or a test's buffer).
  using Sink = std::function<void(const char* data, size_t size)>;
  /// The terminal's size, asked at every drawing.
  using SizeSource = std::function<TerminalSize()>;
  /// A monotonic clock in milliseconds.
  using MsClock = std::function<int64_t()>;

  TerminalRenderer(const Screen* screen, Sink sink, SizeSource size, MsClock clock);

  void OnEarlyText(const std::string& text) override;
  void OnChange() override;
  void OnBell() override;

  /// Draws what changed since the last drawing, now.
  void Flush();
  /// The final drawing: every change, attributes reset, the cursor where the program left
  /// it and visible. Uses no more than the sink; runs once.
  void Finish();

 private:
  void Start(std::string* out);
  void DrawChanges(std::string* out);
  void SetAttribute(uint8_t attr, std::string* out);
  void MoveTo(int x, int y, std::string* out);
  void PlaceCursor(std::string* out);

  const Screen* screen_;
  Sink sink_;
  SizeSource size_;
  MsClock clock_;
  bool started_ = false;
  bool dirty_ = false;
  bool finished_ = false;
  int64_t last_flush_ms_ = INT64_MIN / 2;
  TerminalSize shown_size_;
  std::vector<ScreenCell> shown_;  // what the terminal shows now
  int term_x_ = 0, term_y_ = 0;    // the terminal's cursor; 0 when not known
  int term_attr_ = -1;             // the terminal's attribute; -1 when not known
};

#endif  // QUILLDEX_TERMINAL_TERMINAL_RENDERER_H_
