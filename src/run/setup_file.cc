#include "run/setup_file.h"

#include <memory>
#include <string>
#include <vector>

#include "console/console_input.h"
#include "console/date_texts.h"
#include "outputs/news_file.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "platform/screen.h"
#include "register/description_sources.h"
#include "run/run_settings.h"
#include "run/stops.h"

namespace {

constexpr size_t kNameWidth = 8;
constexpr size_t kDescriptionPatternCount = 10;
constexpr size_t kDescriptionPatternWidth = 14;
constexpr size_t kFilePatternCount = 5;
constexpr size_t kFilePatternWidth = 10;

const char* const kLifetimeMessage =
    "Incorrect setup-file (Lifetime for NEW files). Please correct file";

/// The first `width` characters, padded with blanks to exactly `width`.
std::string FixedWidth(const std::string& text, size_t width) {
  std::string fixed = text.substr(0, width);
  fixed.resize(width, ' ');
  return fixed;
}

bool HoldsNone(const std::string& line) { return line.find("NONE") != std::string::npos; }

/// A section ends at a line that begins with six minus signs.
bool IsEndLine(const std::string& line) { return line.compare(0, 6, "------") == 0; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// Reads a whole number as an integer conversion does: leading blanks, an optional sign,
/// then decimal digits or "$" and hexadecimal digits, and nothing after them. False when the
/// text is not such a number or lies outside the 16-bit signed range.
bool ParseSetupNumber(const std::string& text, int* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  // The magnitude is capped just past the 16-bit range, so long digit runs cannot overflow.
  constexpr long kLimit = 32768;
  long magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) magnitude = kLimit + 1;
  }
  long result = negative ? -magnitude : magnitude;
  if (result < -32768 || result > 32767) return false;
  *value = static_cast<int>(result);
  return true;
}

}  // namespace

std::string ReadSetupLine(InputFile& file) {
  std::string line;
  while (!file.AtEnd()) {
    file.ReadLine(&line);
    if (!line.empty() && line[0] != '#') break;
  }
  // The file must go on after every line taken from it.
  if (file.AtEnd()) SetupStop("Error in setup file... Please correct");
  return UpCaseText(line);
}

void ReadSetupFile() {
  RunSettings& s = Settings();
  Dos().screen->ClearWindow();

  int result = kIoOk;
  std::unique_ptr<InputFile> file = Dos().disk->OpenRead(kSetupFileName, &result);
  if (!file) SetupStop(std::string(kSetupFileName) + " was not found !");

  s.SystemName = FixedWidth(ReadSetupLine(*file), kNameWidth);
  s.RecipientName = FixedWidth(ReadSetupLine(*file), kNameWidth);
  s.GreatNameAsc = ReadSetupLine(*file);
  s.GreatNameBin = ReadSetupLine(*file);
  s.NewsFileName = ReadSetupLine(*file);

  // Paths are kept whole: a shortened path would name another file.
  std::string label_path = ReadSetupLine(*file);
  if (!HoldsNone(label_path) && FileExists(label_path)) LoadLabelFile(label_path);

  std::string message_path = ReadSetupLine(*file);
  if (!HoldsNone(message_path)) {
    s.MessageFileOn = true;
    s.MessageFilePath = message_path;
  }

  s.NewsOn = ReadSetupLine(*file) == "YES" && s.Mode == ListMode::kBin;

  if (!ParseSetupNumber(ReadSetupLine(*file), &s.NewsLifetime)) SetupStop(kLifetimeMessage);

  for (std::string line = ReadSetupLine(*file); !IsEndLine(line); line = ReadSetupLine(*file)) {
    if (s.DescriptionLinePatterns.size() < kDescriptionPatternCount)
      s.DescriptionLinePatterns.push_back(line.substr(0, kDescriptionPatternWidth));
  }
  for (std::string line = ReadSetupLine(*file); !IsEndLine(line); line = ReadSetupLine(*file)) {
    if (s.DeleteFilePatterns.size() < kFilePatternCount)
      s.DeleteFilePatterns.push_back(line.substr(0, kFilePatternWidth));
  }
  // The last section stops at the line after its fifth entry; nothing further is read.
  for (std::string line = ReadSetupLine(*file);
       !IsEndLine(line) && s.RemoveLinePatterns.size() < kFilePatternCount;
       line = ReadSetupLine(*file)) {
    s.RemoveLinePatterns.push_back(line.substr(0, kFilePatternWidth));
  }
  file.reset();

  if (s.MakeGreat) {
    if (s.Mode == ListMode::kAsc && FileExists("HEADER.ASC")) {
      s.GreatHeader = GreatHeaderKind::kAsc;
    } else if (s.Mode == ListMode::kBin && FileExists("HEADER.BIN")) {
      s.GreatHeader = GreatHeaderKind::kBin;
    }
  }

  if (s.NewsOn) PrepareNewsFile();
}
