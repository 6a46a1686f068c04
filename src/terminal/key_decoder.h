#ifndef QUILLDEX_TERMINAL_KEY_DECODER_H_
#define QUILLDEX_TERMINAL_KEY_DECODER_H_

#include <cstddef>
#include <string_view>
#include <vector>

/// DOS scan codes of the keys without a character code.
enum ScanCode : int {
  kScanShiftTab = 15,
  kScanF1 = 59,  // F1 to F10 are 59 to 68
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

/// Decodes the first key in the bytes a terminal sent: a UTF-8 character becomes its CP437
/// code (one CP437 lacks the codes of its transliteration, "EUR" for the euro sign), a
/// cursor or function key's escape sequence becomes 0 and its scan code, an ESC that starts
/// no sequence is the Escape key (27). The codes are appended to `codes`; a sequence that
/// names no known key, and a character that cannot be transliterated, give none.
/// Returns how many bytes the key took, or 0 when the bytes are only the start of a longer
/// key and `more_may_follow` (the caller then waits a moment for the rest).
size_t DecodeTerminalKey(std::string_view bytes, bool more_may_follow, std::vector<int>* codes);

#endif  // QUILLDEX_TERMINAL_KEY_DECODER_H_
