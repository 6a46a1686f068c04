#include "terminal/key_decoder.h"

#include <string>

#include "dos/cp437.h"
#include "dos/text_encoding.h"

namespace {

constexpr char kEsc = '\x1B';
// A control sequence longer than this is not a key; its ESC then counts alone.
constexpr size_t kLongestSequence = 16;

void AddExtended(int scan, std::vector<int>* codes) {
  codes->push_back(0);
  codes->push_back(scan);
}

/// The key of "ESC [ number ~" (or "ESC [ number ; modifiers ~"), or 0.
int TildeKey(int number) {
  switch (number) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return kScanF1 + number - 11;
    case 17: case 18: case 19: case 20: case 21: return kScanF1 + 5 + number - 17;
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
}

/// The key of a sequence ending in a letter ("ESC [ A", "ESC O P", "ESC [ 1 ; 5 A"), or 0.
int LetterKey(char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S': return kScanF1 + (final - 'P');
    case 'Z': return kScanShiftTab;
    default: return 0;
  }
}

/// "ESC [" sequences: parameters (digits and ";") and one final byte.
size_t DecodeCsi(std::string_view bytes, bool more_may_follow, std::vector<int>* codes) {
  // The Linux console sends F1 to F5 as "ESC [ [ A" to "ESC [ [ E".
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() == 3) return more_may_follow ? 0 : SIZE_MAX;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') AddExtended(kScanF1 + (bytes[3] - 'A'), codes);
    return 4;
  }
  size_t i = 2;
  int first = -1;
  while (i < bytes.size() && i < kLongestSequence) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (first < 0) first = 0;
      if (first < 1000) first = first * 10 + (c - '0');
      ++i;
      continue;
    }
    if (c == ';') {
      if (first < 0) first = 1;
      // Only the first parameter names the key; the modifiers after it are ignored.
      while (i < bytes.size() && i < kLongestSequence &&
             ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
        ++i;
      }
      continue;
    }
    if (c >= 0x20 && c <= 0x3F) {  // other parameter and intermediate bytes
      ++i;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {
      int scan = (c == '~') ? TildeKey(first) : LetterKey(c);
      if (scan != 0) AddExtended(scan, codes);
      return i + 1;
    }
    return SIZE_MAX;  // a control code: not a key's sequence
  }
  if (i >= kLongestSequence) return SIZE_MAX;
  return more_may_follow ? 0 : SIZE_MAX;
}

size_t DecodeEscape(std::string_view bytes, bool more_may_follow, std::vector<int>* codes) {
  if (bytes.size() == 1) {
    if (more_may_follow) return 0;
    codes->push_back(27);
    return 1;
  }
  size_t used = SIZE_MAX;
  if (bytes[1] == '[') {
    used = DecodeCsi(bytes, more_may_follow, codes);
  } else if (bytes[1] == 'O') {
    if (bytes.size() == 2) {
      used = more_may_follow ? 0 : SIZE_MAX;
    } else {
      int scan = LetterKey(bytes[2]);
      if (scan != 0) AddExtended(scan, codes);
      used = 3;
    }
  }
  if (used == SIZE_MAX) {
    // No key's sequence: the ESC is the Escape key, and what follows is read on its own.
    codes->push_back(27);
    return 1;
  }
  return used;
}

size_t Utf8Length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

size_t DecodeTerminalKey(std::string_view bytes, bool more_may_follow, std::vector<int>* codes) {
  if (bytes.empty()) return 0;
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  if (lead == kEsc) return DecodeEscape(bytes, more_may_follow, codes);
  if (lead < 0x80) {
    codes->push_back(lead);
    return 1;
  }
  size_t length = Utf8Length(lead);
  if (length == 0) return 1;  // a stray continuation byte or an invalid lead: dropped
  for (size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return more_may_follow ? 0 : 1;
    if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return 1;
  }
  // Its CP437 code, or the letters it is transliterated to ("EUR" for the euro sign) as
  // elsewhere; nothing for a character neither gives ("?").
  const std::string cp437 = Utf8TextToCp437(bytes.substr(0, length));
  if (cp437 != "?") {
    for (char c : cp437) codes->push_back(static_cast<unsigned char>(c));
  }
  return length;
}
