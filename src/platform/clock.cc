/*
 * Gives the host's current local time in whole seconds.
 */
#include "platform/clock.h"

#include <ctime>

ClockReading SystemClock::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ClockReading r;
  // tm counts years from 1900, months from 0.
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  return r;
}
