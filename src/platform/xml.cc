#include "platform/xml.h"

#include <cstdlib>

#include "platform/memory.h"

namespace velkorin::platform {

namespace {

// Expat copies the text it is given into a buffer of its own, as large as the file: such a
// buffer is held in huge pages, as a file's text is. Smaller blocks are left as they are.
void* ParserMalloc(size_t size) {
  void* block = std::malloc(size);
  AdviseHugePages(block, size);
  return block;
}

void* ParserRealloc(void* block, size_t size) {
  void* moved = std::realloc(block, size);
  AdviseHugePages(moved, size);
  return moved;
}

constexpr XML_Memory_Handling_Suite kParserMemory{ParserMalloc, ParserRealloc, std::free};

}  // namespace

XMLParser NewXMLParser(const XML_Char* encoding) {
  return XMLParser(XML_ParserCreate_MM(encoding, &kParserMemory, nullptr));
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
