#ifndef QUILLDEX_CONSOLE_DATE_TEXTS_H_
#define QUILLDEX_CONSOLE_DATE_TEXTS_H_

#include <string>

class Clock;

/// Today as " 5. marts 1995": day right-aligned in 2, ". ", month name, " ", year.
std::string DateLongText(Clock& clock);

/// Today as "05.03.1995".
std::string DateText(Clock& clock);

/// Now as " 9:05:07": hour right-aligned in 2, minutes and seconds in 2 digits.
std::string TimeText(Clock& clock);

#endif  // QUILLDEX_CONSOLE_DATE_TEXTS_H_
