// The counters that read XML: Android resource files and Apple plural dictionaries.
//
// The parser runs without namespace processing and compares the local part of each name
// (platform::LocalName), so an element counts in any namespace and an undeclared prefix is no
// error. Expat loads no external entities and limits entity expansion.
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>

#include "fileutil/fileutil.h"
#include "platform/xml.h"
#include "stringcount/counters.h"

namespace velkorin::stringcount {
namespace {

// Feeds `text` to `parser` in pieces (expat takes an int length) and tells whether the whole
// document parsed.
bool ParseAll(XML_Parser parser, std::string_view text) {
  constexpr size_t kChunk = 1 << 20;
  do {
    size_t size = std::min(text.size(), kChunk);
    bool last = size == text.size();
    if (XML_Parse(parser, text.data(), static_cast<int>(size), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      return false;
    }
    text.remove_prefix(size);
  } while (!text.empty());
  return true;
}

struct AndroidState {
  int64_t count = 0;
};

void XMLCALL AndroidStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  std::string_view local = platform::LocalName(name);
  if (local == "string" || local == "plurals" || local == "string-array") {
    ++static_cast<AndroidState*>(data)->count;
  }
}

struct StringsDictState {
  int64_t count = 0;
  int64_t depth = 0;  // nesting of "dict" elements; 0 outside every dictionary
  bool next_root_key_counts = false;
  bool saw_element = false;
};

void XMLCALL StringsDictStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto& state = *static_cast<StringsDictState*>(data);
  state.saw_element = true;
  std::string_view local = platform::LocalName(name);
  if (local == "dict") {
    state.next_root_key_counts = state.depth == 0;
    ++state.depth;
  } else if (local == "key" && state.depth == 1) {
    if (state.next_root_key_counts) ++state.count;
    state.next_root_key_counts = false;
  }
}

void XMLCALL StringsDictEnd(void* data, const XML_Char* name) {
  auto& state = *static_cast<StringsDictState*>(data);
  if (platform::LocalName(name) == "dict") {
    // The dictionary that closes was the value of a root key: the next root key is an entry.
    state.next_root_key_counts = state.depth == 2;
    --state.depth;
  }
}

}  // namespace

clierror::Result<int64_t> CountAndroidXML(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  platform::XMLParser parser = platform::NewXMLParser();
  if (!parser) return clierror::Fail(clierror::Plain("out of memory creating an XML parser"));
  AndroidState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetStartElementHandler(parser.get(), AndroidStart);
  // The count is an estimate: a malformed document keeps what was counted before the fault.
  (void)ParseAll(parser.get(), *content);
  return state.count;
}

clierror::Result<int64_t> CountStringsDict(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  platform::XMLParser parser = platform::NewXMLParser();
  if (!parser) return clierror::Fail(clierror::Plain("out of memory creating an XML parser"));
  StringsDictState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), StringsDictStart, StringsDictEnd);
  if (ParseAll(parser.get(), *content)) return state.count;
  XML_Error code = XML_GetErrorCode(parser.get());
  // A file without any element (empty, blank, only a declaration) simply holds nothing.
  if (code == XML_ERROR_NO_ELEMENTS && !state.saw_element) return 0;
  return clierror::Fail(
      clierror::Plain(fmt::format("{}: XML syntax error on line {}: {}", path,
                                  XML_GetCurrentLineNumber(parser.get()), XML_ErrorString(code))));
}

}  // namespace velkorin::stringcount
