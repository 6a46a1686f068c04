#ifndef QUILLDEX_REGISTER_REGISTER_FORMAT_H_
#define QUILLDEX_REGISTER_REGISTER_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

/// Layout of a register file.
inline constexpr int kNameColumnWidth = 14;
inline constexpr int kSizeColumnWidth = 7;
inline constexpr int kDateColumnWidth = 10;
inline constexpr int kDateGapWidth = 1;
inline constexpr int kEntryPrefixLength = 32;
inline constexpr int kDescriptionMaxLength = 47;
inline constexpr int kHeaderDescriptionWidth = 60;

/// The register file of every registered directory.
inline constexpr const char* kRegisterFileName = "REGISTER.DIR";

/// The first line of a lifetime line, up to the lifetime text.
inline constexpr const char* kLifetimeLineStart = "* Lifetime (months): ";

/// "dd-mm/yy": the day right-aligned in 2, the month in 2 digits, the year's last 2 digits.
std::string FormatRegisterDate(int year, int month, int day);

/// The first 32 characters of an entry line (more when the size needs more than 7 digits):
/// name padded to 14, size right-aligned in 7, date right-aligned in 10, one blank.
std::string FormatEntryPrefix(const std::string& name, int64_t size, int year, int month,
                              int day);

/// Where the description of a register line begins (0-based): after the date column and its
/// gap, found behind the size field however many digits that has, so that a size wider than
/// its 7 columns does not move the date into the description. Never before column 33
/// (kEntryPrefixLength), where a line not laid out as an entry line (one added by hand)
/// has its description.
size_t EntryDescriptionStart(const std::string& line);

/// The BIN box content line: "\xBA ", the name padded to 12, " \xBA ", the description padded
/// or cut to 60, " \xBA". 79 characters when the name has at most 12.
std::string FormatBoxLine(const std::string& name, const std::string& description);

/// The BIN box's top and bottom borders, 79 characters each.
std::string BinTopBorder();
std::string BinBottomBorder();

/// The box content line of the area's main directory.
std::string MainAreaBoxLine();

/// The ASC header lines.
std::string AscPathLine(const std::string& path);
std::string AscLifetimeLine(const std::string& lifetime_text);

/// "* <bytes> Byte(s) in <files> file(s)."
std::string FormatFooter(int64_t bytes, int64_t files);

/// The lifetime text of a lifetime line: the text after its first ": " without its blanks,
/// cut to 2 characters, when that is a valid integer; otherwise "99".
std::string LifetimeTextOf(const std::string& line);

/// The lifetime in months of a lifetime text, as an unsigned 8-bit value; 99 = no lifetime.
uint8_t LifetimeValue(const std::string& text);

#endif  // QUILLDEX_REGISTER_REGISTER_FORMAT_H_
