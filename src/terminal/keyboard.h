#ifndef QUILLDEX_TERMINAL_KEYBOARD_H_
#define QUILLDEX_TERMINAL_KEYBOARD_H_

#include <deque>
#include <string>

/// What ReadKey gives once the input has ended.
constexpr int kEndOfInput = -1;

/// The keyboard: character codes one at a time; a key without a character code (cursor or
/// function key) arrives as 0 followed by its DOS scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// Waits for the next code (0 to 255), or gives kEndOfInput when the input has ended (the
  /// host keyboards also when a termination signal came: see TerminationSignal).
  virtual int ReadKey() = 0;
  /// True when a code is waiting to be read without a wait.
  virtual bool KeyPressed() = 0;
};

/// Keys from a byte string, read as from a pipe: bytes in order, an LF or a CR LF counting as
/// one Enter (13). For tests; the pipe keyboard reads standard input the same way.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(const std::string& bytes = "");
  /// Adds more bytes at the end of the input.
  void Feed(const std::string& bytes);
  int ReadKey() override;
  bool KeyPressed() override;
  /// How many reads found the input ended.
  int reads_at_end() const { return reads_at_end_; }

 private:
  std::deque<int> codes_;
  bool last_was_cr_ = false;
  int reads_at_end_ = 0;
};

#endif  // QUILLDEX_TERMINAL_KEYBOARD_H_
