#ifndef QUILLDEX_TERMINAL_SOUND_H_
#define QUILLDEX_TERMINAL_SOUND_H_

/// Tone and delay. On a terminal the bell rings the terminal's bell and a tone rings it once
/// when it starts; without a terminal everything is silent and does not wait.
class Sound {
 public:
  virtual ~Sound() = default;
  virtual void Bell() = 0;
  virtual void ToneOn(int hertz) = 0;
  virtual void ToneOff() = 0;
  virtual void Delay(int milliseconds) = 0;
};

/// Sound that does nothing and counts what was asked of it (batch runs and tests).
class SilentSound : public Sound {
 public:
  void Bell() override { ++bells; }
  void ToneOn(int) override {
    if (!tone_on) ++tones_started;
    tone_on = true;
  }
  void ToneOff() override { tone_on = false; }
  void Delay(int milliseconds) override { delayed_ms += milliseconds; }

  int bells = 0;
  int tones_started = 0;
  long delayed_ms = 0;
  bool tone_on = false;
};

#endif  // QUILLDEX_TERMINAL_SOUND_H_
