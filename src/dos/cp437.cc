/*
 * Converts text between code page 437 and UTF-8. One direction looks each byte up in two tables
 * and encodes the code point found; the other decodes a sequence and looks it up in a reverse
 * table built once from the upper half. Bytes that are not valid UTF-8, and characters without a
 * place in that table, become '?' and make the result false.
 */
#include "dos/cp437.h"

#include <array>

namespace {

// Pictures for bytes 0 to 31, indexed by the byte; used only when glyphs are wanted in place of
// control codes.
const uint16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by the byte less 128. The order matters both ways, as Utf8ToCp437 derives its bytes from
// the positions.
const uint16_t kHighChars[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Decodes one UTF-8 sequence at text[*i]; returns false (and steps one byte) when invalid.
bool DecodeUtf8(const std::string& text, size_t* i, uint32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(*i);
  int extra;
  uint32_t value;
  if (b0 < 0x80) {
    *cp = b0;
    ++*i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    value = b0 & 0x07;
  } else {
    ++*i;
    return false;
  }
  // The last byte needed is at *i + extra. A cut-off sequence costs one step per byte: a final E2
  // 82 gives two '?'.
  if (*i + extra >= text.size()) {
    ++*i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    uint8_t b = byte(*i + k);
    if ((b & 0xC0) != 0x80) {
      ++*i;
      return false;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // The least value each length may carry, by number of continuation bytes. It refuses overlong
  // forms: C0 80 decodes to 0, below 0x80. Surrogates and values past 0x10FFFF are refused too.
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (value < kMin[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*i;
    return false;
  }
  *i += extra + 1;
  *cp = value;
  return true;
}

}  // namespace

uint32_t Cp437Glyph(uint8_t byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return 0x2302;
  if (byte < 128) return byte;
  return kHighChars[byte - 128];
}

// Appends to `out` without clearing it. For example, 0x2591 takes three bytes: E2 96 91.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp437ToUtf8(const std::string& text, bool glyphs) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    // Without `glyphs`, control codes pass through, so line ends survive. With it even a carriage
    // return turns into its picture, U+266A.
    if (b < 128 && (!glyphs || (b >= 32 && b != 127))) {
      out.push_back(c);
    } else {
      AppendUtf8(Cp437Glyph(b), &out);
    }
  }
  return out;
}

bool Utf8ToCp437(const std::string& text, std::string* out) {
  // Code point to byte, -1 where there is none. The size covers the highest entry of kHighChars,
  // 0x25A0. The low pictures are left out, so text made with `glyphs` does not convert back.
  static const std::array<int, 0x2600> kReverse = [] {
    std::array<int, 0x2600> table{};
    table.fill(-1);
    for (int b = 0; b < 128; ++b) {
      if (kHighChars[b] < table.size()) table[kHighChars[b]] = 128 + b;
    }
    return table;
  }();
  // `text` must not be the same string as `*out`, which is emptied before reading starts.
  out->clear();
  bool ok = true;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    if (!DecodeUtf8(text, &i, &cp)) {
      out->push_back('?');
      ok = false;
      continue;
    }
    if (cp < 128) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < kReverse.size() && kReverse[cp] >= 0) {
      // For example, C3 87 decodes to 0xC7, the first entry of kHighChars, and gives byte 128.
      out->push_back(static_cast<char>(kReverse[cp]));
    } else {
      out->push_back('?');
      ok = false;
    }
  }
  return ok;
}
