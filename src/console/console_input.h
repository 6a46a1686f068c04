#ifndef QUILLDEX_CONSOLE_CONSOLE_INPUT_H_
#define QUILLDEX_CONSOLE_CONSOLE_INPUT_H_

#include <bitset>
#include <cstdint>
#include <string>

class Keyboard;
class Screen;
class Sound;

/// A set of key codes 0 to 255.
using KeySet = std::bitset<256>;

/// Rings the console's bell; the cursor does not move.
void Beep(Sound& sound);

/// n rounds of a rising and falling tone, about a second each; nothing for n <= 0.
void Siren(Sound& sound, int n);

/// Reads a line of at most `max` characters at the cursor, over the field's placeholders,
/// until Enter (or the end of the input). Refused keys beep. A character that arrived as
/// UTF-8 may be any printable CP437 character but the shade, line and block ones.
std::string ReadLineLimited(Screen& screen, Keyboard& keyboard, Sound& sound, int max);

/// The answer of HotKeyPrompt.
struct HotKeyAnswer {
  uint8_t key = 0;
  bool extended = false;
};

/// Writes the question at (x, y) by its markup ("%!" marks a hot key, "%@" breaks the line,
/// control codes show as "^" and a letter) and waits for a key of `keys` (upper-cased) or an
/// extended key of `extended_keys`. Once the input has ended, the answer is "N".
HotKeyAnswer HotKeyPrompt(Screen& screen, Keyboard& keyboard, Sound& sound,
                          const std::string& text, int x, int y, const KeySet& keys,
                          const KeySet& extended_keys);

/// Waits for any one key; returns at once when the input has ended.
void WaitForAnyKey(Keyboard& keyboard);

#endif  // QUILLDEX_CONSOLE_CONSOLE_INPUT_H_
