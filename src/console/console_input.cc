#include "console/console_input.h"

#include "core/termination.h"
#include "core/text.h"
#include "terminal/keyboard.h"
#include "terminal/screen.h"
#include "terminal/sound.h"

namespace {

constexpr uint8_t kPlaceholder = 178;  // the shade block that marks an input field

// Leaves out 127, which ReadLineLimited takes as a backspace, and 166 to 170, which it refuses.
bool IsTextCharacter(int c) {
  return (c >= 32 && c <= 126) || (c >= 128 && c <= 165) || c == 171 || c == 172;
}

/// A character typed as UTF-8 may be any printable CP437 character: letters, Greek and
/// symbols (ß 225, Ω 234, ± 241). The shade, line and block characters 176 to 223 stay out,
/// as for a key typed as a code: the field's own marks are shades, and the screen's and the
/// registers' frames are lines. 255 is a blank without a glyph.
bool IsTypedTextCharacter(int c) {
  return IsTextCharacter(c) || (c >= 128 && c <= 175) || (c >= 224 && c <= 254);
}

/// Writes a question text by its markup.
void WritePromptText(Screen& screen, const std::string& text) {
  screen.SetIntensity(false);
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 32) {
      screen.WriteChar('^');
      screen.WriteChar(static_cast<uint8_t>(c + 64));
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '@') {
      screen.EndLine();
      ++i;
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '!') {
      // A "%!" that ends the text has no letter to brighten; the skip below still passes over it,
      // so neither mark is shown.
      if (i + 2 < text.size()) {
        screen.SetIntensity(true);
        screen.WriteChar(static_cast<uint8_t>(text[i + 2]));
        screen.SetIntensity(false);
      }
      i += 2;
    } else {
      screen.WriteChar(c);
    }
  }
}

}  // namespace

void Beep(Sound& sound) { sound.Bell(); }

void Siren(Sound& sound, int n) {
  if (n <= 0) return;
  for (int round = 0; round < n; ++round) {
    // The rise takes 500 steps and the fall 502, each 1 ms, so one round lasts 1002 ms.
    for (int f = 500; f <= 999; ++f) {
      sound.ToneOn(f);
      sound.Delay(1);
    }
    for (int f = 1000; f >= 499; --f) {
      sound.ToneOn(f);
      sound.Delay(1);
    }
    sound.ToneOff();
  }
}

std::string ReadLineLimited(Screen& screen, Keyboard& keyboard, Sound& sound, int max) {
  std::string text;
  for (;;) {
    int c = keyboard.ReadKey();
    StopIfTerminated();
    if (c == kEndOfInput || c == 13) {
      screen.EndLine();
      return text;
    }
    if (c == 0) {
      while (keyboard.KeyPressed()) keyboard.ReadKey();
      Beep(sound);
    } else if (keyboard.LastKeyFromText() ? IsTypedTextCharacter(c) : IsTextCharacter(c)) {
      if (static_cast<int>(text.size()) < max) {
        text.push_back(static_cast<char>(c));
        screen.WriteChar(static_cast<uint8_t>(c));
      } else {
        Beep(sound);
      }
    } else if (c == 8 || c == 127) {
      if (text.empty()) {
        Beep(sound);
      } else {
        text.pop_back();
        screen.WriteChar(8);
        screen.WriteChar(kPlaceholder);
        screen.WriteChar(8);
      }
    } else {
      Beep(sound);
    }
  }
}

HotKeyAnswer HotKeyPrompt(Screen& screen, Keyboard& keyboard, Sound& sound,
                          const std::string& text, int x, int y, const KeySet& keys,
                          const KeySet& extended_keys) {
  screen.GoTo(x, y);
  WritePromptText(screen, text);
  for (;;) {
    int c = keyboard.ReadKey();
    StopIfTerminated();
    // Tested before the cast to 8 bits, after which the end of input could pass for a key.
    if (c == kEndOfInput) return HotKeyAnswer{'N', false};
    uint8_t k = NationalUpCase(static_cast<uint8_t>(c));
    if (!keys.test(k)) {
      Beep(sound);
      continue;
    }
    // A 0 gets past this line only when `keys` contains 0, so a caller that wants `extended_keys`
    // must set it there too.
    if (k != 0) return HotKeyAnswer{k, false};
    int second = keyboard.ReadKey();
    if (second == kEndOfInput) return HotKeyAnswer{'N', false};
    if (extended_keys.test(static_cast<uint8_t>(second))) {
      return HotKeyAnswer{static_cast<uint8_t>(second), true};
    }
    Beep(sound);
  }
}

void WaitForAnyKey(Keyboard& keyboard) {
  // A cursor or function key is taken whole, so that its scan code is not read later as a
  // key of its own.
  if (keyboard.ReadKey() == 0) keyboard.ReadKey();
  StopIfTerminated();
}
