/*
 * Measures and cleans terminal text. DisplayWidth and StripAnsi both walk the bytes and use
 * EscapeSequenceLength to jump over each sequence; DisplayWidth then decodes the remaining
 * characters and adds up CharWidth, which relies on ICU's character data.
 */
#include "tui/text_width.h"

#include <unicode/uchar.h>

#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::tui {

int CharWidth(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
  if (cp < 0x300) return 1;
  UChar32 c = static_cast<UChar32>(cp);
  // This check comes before the East Asian width because a mark can be wide there too: U+3099
  // combines with the kana before it and must count 0.
  int8_t type = u_charType(c);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  // Hangul medial vowels and final consonants join the syllable before them.
  if (cp >= 0x1160 && cp <= 0x11ff) return 0;
  int ea = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  if (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) return 2;
  return 1;
}

size_t EscapeSequenceLength(std::string_view text, size_t pos) {
  size_t n = text.size();
  // A lone ESC at the end counts as a sequence of length 1.
  if (pos + 1 >= n) return n - pos;
  char kind = text[pos + 1];
  if (kind == '[') {
    // A final byte from 0x40 to 0x7e ends the sequence: in "\x1b[1;31mhi" that is the m at index
    // 6, so the length is 7.
    size_t j = pos + 2;
    while (j < n && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
    return (j < n ? j + 1 : n) - pos;
  }
  if (kind == ']') {  // OSC: ends with BEL or ESC backslash
    for (size_t j = pos + 2; j < n; ++j) {
      if (text[j] == '\a') return j + 1 - pos;
      if (text[j] == 0x1b && j + 1 < n && text[j + 1] == '\\') return j + 2 - pos;
    }
    return n - pos;
  }
  return 2;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == 0x1b) {
      i += EscapeSequenceLength(text, i);
      continue;
    }
    size_t len = 1;
    int cp = platform::DecodeUtf8(text, i, len);
    width += cp < 0 ? 1 : CharWidth(static_cast<char32_t>(cp));
    i += len;
  }
  return width;
}

std::string StripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == 0x1b) {
      i += EscapeSequenceLength(text, i);
      continue;
    }
    // Copying byte by byte is enough, as no byte of a multi-byte UTF-8 character equals ESC.
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace velkorin::tui
