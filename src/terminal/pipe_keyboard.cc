#include "terminal/pipe_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "dos/text_encoding.h"
#include "process/signals.h"

namespace {

/// How long a wait for input lasts before it looks again whether the run is to end (a
/// signal that came just before the wait began does not break it off).
constexpr int kTerminationCheckMs = 200;

}  // namespace

std::string PipeKeyboard::Cp437Keys(std::string bytes, bool* from_text) {
  // Typed text that arrives as UTF-8 becomes CP437; CP437 bytes stay as they are.
  bytes.insert(0, tail_);
  tail_.clear();
  *from_text = LooksLikeUtf8(bytes);
  if (!*from_text) return bytes;
  // A sequence the read cut off waits for the rest of it.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) {
      tail_ = bytes.substr(bytes.size() - back);
      bytes.resize(bytes.size() - back);
    }
    break;
  }
  return Utf8TextToCp437(bytes);
}

PipeKeyboard::PipeKeyboard(int fd, std::function<void()> before_wait)
    : fd_(fd), before_wait_(std::move(before_wait)) {}

bool PipeKeyboard::ReadBlock() {
  char buffer[4096];
  for (;;) {
    if (TerminationSignal() != 0) return false;
    struct pollfd p = {fd_, POLLIN, 0};
    int ready = poll(&p, 1, kTerminationCheckMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      bool from_text = false;
      const std::string keys = Cp437Keys(std::string(buffer, static_cast<size_t>(n)), &from_text);
      keys_.Feed(keys, from_text);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) continue;
    ended_ = true;  // end of input, or input that cannot be read
    return false;
  }
}

int PipeKeyboard::ReadKey() {
  while (!keys_.KeyPressed() && !ended_) {
    if (TerminationSignal() != 0) return kEndOfInput;
    if (before_wait_) before_wait_();
    ReadBlock();
  }
  return keys_.ReadKey();
}

bool PipeKeyboard::KeyPressed() {
  while (!keys_.KeyPressed() && !ended_) {
    struct pollfd p = {fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ReadBlock();
  }
  return keys_.KeyPressed();
}
