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
  /// True when the code ReadKey gave last is a character that arrived as UTF-8 text and
  /// became its CP437 code, not a byte taken as it stands (the line editor takes more of
  /// those).
  virtual bool LastKeyFromText() const { return false; }
};

/// A code of a key queue marked as converted from UTF-8 (see Keyboard::LastKeyFromText).
inline constexpr int kFromTextMark = 0x100;

/// Keys from a byte string, read as from a pipe: bytes in order, an LF or a CR LF counting as
/// one Enter (13). For tests; the pipe keyboard reads standard input the same way.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(const std::string& bytes = "");
  /// Adds more bytes at the end of the input; `from_text`: bytes converted from UTF-8,
  /// whose codes of 128 and more LastKeyFromText tells so.
  void Feed(const std::string& bytes, bool from_text = false);
  int ReadKey() override;
  bool KeyPressed() override;
  bool LastKeyFromText() const override { return last_from_text_; }
  /// How many reads found the input ended.
  int reads_at_end() const { return reads_at_end_; }

 private:
  std::deque<int> codes_;
  bool last_was_cr_ = false;
  bool last_from_text_ = false;
  int reads_at_end_ = 0;
};

#endif  // QUILLDEX_TERMINAL_KEYBOARD_H_
