#include "terminal/terminal_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "terminal/key_decoder.h"
#include "process/signals.h"

namespace {

// How long the rest of an escape sequence may take to arrive before a lone ESC counts as
// the Escape key.
constexpr int kEscapeWaitMs = 50;
// While waiting for a key, the screen is brought up to date this often (a resized terminal
// is drawn again).
constexpr int kRedrawWhileWaitingMs = 250;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, std::function<void()> before_wait)
    : fd_(fd), before_wait_(std::move(before_wait)) {}

bool TerminalKeyboard::EnterRawMode() {
  if (tcgetattr(fd_, &saved_) != 0) return false;
  struct termios raw = saved_;
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
  raw_ = true;
  return true;
}

void TerminalKeyboard::RestoreMode() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

bool TerminalKeyboard::ReadMore(int timeout_ms) {
  if (ended_) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0 && errno == EINTR) return false;
  if (ready <= 0) {
    if (ready < 0) ended_ = true;
    return false;
  }
  char buffer[256];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    ended_ = true;  // the terminal is gone
    return false;
  }
  bytes_.append(buffer, static_cast<size_t>(n));
  return true;
}

void TerminalKeyboard::Decode(bool final) {
  std::vector<int> codes;
  size_t at = 0;
  while (at < bytes_.size()) {
    const size_t before = codes.size();
    size_t used = DecodeTerminalKey(std::string_view(bytes_).substr(at), !final, &codes);
    if (used == 0) break;
    // A character typed as UTF-8: its codes are marked as text.
    if (static_cast<unsigned char>(bytes_[at]) >= 0x80) {
      for (size_t k = before; k < codes.size(); ++k) {
        if (codes[k] >= 128) codes[k] |= kFromTextMark;
      }
    }
    at += used;
  }
  bytes_.erase(0, at);
  codes_.insert(codes_.end(), codes.begin(), codes.end());
}

int TerminalKeyboard::ReadKey() {
  last_from_text_ = false;
  for (;;) {
    if (!codes_.empty()) {
      int c = codes_.front();
      codes_.pop_front();
      last_from_text_ = (c & kFromTextMark) != 0;
      return c & 0xFF;
    }
    if (!bytes_.empty()) {
      // The start of a longer key: wait a moment for its rest.
      if (!ReadMore(kEscapeWaitMs)) Decode(/*final=*/true);
      else Decode(/*final=*/false);
      continue;
    }
    if (ended_ || TerminationSignal() != 0) return kEndOfInput;
    if (before_wait_) before_wait_();
    if (ReadMore(kRedrawWhileWaitingMs)) Decode(/*final=*/false);
  }
}

bool TerminalKeyboard::KeyPressed() {
  while (ReadMore(0)) {
  }
  Decode(/*final=*/false);
  // A started sequence with nothing more waiting is taken as it is, so that a key reported
  // here can always be read without a wait.
  if (codes_.empty() && !bytes_.empty()) Decode(/*final=*/true);
  return !codes_.empty();
}
