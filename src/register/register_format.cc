#include "register/register_format.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace {

// CP437 box characters.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';
constexpr char kDoubleTeeDown = '\xCB';
constexpr char kDoubleTeeUp = '\xCA';

// Widths of the two parts of a box line between its borders.
constexpr int kBoxNameWidth = 12;
constexpr int kBoxLeftRule = 14;
constexpr int kBoxRightRule = 62;

std::string Border(char left, char tee, char right) {
  std::string line(1, left);
  line.append(kBoxLeftRule, kDoubleHorizontal);
  line += tee;
  line.append(kBoxRightRule, kDoubleHorizontal);
  line += right;
  return line;
}

}  // namespace

std::string FormatRegisterDate(int year, int month, int day) {
  const int yy = ((year % 100) + 100) % 100;
  if (day >= 0 && day <= 99 && month >= 0 && month <= 99) {
    // "%2d-%02d/%02d" without the printf machinery: one date for every file of a register.
    const char text[8] = {day >= 10 ? static_cast<char>('0' + day / 10) : ' ',
                          static_cast<char>('0' + day % 10), '-',
                          static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10),
                          '/', static_cast<char>('0' + yy / 10), static_cast<char>('0' + yy % 10)};
    return std::string(text, sizeof text);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%2d-%02d/%02d", day, month, yy);
  return text;
}

std::string FormatEntryPrefix(const std::string& name, int64_t size, int year, int month,
                              int day) {
  std::string line = PadRight(name, kNameColumnWidth);
  line += PadLeft(std::to_string(size), kSizeColumnWidth);
  line += PadLeft(FormatRegisterDate(year, month, day), kDateColumnWidth);
  line.append(kDateGapWidth, ' ');
  return line;
}

std::string FormatBoxLine(const std::string& name, const std::string& description) {
  std::string line;
  line += kDoubleVertical;
  line += ' ';
  line += PadRight(name, kBoxNameWidth);
  line += ' ';
  line += kDoubleVertical;
  line += ' ';
  line += PadRight(description.substr(0, kHeaderDescriptionWidth), kHeaderDescriptionWidth);
  line += ' ';
  line += kDoubleVertical;
  return line;
}

std::string BinTopBorder() { return Border(kDoubleTopLeft, kDoubleTeeDown, kDoubleTopRight); }

std::string BinBottomBorder() {
  return Border(kDoubleBottomLeft, kDoubleTeeUp, kDoubleBottomRight);
}

std::string MainAreaBoxLine() {
  return FormatBoxLine("Main Area", "This is the main directory for this area");
}

std::string AscPathLine(const std::string& path) { return "REGISTER FOR > " + path; }

std::string AscLifetimeLine(const std::string& lifetime_text) {
  return kLifetimeLineStart + lifetime_text;
}

std::string FormatFooter(int64_t bytes, int64_t files) {
  return "* " + std::to_string(bytes) + " Byte(s) in " + std::to_string(files) + " file(s).";
}

namespace {

/// An optional sign and one or more decimal digits.
bool IsInteger(const std::string& text) {
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string LifetimeTextOf(const std::string& line) {
  size_t colon = line.find(": ");
  if (colon == std::string::npos) return "99";
  // Blanks go before the text is cut to two characters, so that "  06" reads as 06 and
  // not as 0 (which would expire every file not written today).
  std::string text;
  for (char c : line.substr(colon + 2)) {
    if (c != ' ') text += c;
  }
  text.resize(std::min<size_t>(text.size(), 2));
  return IsInteger(text) ? text : "99";
}

uint8_t LifetimeValue(const std::string& text) {
  if (!IsInteger(text) || text.size() > 4) return 99;
  return static_cast<uint8_t>(std::stoi(text));
}
