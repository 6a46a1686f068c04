/*
 * Turns sounds into bell rings and delays into real sleeps; a flag keeps a tone that changes pitch
 * from ringing again before ToneOff.
 */
#include "terminal/terminal_sound.h"

#include <errno.h>
#include <time.h>

TerminalSound::TerminalSound(std::function<void()> ring, std::function<void()> before_wait)
    : ring_(std::move(ring)), before_wait_(std::move(before_wait)) {}

void TerminalSound::Bell() { ring_(); }

void TerminalSound::ToneOn(int) {
  if (!tone_on_) ring_();
  tone_on_ = true;
}

void TerminalSound::ToneOff() { tone_on_ = false; }

void TerminalSound::Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  if (before_wait_) before_wait_();
  struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal cuts the sleep short and leaves the remainder in left.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
