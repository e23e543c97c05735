#include "frameworks/json/writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "frameworks/json/parse.h"

namespace velkorin::frameworks {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JSONWriterTest, EscapesStringsByteExactly) {
  struct Case {
    std::string in;
    std::string want_plain;
    std::string want_html;
  };
  const Case cases[] = {
      {R"(<a href="x">&)", R"("<a href=\"x\">&")", R"("\u003ca href=\"x\"\u003e\u0026")"},
      {"back\\slash", R"("back\\slash")", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
      {"\x7f/é€𝄞", "\"\x7f/é€𝄞\"", "\"\x7f/é€𝄞\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")", R"("\u2028|\u2029")"},
      // Each byte that is not part of valid UTF-8 becomes one replacement escape.
      {"a\xff"
       "b",
       R"("a\ufffdb")", R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\"", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteJSONString(c.in), c.want_plain) << c.in;
    EXPECT_EQ(QuoteJSONString(c.in, true), c.want_html) << c.in;
    auto compact = MarshalJSONNoHTMLEscape(json(c.in));
    ASSERT_TRUE(compact.has_value());
    EXPECT_EQ(*compact, c.want_plain);
    auto html = MarshalJSONHTMLEscape(json(c.in));
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(*html, c.want_html);
  }
}

TEST(JSONWriterTest, WritesCompactAndIndentedForms) {
  json map = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(*MarshalJSONNoHTMLEscape(map), R"({"a":"1","b":"2"})");
  EXPECT_EQ(*MarshalIndentJSONNoHTMLEscape(map, "  "), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");

  // Keys in ascending byte order, not by character class or length.
  json order = {{"b", 1}, {"B", 2}, {"é", 3}, {"a2", 4}, {"a10", 5}};
  EXPECT_EQ(*MarshalJSONNoHTMLEscape(order), R"({"B":2,"a10":5,"a2":4,"b":1,"é":3})");

  json nested = {{"list", json::array({1, "x", json::object(), json::array()})},
                 {"empty", json::object()},
                 {"obj", {{"k", nullptr}, {"t", true}}}};
  EXPECT_EQ(*MarshalIndentJSONNoHTMLEscape(nested, "\t"),
            "{\n\t\"empty\": {},\n\t\"list\": [\n\t\t1,\n\t\t\"x\",\n\t\t{},\n\t\t[]\n\t],\n"
            "\t\"obj\": {\n\t\t\"k\": null,\n\t\t\"t\": true\n\t}\n}");
  EXPECT_EQ(*MarshalIndentJSONNoHTMLEscape(json::object(), "  "), "{}");
  EXPECT_EQ(*MarshalIndentJSONNoHTMLEscape(json::array(), "  "), "[]");

  // Records keep their member order; keys are escaped like values.
  ordered_json record = {{"z<", "1"}, {"a", "2"}};
  EXPECT_EQ(*MarshalJSONNoHTMLEscape(record), R"({"z<":"1","a":"2"})");
  EXPECT_EQ(*MarshalJSONHTMLEscape(record), R"({"z\u003c":"1","a":"2"})");
}

TEST(JSONWriterTest, WritesNumbersAndRefusesNonFinite) {
  json numbers = json::array(
      {0, -5, 18446744073709551615ull, 1.0, 0.1, 1.5e300, 1e21, 1e-7, 123456789.0, -0.0});
  EXPECT_EQ(*MarshalJSONNoHTMLEscape(numbers),
            "[0,-5,18446744073709551615,1,0.1,1.5e+300,1e+21,1e-7,123456789,-0]");
  EXPECT_FALSE(MarshalJSONNoHTMLEscape(json(std::numeric_limits<double>::infinity())).has_value());
  EXPECT_FALSE(MarshalJSONNoHTMLEscape(json(std::nan(""))).has_value());
}

// Written with the text it was read from, every scalar that still reads as it did keeps its
// text, and so does every member name; changed and new values are written anew.
TEST(JSONWriterTest, KeepsTheTextOfUnchangedValues) {
  const std::string text = R"({"n\u0061me":12345678901234567890123,"e":1E2,"s":"a\/b","c":"old",)"
                           R"("l":[1.0,true,"\u00e9"],"o":{"x":-0}})";
  auto original = ReadRawJSON(text);
  ASSERT_TRUE(original.has_value());
  auto value = ParseOrderedJSON(text);
  ASSERT_TRUE(value.has_value());
  (*value)["c"] = "new";
  (*value)["l"].push_back(2);
  (*value)["o"]["y"] = "<";
  auto written = WriteJSON(
      *value, JSONWriteOptions{.indent = "", .escape_html = false, .original = &*original});
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, R"({"n\u0061me":12345678901234567890123,"e":1E2,"s":"a\/b","c":"new",)"
                      R"("l":[1.0,true,"\u00e9",2],"o":{"x":-0,"y":"<"}})");
  EXPECT_FALSE(ReadRawJSON("{\"a\": }").has_value());
}

// An array written on one line keeps its line while it holds what it held (objects in it
// included); one that changed, or that stood on several lines, is written anew.
TEST(JSONWriterTest, KeepsOneLineArraysThatHoldWhatTheyHeld) {
  const std::string text =
      "{\n  \"tags\": [\"a\",  \"b\"],\n  \"list\": [{\"k\": \"v\"}, 1E2],\n"
      "  \"grown\": [1, 2],\n  \"tall\": [\n    1\n  ],\n  \"last\": [\"x\"]\n}";
  auto original = ReadRawJSON(text);
  ASSERT_TRUE(original.has_value());
  auto value = ParseOrderedJSON(text);
  ASSERT_TRUE(value.has_value());
  (*value)["grown"].push_back(3);
  (*value)["new"] = "n";
  auto written = WriteJSON(
      *value, JSONWriteOptions{.indent = "  ", .escape_html = false, .original = &*original});
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written,
            "{\n  \"tags\": [\"a\",  \"b\"],\n  \"list\": [{\"k\": \"v\"}, 1E2],\n"
            "  \"grown\": [\n    1,\n    2,\n    3\n  ],\n  \"tall\": [\n    1\n  ],\n"
            "  \"last\": [\"x\"],\n  \"new\": \"n\"\n}");
}

}  // namespace
}  // namespace velkorin::frameworks
