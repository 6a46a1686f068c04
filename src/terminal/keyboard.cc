/*
 * Queues bytes as key codes, with a mark bit above the low eight for characters converted from
 * UTF-8, which ReadKey strips off again.
 */
#include "terminal/keyboard.h"

ScriptedKeyboard::ScriptedKeyboard(const std::string& bytes) { Feed(bytes); }

void ScriptedKeyboard::Feed(const std::string& bytes, bool from_text) {
  for (char ch : bytes) {
    int c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      // After a CR the Enter is already queued, even when the CR ended an earlier Feed.
      if (!last_was_cr_) codes_.push_back(13);
      last_was_cr_ = false;
      continue;
    }
    last_was_cr_ = (c == '\r');
    codes_.push_back(c == '\r' ? 13 : (from_text && c >= 128 ? c | kFromTextMark : c));
  }
}

int ScriptedKeyboard::ReadKey() {
  last_from_text_ = false;
  if (codes_.empty()) {
    ++reads_at_end_;
    return kEndOfInput;
  }
  int c = codes_.front();
  codes_.pop_front();
  last_from_text_ = (c & kFromTextMark) != 0;
  return c & 0xFF;
}

bool ScriptedKeyboard::KeyPressed() { return !codes_.empty(); }
