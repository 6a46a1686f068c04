#ifndef QUILLDEX_DOS_CLOCK_H_
#define QUILLDEX_DOS_CLOCK_H_

#include <cstdint>
#include <ctime>

/// A reading of the clock in local time.
struct ClockReading {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

/// The local time of a host time stamp; false when the C library cannot convert it.
bool LocalTimeOf(std::time_t when, ClockReading* reading);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() = 0;
  /// The host's time now, in nanoseconds since 1970: the clock the file system stamps files
  /// with (so faketime moves it too).
  virtual int64_t HostNanoseconds();
};

/// The host's clock through the C library, in local time (so faketime fixes it).
class SystemClock : public Clock {
 public:
  ClockReading Now() override;
};

/// A clock that always reads the same (tests).
class FixedClock : public Clock {
 public:
  explicit FixedClock(ClockReading reading = {}) : reading(reading) {}
  ClockReading Now() override { return reading; }
  ClockReading reading;
};

#endif  // QUILLDEX_DOS_CLOCK_H_
