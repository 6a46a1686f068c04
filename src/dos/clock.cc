/*
 * Reads the host's clock through the C library, as local calendar fields or as nanoseconds.
 */
#include "dos/clock.h"

#include <ctime>

bool LocalTimeOf(std::time_t when, ClockReading* reading) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return false;
  // The C library counts years from 1900 and months from 0: 94 and 0 become 1994 and 1.
  reading->year = local.tm_year + 1900;
  reading->month = local.tm_mon + 1;
  reading->day = local.tm_mday;
  reading->hour = local.tm_hour;
  reading->minute = local.tm_min;
  reading->second = local.tm_sec;
  return true;
}

ClockReading SystemClock::Now() {
  ClockReading reading;
  // If conversion fails, the reading keeps its defaults, 1980-01-01 at midnight.
  LocalTimeOf(std::time(nullptr), &reading);
  return reading;
}

int64_t Clock::HostNanoseconds() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  // Widened before multiplying, so the product is computed in 64 bits.
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
