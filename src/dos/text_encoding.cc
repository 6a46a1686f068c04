#include "dos/text_encoding.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>


namespace {

/// Length of the UTF-8 sequence led by `lead`, or 0 when it leads none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

/// Length of the valid UTF-8 sequence at `text[at]`: 0 when it is invalid, npos when it is
/// cut off by the end of the text.
size_t ValidSequenceAt(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const size_t length = SequenceLength(lead);
  if (length <= 1) return length;
  for (size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return std::string_view::npos;
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    if (k == 1) {
      // No overlong forms, no surrogates, nothing beyond U+10FFFF.
      if (lead == 0xE0 && next < 0xA0) return 0;
      if (lead == 0xED && next > 0x9F) return 0;
      if (lead == 0xF0 && next < 0x90) return 0;
      if (lead == 0xF4 && next > 0x8F) return 0;
    }
  }
  return length;
}

/// Transliterations for what glibc's table may lack; first match wins.
struct Fallback {
  uint32_t code_point;
  const char* text;
};
constexpr Fallback kFallbacks[] = {
    {0x20AC, "EUR"}, {0x2018, "'"}, {0x2019, "'"},  {0x201C, "\""}, {0x201D, "\""},
    {0x2013, "-"},   {0x2014, "-"}, {0x2026, "..."}, {0x00A9, "(C)"}, {0x00AE, "(R)"},
    {0x2122, "TM"},
};

uint32_t DecodeAt(std::string_view text, size_t at, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  return code;
}

/// One character (a valid sequence) through iconv, or the fallback table, or "?".
void ConvertCharacter(iconv_t converter, std::string_view sequence, uint32_t code_point,
                      std::string* out) {
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    char in_buffer[4];
    char out_buffer[16];
    std::memcpy(in_buffer, sequence.data(), sequence.size());
    char* in = in_buffer;
    size_t in_left = sequence.size();
    char* to = out_buffer;
    size_t out_left = sizeof out_buffer;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const size_t done = iconv(converter, &in, &in_left, &to, &out_left);
    const size_t made = sizeof out_buffer - out_left;
    // glibc renders what it cannot transliterate as "?": the own table may know better.
    const bool unknown = made == 1 && out_buffer[0] == '?';
    if (done != static_cast<size_t>(-1) && in_left == 0 && made > 0 && !unknown) {
      out->append(out_buffer, made);
      return;
    }
  }
  for (const Fallback& fallback : kFallbacks) {
    if (fallback.code_point == code_point) {
      out->append(fallback.text);
      return;
    }
  }
  out->push_back('?');
}

}  // namespace

bool IsValidUtf8Prefix(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = ValidSequenceAt(text, at);
    if (length == std::string_view::npos) return true;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool HoldsNonAscii(std::string_view text) {
  // Eight bytes at a time: a list of a hundred thousand lines asks it of every line.
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) return true;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return true;
  }
  return false;
}

bool LooksLikeUtf8(std::string_view text) {
  return HoldsNonAscii(text) && IsValidUtf8Prefix(text);
}

std::string Utf8TextToCp437(std::string_view text, size_t max_bytes) {
  std::string out;
  iconv_t converter = iconv_open("CP437//TRANSLIT", "UTF-8");
  for (size_t at = 0; at < text.size() && out.size() < max_bytes;) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++at;
      continue;
    }
    size_t length = ValidSequenceAt(text, at);
    if (length == 0 || length == std::string_view::npos) {
      out.push_back('?');
      ++at;
      // The bytes that continue a bad sequence go with it.
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      continue;
    }
    ConvertCharacter(converter, text.substr(at, length), DecodeAt(text, at, length), &out);
    at += length;
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  if (out.size() > max_bytes) out.resize(max_bytes);
  return out;
}

std::string DescriptionToCp437(const std::string& text) {
  if (!LooksLikeUtf8(text)) return text;
  return Utf8TextToCp437(text);
}
