/*
 * Turns a Clock's current reading into a long date, a numeric date or a time of day, with each
 * call taking its own reading.
 */
#include "console/date_texts.h"

#include <cstdio>

#include "dos/clock.h"

namespace {

const char* const kMonthNames[12] = {"january", "febuary", "marts",     "april",
                                     "may",     "june",    "july",      "august",
                                     "september", "october", "november", "december"};

}  // namespace

std::string DateLongText(Clock& clock) {
  ClockReading now = clock.Now();
  char day[16];
  std::snprintf(day, sizeof day, "%2d", now.day);
  // Months count from 1 and the table from 0, so month 3 reads index 2, "marts"; a month outside 1
  // to 12 gives an empty name.
  const char* month = (now.month >= 1 && now.month <= 12) ? kMonthNames[now.month - 1] : "";
  return std::string(day) + ". " + month + " " + std::to_string(now.year);
}

std::string DateText(Clock& clock) {
  ClockReading now = clock.Now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%d", now.day, now.month, now.year);
  return text;
}

std::string TimeText(Clock& clock) {
  ClockReading now = clock.Now();
  char text[32];
  std::snprintf(text, sizeof text, "%2d:%02d:%02d", now.hour, now.minute, now.second);
  return text;
}
