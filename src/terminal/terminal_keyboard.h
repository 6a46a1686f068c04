#ifndef QUILLDEX_TERMINAL_TERMINAL_KEYBOARD_H_
#define QUILLDEX_TERMINAL_TERMINAL_KEYBOARD_H_

#include <termios.h>

#include <deque>
#include <functional>
#include <string>

#include "terminal/keyboard.h"

/// Keys from a terminal in raw mode: one at a time, no echo, and no signals from keys
/// (Ctrl-C arrives as code 3). UTF-8 becomes CP437; cursor and function keys arrive as 0
/// and their scan code.
class TerminalKeyboard : public Keyboard {
 public:
  /// `before_wait` runs before every wait for a key (and now and then during a long one), so
  /// that the screen is up to date while the operator reads it.
  TerminalKeyboard(int fd, std::function<void()> before_wait);

  /// Puts the terminal into raw mode, keeping its modes for RestoreMode.
  bool EnterRawMode();
  /// Gives the terminal its modes back. Safe in a signal handler.
  void RestoreMode();

  int ReadKey() override;
  bool KeyPressed() override;
  bool LastKeyFromText() const override { return last_from_text_; }

 private:
  /// Reads what is waiting, waiting at most `timeout_ms` (-1: until something comes).
  /// False when nothing came.
  bool ReadMore(int timeout_ms);
  /// Turns the bytes read into codes; with `final`, a started sequence is taken as it is.
  void Decode(bool final);

  int fd_;
  std::function<void()> before_wait_;
  std::string bytes_;
  std::deque<int> codes_;
  bool ended_ = false;
  bool raw_ = false;
  bool last_from_text_ = false;
  struct termios saved_ {};
};

#endif  // QUILLDEX_TERMINAL_TERMINAL_KEYBOARD_H_
