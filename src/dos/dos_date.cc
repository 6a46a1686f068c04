#include "dos/dos_date.h"

uint32_t PackDosDateTime(const DosDateTime& t) {
  DosDateTime c = t;
  if (c.year < 1980) c = DosDateTime{1980, 1, 1, 0, 0, 0};
  if (c.year > 2107) c = DosDateTime{2107, 12, 31, 23, 59, 58};
  uint32_t date = ((c.year - 1980) << 9) | (c.month << 5) | c.day;
  uint32_t time = (c.hour << 11) | (c.minute << 5) | (c.second / 2);
  return (date << 16) | time;
}

DosDateTime UnpackDosDateTime(uint32_t packed) {
  uint32_t date = packed >> 16;
  uint32_t time = packed & 0xFFFF;
  DosDateTime t;
  t.year = 1980 + static_cast<int>(date >> 9);
  t.month = static_cast<int>((date >> 5) & 15);
  t.day = static_cast<int>(date & 31);
  t.hour = static_cast<int>(time >> 11);
  t.minute = static_cast<int>((time >> 5) & 63);
  t.second = static_cast<int>((time & 31) * 2);
  return t;
}
