#ifndef QUILLDEX_DOS_TEXT_ENCODING_H_
#define QUILLDEX_DOS_TEXT_ENCODING_H_

#include <string>
#include <string_view>

/// The UTF-8 byte order mark.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

/// True when `text` is valid UTF-8 as far as it goes: a sequence cut off by the end of the
/// text (a line read only in part) counts as valid.
bool IsValidUtf8Prefix(std::string_view text);

/// True when `text` holds a byte of 128 or more.
bool HoldsNonAscii(std::string_view text);

/// True when a text is to be read as UTF-8: it is valid UTF-8 and holds a multi-byte
/// sequence. Anything else is CP437 (plain ASCII is both).
bool LooksLikeUtf8(std::string_view text);

/// Converts UTF-8 text to CP437: characters CP437 has become their codes, others are
/// transliterated ("EUR" for the euro sign), and what neither can render, or an invalid
/// sequence, becomes "?". At most `max_bytes` bytes of the result are made.
std::string Utf8TextToCp437(std::string_view text, size_t max_bytes = std::string::npos);

/// A description as it arrived: converted to CP437 when it looks like UTF-8 (see
/// LooksLikeUtf8), else kept as it is.
std::string DescriptionToCp437(const std::string& text);

#endif  // QUILLDEX_DOS_TEXT_ENCODING_H_
