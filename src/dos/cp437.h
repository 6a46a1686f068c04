#ifndef QUILLDEX_DOS_CP437_H_
#define QUILLDEX_DOS_CP437_H_

#include <cstdint>
#include <string>

/// The Unicode code point that CP437 shows for `byte` on screen (codes 1 to 31 and 127 as
/// their graphic symbols, 0 as a blank).
uint32_t Cp437Glyph(uint8_t byte);

/// Converts CP437 text to UTF-8. With `glyphs`, control codes become their screen symbols
/// (for showing a screen); without, bytes below 128 pass through unchanged (for host names).
std::string Cp437ToUtf8(const std::string& text, bool glyphs);

/// Converts UTF-8 text to CP437. Returns false when the text is not valid UTF-8 or holds a
/// character CP437 lacks; each such character then becomes "?" in `out`.
bool Utf8ToCp437(const std::string& text, std::string* out);

/// Appends the UTF-8 form of a code point.
void AppendUtf8(uint32_t code_point, std::string* out);

#endif  // QUILLDEX_DOS_CP437_H_
