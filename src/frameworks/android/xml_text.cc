/*
 * Recognizes character references and tags at a given position in XML text, without building a
 * document. Both functions look at one construct and report failure instead of throwing:
 * DecodeReference through a zero length, ParseAndroidTagStart through an empty optional. A caller
 * can therefore treat the character at that position as plain text and move on.
 */
#include "frameworks/android/xml_text.h"

#include "platform/strings.h"

namespace velkorin::frameworks::android {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTagNameStart(char c) { return IsAsciiLetter(c) || c == '_'; }
bool IsTagNameChar(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == ':' || c == '-' || c == '.';
}

}  // namespace

char32_t DecodeReference(std::string_view text, size_t amp, size_t& len) {
  len = 0;
  std::string_view rest = text.substr(amp);
  static constexpr struct {
    std::string_view name;
    char32_t cp;
  } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  for (const auto& named : kNamed) {
    if (rest.starts_with(named.name)) {
      len = named.name.size();
      return named.cp;
    }
  }
  if (!rest.starts_with("&#")) return 0;
  size_t pos = 2;
  bool hex = pos < rest.size() && rest[pos] == 'x';
  if (hex) ++pos;
  size_t digits_begin = pos;
  uint32_t value = 0;
  // Reads up to nine digits so that the check below can tell nine from the permitted eight. Eight
  // hex digits still fit in 32 bits; a ninth may wrap, but that value is thrown away.
  while (pos < rest.size() && pos - digits_begin <= 8) {
    char c = rest[pos];
    int d = -1;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    }
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    ++pos;
  }
  if (pos == digits_begin || pos - digits_begin > 8 || pos >= rest.size() || rest[pos] != ';') {
    return 0;
  }
  if (!IsXMLChar(value)) return 0;
  // For "&#65;" the digits start at 2 and pos stops at 4, on the semicolon, giving a length of 5.
  len = pos + 1;
  return value;
}

std::optional<AndroidTag> ParseAndroidTagStart(std::string_view text, size_t pos) {
  if (pos + 1 >= text.size() || text[pos] != '<') return std::nullopt;
  AndroidTag tag;
  size_t i = pos + 1;
  if (text[i] == '!' || text[i] == '?') return std::nullopt;
  if (text[i] == '/') {
    tag.closing = true;
    ++i;
  }
  if (i >= text.size() || !IsTagNameStart(text[i])) return std::nullopt;
  size_t name_begin = i;
  while (i < text.size() && IsTagNameChar(text[i])) ++i;
  tag.name = text.substr(name_begin, i - name_begin);
  while (i < text.size()) {
    char c = text[i];
    // A "<" outside quotes ends the attempt: "<b/c</a>" starts no tag, and the "</a>" after it
    // is a tag of its own.
    if (c == '<') return std::nullopt;
    if (c == '"' || c == '\'') {
      // Jumps past the whole quoted run, so a ">" or "/>" inside an attribute value does not end
      // the tag.
      size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
      continue;
    }
    if (c == '/' && !tag.closing && i + 1 < text.size() && text[i + 1] == '>') {
      tag.self_closing = true;
      tag.end = i + 2;
      return tag;
    }
    if (c == '>') {
      tag.end = i + 1;
      return tag;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace velkorin::frameworks::android
