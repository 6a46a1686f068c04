/*
 * Pads, cuts and upper-cases text byte by byte, so widths equal columns only in a one-byte
 * character set such as CP437.
 */
#include "core/text.h"

std::string YesNo(bool on) { return on ? "YES" : "NO "; }

std::string FixedWidth(const std::string& text, size_t width) {
  std::string fixed = text.substr(0, width);
  fixed.resize(width, ' ');
  return fixed;
}

std::string PadRight(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

// The minus sign takes a column too: in width 4, -12 gets one blank, and 10000 comes out five
// wide.
std::string NumberField(int64_t value, size_t width) {
  return PadLeft(std::to_string(value), width);
}

uint8_t NationalUpCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  // These pairs are not 32 apart like the ASCII letters, so each is mapped singly.
  if (c == 134) return 143;
  if (c == 145) return 146;
  if (c == 155) return 157;
  return c;
}

std::string UpCaseText(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(NationalUpCase(static_cast<uint8_t>(c)));
  return out;
}
