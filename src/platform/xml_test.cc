#include "platform/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::platform {
namespace {

TEST(XMLTest, LocalName) {
  const struct {
    std::string_view name, local;
  } kCases[] = {
      {"string", "string"},
      {"xliff:g", "g"},
      {"xml:lang", "lang"},
      {"a:b:c", "a:b:c"},
      {":string", ":string"},
      {"string:", "string:"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(LocalName(c.name), c.local) << c.name;
}

// A parser reads without namespace processing (a prefix stays in the name, declared or not), in
// the encoding it was given whatever the document declares, and takes a text of megabytes whole.
TEST(XMLTest, NewXMLParser) {
  XMLParser parser = NewXMLParser("UTF-8");
  ASSERT_NE(parser, nullptr);
  struct Seen {
    std::vector<std::string> names;  // the first two
    size_t elements = 0;
    size_t text_bytes = 0;
  } seen;
  XML_SetUserData(parser.get(), &seen);
  XML_SetStartElementHandler(parser.get(), [](void* data, const XML_Char* name, const XML_Char**) {
    auto& seen = *static_cast<Seen*>(data);
    if (++seen.elements <= 2) seen.names.push_back(name);
  });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char*, int len) {
    static_cast<Seen*>(data)->text_bytes += static_cast<size_t>(len);
  });
  constexpr int kItems = 300000;  // about 5 MiB
  std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r:root>";
  for (int i = 0; i < kItems; ++i) text.append("<x:item>\xC3\xA9</x:item>");
  text += "</r:root>";
  ASSERT_EQ(XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE),
            XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(parser.get()));
  EXPECT_EQ(seen.elements, size_t{kItems} + 1);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"r:root", "x:item"}));
  EXPECT_EQ(seen.text_bytes, size_t{2} * kItems);  // "\xC3\xA9" read as one UTF-8 character
}

}  // namespace
}  // namespace velkorin::platform
