#include "platform/xml.h"

namespace velkorin::platform {

XMLParser NewXMLParser(const XML_Char* encoding) {
  return XMLParser(XML_ParserCreate(encoding));
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size() ||
      name.find(':', colon + 1) != std::string_view::npos) {
    return name;
  }
  return name.substr(colon + 1);
}

}  // namespace velkorin::platform
