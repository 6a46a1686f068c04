#include "console/date_texts.h"

#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"

namespace {

const char* const kMonthNames[12] = {"january", "febuary", "marts",     "april",
                                     "may",     "june",    "july",      "august",
                                     "september", "october", "november", "december"};

}  // namespace

std::string DateLongText() {
  ClockReading now = Dos().clock->Now();
  char day[16];
  std::snprintf(day, sizeof day, "%2d", now.day);
  const char* month = (now.month >= 1 && now.month <= 12) ? kMonthNames[now.month - 1] : "";
  return std::string(day) + ". " + month + " " + std::to_string(now.year);
}

std::string DateText() {
  ClockReading now = Dos().clock->Now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%d", now.day, now.month, now.year);
  return text;
}

std::string TimeText() {
  ClockReading now = Dos().clock->Now();
  char text[32];
  std::snprintf(text, sizeof text, "%2d:%02d:%02d", now.hour, now.minute, now.second);
  return text;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::vector<SearchRec> entries;
  return Dos().disk->FindEntries(path, kSearchFilesAndDirs, &entries) == kIoOk &&
         !entries.empty();
}
