#include "run/setup_file.h"

#include <memory>
#include <string>
#include <vector>

#include "core/stops.h"
#include "core/text.h"
#include "disk/disk_interface.h"
#include "disk/file_exists.h"

namespace {

constexpr size_t kNameWidth = 8;
constexpr size_t kDescriptionPatternCount = 10;
constexpr size_t kDescriptionPatternWidth = 14;
constexpr size_t kFilePatternCount = 5;
constexpr size_t kFilePatternWidth = 10;

const char* const kLifetimeMessage =
    "Incorrect setup-file (Lifetime for NEW files). Please correct file";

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

void ReadSetupFile(DiskInterface& disk, SetupSteps& steps, RunSettings* settings) {
  RunSettings& s = *settings;
  int result = kIoOk;
  std::unique_ptr<InputFile> file = disk.OpenRead(kSetupFileName, &result);
  if (!file) SetupStop(std::string(kSetupFileName) + " was not found !");

  s.system_name = FixedWidth(ReadSetupLine(*file), kNameWidth);
  s.recipient_name = FixedWidth(ReadSetupLine(*file), kNameWidth);
  s.great_name_asc = ReadSetupLine(*file);
  s.great_name_bin = ReadSetupLine(*file);
  s.news_file_name = ReadSetupLine(*file);

  // Paths are kept whole: a shortened path would name another file.
  std::string label_path = ReadSetupLine(*file);
  if (!HoldsNone(label_path) && FileExists(disk, label_path)) {
    steps.LoadLabelFile(label_path);
    s.labels_loaded = true;
  }

  std::string message_path = ReadSetupLine(*file);
  if (!HoldsNone(message_path)) {
    s.message_file_on = true;
    s.message_file_path = message_path;
  }

  s.news_on = ReadSetupLine(*file) == "YES" && s.mode == ListMode::kBin;

  if (!ParseSetupNumber(ReadSetupLine(*file), &s.news_lifetime)) SetupStop(kLifetimeMessage);

  for (std::string line = ReadSetupLine(*file); !IsEndLine(line); line = ReadSetupLine(*file)) {
    if (s.description_line_patterns.size() < kDescriptionPatternCount)
      s.description_line_patterns.push_back(line.substr(0, kDescriptionPatternWidth));
  }
  for (std::string line = ReadSetupLine(*file); !IsEndLine(line); line = ReadSetupLine(*file)) {
    if (s.delete_file_patterns.size() < kFilePatternCount)
      s.delete_file_patterns.push_back(line.substr(0, kFilePatternWidth));
  }
  // The last section stops at the line after its fifth entry; nothing further is read.
  for (std::string line = ReadSetupLine(*file);
       !IsEndLine(line) && s.remove_line_patterns.size() < kFilePatternCount;
       line = ReadSetupLine(*file)) {
    s.remove_line_patterns.push_back(line.substr(0, kFilePatternWidth));
  }
  file.reset();

  if (s.make_great) {
    if (s.mode == ListMode::kAsc && FileExists(disk, "HEADER.ASC")) {
      s.great_header = GreatHeaderKind::kAsc;
    } else if (s.mode == ListMode::kBin && FileExists(disk, "HEADER.BIN")) {
      s.great_header = GreatHeaderKind::kBin;
    }
  }

  if (s.news_on) steps.PrepareNewsFile(s);
}
