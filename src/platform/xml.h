// The expat parser as every XML reader here owns it, and the local part of the names it reports.
#pragma once

#include <expat.h>

#include <memory>
#include <string_view>

namespace velkorin::platform {

/// Frees an expat parser: the deleter of XMLParser.
struct FreeXMLParser {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

/// An expat parser, freed when it goes out of scope.
using XMLParser = std::unique_ptr<XML_ParserStruct, FreeXMLParser>;

/// A new parser without namespace processing, or null when memory runs out. With `encoding`,
/// the document is read in that encoding whatever it declares.
XMLParser NewXMLParser(const XML_Char* encoding = nullptr);

/// The local part of an element or attribute name as the parser reports it ("xliff:g" gives
/// "g"). A name with more than one colon, or with nothing on one side of its colon, has no
/// prefix and is taken whole.
std::string_view LocalName(std::string_view name);

/// Whether XML 1.0 allows `cp` in a document (tab, line feed, carriage return, U+0020 to
/// U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF).
bool IsXMLChar(char32_t cp);

/// Whether `text` is valid UTF-8 made only of characters XML allows.
bool IsXMLText(std::string_view text);

}  // namespace velkorin::platform
