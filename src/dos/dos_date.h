#ifndef QUILLDEX_DOS_DOS_DATE_H_
#define QUILLDEX_DOS_DOS_DATE_H_

#include <cstdint>

#include "dos/clock.h"

/// A date and time unpacked from the packed DOS form: the same fields as a clock reading.
using DosDateTime = ClockReading;

/// Packs into the DOS form: (year - 1980, month, day) in the high word, (hours, minutes,
/// two-second units) in the low word. Years are held within 1980 to 2107.
uint32_t PackDosDateTime(const DosDateTime& t);

/// Unpacks the DOS form.
DosDateTime UnpackDosDateTime(uint32_t packed);

#endif  // QUILLDEX_DOS_DOS_DATE_H_
