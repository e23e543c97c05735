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

}  // namespace velkorin::platform
