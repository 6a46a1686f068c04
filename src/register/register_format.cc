#include "register/register_format.h"

#include <algorithm>
#include <charconv>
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
  // One allocation a line, with room for the description that follows.
  std::string line;
  line.reserve(kEntryPrefixLength + name.size() + 64);
  const auto pad_to = [&line](size_t width, size_t used) {
    if (used < width) line.append(width - used, ' ');
  };
  line += name;
  pad_to(kNameColumnWidth, name.size());
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  pad_to(kSizeColumnWidth, count);
  line.append(digits, count);
  const std::string date = FormatRegisterDate(year, month, day);
  pad_to(kDateColumnWidth, date.size());
  line += date;
  line.append(kDateGapWidth, ' ');
  return line;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// True when `line` holds a date column at `at`: "dd-mm/yy" right-aligned in 10 columns.
bool IsDateColumn(const std::string& line, size_t at) {
  if (line.size() < at + kDateColumnWidth) return false;
  const std::string field = line.substr(at, kDateColumnWidth);
  const size_t date = kDateColumnWidth - 8;  // where a two-digit day begins
  if (field.compare(0, date, std::string(date, ' ')) != 0) return false;
  const char* shape = "#-##/##";  // after the day's first column
  for (size_t i = 0; shape[i] != '\0'; ++i) {
    char c = field[date + 1 + i];
    if (shape[i] == '#' ? !IsDigit(c) : c != shape[i]) return false;
  }
  return field[date] == ' ' || IsDigit(field[date]);
}

}  // namespace

size_t EntryDescriptionStart(const std::string& line) {
  const size_t fallback = kEntryPrefixLength;
  size_t at = line.find(' ');
  if (at == 0 || at == std::string::npos) return fallback;
  while (at < line.size() && line[at] == ' ') ++at;
  size_t digits = at;
  while (at < line.size() && IsDigit(line[at])) ++at;
  if (at == digits || !IsDateColumn(line, at)) return fallback;
  at += kDateColumnWidth;
  if (at < line.size() && line[at] != ' ') return fallback;
  // Only a size wider than its column moves the description; a line whose columns were
  // narrowed by hand keeps the fixed column.
  return std::max(std::min(at + kDateGapWidth, line.size()), fallback);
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
