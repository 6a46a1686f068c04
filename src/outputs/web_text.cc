/*
 * Turns CP437 text, host bytes and numbers into the forms that the site's pages and script files
 * hold. Page text goes through Cp437ToUtf8 and then HtmlEscape, in that order, as the escapes work
 * on UTF-8. For the search, SearchWords cuts text into folded words with WordByte, ShardKeyOf
 * picks the shard of a word, and AppendNumberList packs ascending numbers. The functions share no
 * changing state, so calls do not affect each other.
 */
#include "outputs/web_text.h"

#include <cstdio>

#include "dos/cp437.h"

namespace {

/// The lower-case CP437 letter of a byte, or 0 when it is no letter or digit.
unsigned char WordByte(unsigned char b) {
  if (b >= '0' && b <= '9') return b;
  if (b >= 'a' && b <= 'z') return b;
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  switch (b) {  // the upper-case letters of CP437 that have a lower-case one there
    case 0x80: return 0x87;  // C cedilla
    case 0x8E: return 0x84;  // A diaeresis
    case 0x8F: return 0x86;  // A ring
    case 0x90: return 0x82;  // E acute
    case 0x92: return 0x91;  // AE
    case 0x99: return 0x94;  // O diaeresis
    case 0x9A: return 0x81;  // U diaeresis
    case 0xA5: return 0xA4;  // N tilde
    default: break;
  }
  // The capitals have returned above, so small letters are left here. 0x9B to 0x9F are currency
  // signs and part words like any other symbol.
  if (b >= 0x80 && b <= 0xA5 && b != 0x9B && b != 0x9C && b != 0x9D && b != 0x9E && b != 0x9F) {
    return b;  // the other accented letters
  }
  if (b >= 0xE0 && b <= 0xEB) return b;  // Greek letters and sharp s
  // Phi and epsilon stand apart from the range above because 0xEC between them is the infinity
  // sign.
  if (b == 0xED || b == 0xEE) return b;
  return 0;
}

}  // namespace

std::string WebUtf8(const std::string& cp437) { return Cp437ToUtf8(cp437, /*glyphs=*/true); }

std::string HtmlEscape(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  // One pass over the input, so the "&" of a reference just written is not escaped again. Going
  // byte by byte is sound in UTF-8: the bytes of a longer character are all 0x80 or above and
  // match no case.
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string HtmlText(const std::string& cp437) { return HtmlEscape(WebUtf8(cp437)); }

std::string PercentEncodePath(const std::string& host_bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(host_bytes.size());
  for (char c : host_bytes) {
    // Unsigned, so that the shift below gives 0 to 15: 0xC3 becomes "%C3". A negative char would
    // index outside kHex.
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~' || b == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  char escape[8];
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b == '"') {
      out += "\\\"";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F || b == '<' || b == '>' || b == '&') {
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else if (b == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The two further bytes are skipped here, the
      // first by the loop; other characters that begin with E2 are copied byte by byte.
      out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back('"');
  return out;
}

std::vector<std::string> SearchWords(const std::string& cp437) {
  std::vector<std::string> words;
  std::string word;
  auto finish = [&] {
    // Measured in CP437, where a character is one byte; in UTF-8 a lone accented letter would
    // already count as 2.
    if (word.size() >= 2) {
      std::string utf8 = Cp437ToUtf8(word, /*glyphs=*/false);
      bool seen = false;
      for (const std::string& w : words) seen = seen || w == utf8;
      if (!seen) words.push_back(std::move(utf8));
    }
    word.clear();
  };
  for (char c : cp437) {
    const unsigned char w = WordByte(static_cast<unsigned char>(c));
    if (w != 0) {
      word.push_back(static_cast<char>(w));
    } else {
      finish();
    }
  }
  // A word that reaches the end of the text has no separator after it to finish it.
  finish();
  return words;
}

std::string ShardKeyOf(const std::string& word) {
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  int characters = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(word[i]);
    // Continuation bytes (10xxxxxx) do not count as characters, so the key ends on a whole one:
    // "ärger" gives c3 a4 72, three bytes for two characters.
    if ((b & 0xC0) != 0x80 && ++characters > 2) break;
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

void AppendNumberList(const std::vector<uint64_t>& ascending, std::string* out) {
  static const char kHigh[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ@_$!:;";
  static const char kLast[] = "0123456789abcdefghijklmnopqrstuv";
  uint64_t before = 0;
  bool first = true;
  for (uint64_t n : ascending) {
    // The list must ascend, or the unsigned difference wraps round. For {0, 33} the differences
    // are 1 and 33, written "1" and "B1".
    uint64_t delta = first ? n + 1 : n - before;
    first = false;
    before = n;
    char digits[16];
    int count = 0;
    // Lowest digit first, and at least one even for a difference of 0. A 64-bit number needs at
    // most 13 digits of 5 bits.
    do {
      digits[count++] = static_cast<char>(delta & 31);
      delta >>= 5;
    } while (delta != 0);
    while (count > 1) out->push_back(kHigh[static_cast<int>(digits[--count])]);
    // The two alphabets share no character, so the last digit also ends its number and no
    // separator is needed.
    out->push_back(kLast[static_cast<int>(digits[0])]);
  }
}

std::string DirectoryPageName(uint64_t number) { return "d/" + std::to_string(number) + ".html"; }

std::string IsoDateOfRegisterDate(const std::string& text) {
  // "dd-mm/yy", the day possibly with a leading blank.
  if (text.size() != 8 || text[2] != '-' || text[5] != '/') return "";
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (!(digit(1) && digit(3) && digit(4) && digit(6) && digit(7))) return "";
  if (!(text[0] == ' ' || digit(0))) return "";
  const int yy = (text[6] - '0') * 10 + (text[7] - '0');
  // 79 becomes 2079 and 80 becomes 1980.
  const int year = yy < 80 ? 2000 + yy : 1900 + yy;
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%c%c-%c%c", year, text[3], text[4],
                text[0] == ' ' ? '0' : text[0], text[1]);
  return out;
}
