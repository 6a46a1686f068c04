#ifndef QUILLDEX_CORE_TEXT_H_
#define QUILLDEX_CORE_TEXT_H_

#include <cstdint>
#include <string>

/// "YES" or "NO " (three characters either way).
std::string YesNo(bool on);

/// The text cut or padded with blanks to exactly `width`.
std::string FixedWidth(const std::string& text, size_t width);

/// The text padded with blanks on the right to `width`; a longer text is kept whole.
std::string PadRight(const std::string& text, size_t width);

/// The text right-aligned in `width` columns; a longer text is kept whole.
std::string PadLeft(const std::string& text, size_t width);

/// A number right-aligned in `width` columns, wider when it needs more.
std::string NumberField(int64_t value, size_t width);

/// Upper case of one CP437 character: a-z and the national letters 134, 145, 155.
uint8_t NationalUpCase(uint8_t c);

/// Every character through NationalUpCase; the length does not change.
std::string UpCaseText(const std::string& text);

#endif  // QUILLDEX_CORE_TEXT_H_
