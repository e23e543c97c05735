/*
 * Wraps the creation of an expat parser in an owning pointer, strips a lone prefix from a reported
 * name, and checks text against the characters XML 1.0 allows, decoding only where runs of plain
 * ASCII stop.
 */
#include "platform/xml.h"

#include "platform/bytes.h"

namespace velkorin::platform {

XMLParser NewXMLParser(const XML_Char* encoding) { return XMLParser(XML_ParserCreate(encoding)); }

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size() ||
      name.find(':', colon + 1) != std::string_view::npos) {
    return name;
  }
  return name.substr(colon + 1);
}

bool IsXMLChar(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  if (cp <= 0xD7FF) return true;
  if (cp < 0xE000) return false;
  if (cp <= 0xFFFD) return true;
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

bool IsXMLText(std::string_view text) {
  // The ASCII characters XML allows: all but the controls other than white space.
  static constexpr ByteSet kXMLAscii = Union(BytesFrom(0x20, 0x7f), BytesOf("\t\n\r"));
  // A refused control byte stops the skip as well: 0x01 decodes to 1 and fails IsXMLChar, so no
  // byte is passed over unchecked.
  for (size_t pos = SkipBytesIn(kXMLAscii, text, 0); pos < text.size();
       pos = SkipBytesIn(kXMLAscii, text, pos)) {
    size_t n = 0;
    int cp = DecodeUtf8(text, pos, n);
    if (cp < 0 || !IsXMLChar(static_cast<char32_t>(cp))) return false;
    pos += n;
  }
  return true;
}

}  // namespace velkorin::platform
