#ifndef QUILLDEX_TERMINAL_PIPE_KEYBOARD_H_
#define QUILLDEX_TERMINAL_PIPE_KEYBOARD_H_

#include <functional>
#include <string>

#include "terminal/keyboard.h"

/// Keys from a pipe or a file: the bytes in order, an LF or a CR LF counting as one Enter;
/// once the input has ended, every read gives kEndOfInput.
class PipeKeyboard : public Keyboard {
 public:
  /// `before_wait` runs before every wait for input.
  PipeKeyboard(int fd, std::function<void()> before_wait);

  int ReadKey() override;
  bool KeyPressed() override;
  bool LastKeyFromText() const override { return keys_.LastKeyFromText(); }

 private:
  /// Reads one block into the keys; false at the end of the input.
  bool ReadBlock();
  /// The keys of bytes read: converted to CP437 when they are UTF-8 (`*from_text` then).
  std::string Cp437Keys(std::string bytes, bool* from_text);

  int fd_;
  std::function<void()> before_wait_;
  ScriptedKeyboard keys_;
  bool ended_ = false;
  std::string tail_;  // a UTF-8 sequence that a read cut off, for the next read
};

#endif  // QUILLDEX_TERMINAL_PIPE_KEYBOARD_H_
