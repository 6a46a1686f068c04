#ifndef QUILLDEX_TERMINAL_TERMINAL_SOUND_H_
#define QUILLDEX_TERMINAL_TERMINAL_SOUND_H_

#include <functional>

#include "terminal/sound.h"

/// Sound on a terminal, which has only its bell: the bell rings it, a tone rings it once when
/// it starts, and delays really wait.
class TerminalSound : public Sound {
 public:
  /// `ring` rings the terminal's bell; `before_wait` runs before every delay.
  TerminalSound(std::function<void()> ring, std::function<void()> before_wait);

  void Bell() override;
  void ToneOn(int hertz) override;
  void ToneOff() override;
  void Delay(int milliseconds) override;

 private:
  std::function<void()> ring_;
  std::function<void()> before_wait_;
  bool tone_on_ = false;
};

#endif  // QUILLDEX_TERMINAL_TERMINAL_SOUND_H_
