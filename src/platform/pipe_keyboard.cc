/*
 * Feeds bytes from a descriptor to `keys_` until a key is ready or input ends for good; ReadKey
 * waits for that, KeyPressed takes only what has already arrived.
 */
#include "platform/pipe_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

PipeKeyboard::PipeKeyboard(int fd, std::function<void()> before_wait)
    : fd_(fd), before_wait_(std::move(before_wait)) {}

bool PipeKeyboard::ReadBlock() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      keys_.Feed(std::string(buffer, static_cast<size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A non-blocking descriptor is empty for now: sleep until it is ready instead of spinning on
      // read.
      struct pollfd p = {fd_, POLLIN, 0};
      poll(&p, 1, -1);
      continue;
    }
    ended_ = true;  // end of input, or input that cannot be read
    return false;
  }
}

int PipeKeyboard::ReadKey() {
  while (!keys_.KeyPressed() && !ended_) {
    // Runs again before each further block when the last one completed no key.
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
