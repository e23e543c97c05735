/*
 * Writes small nlohmann trees with WriteJSONTree and compares the whole text with a literal or
 * with the library's own dump, so one changed byte in layout, order, escaping or number form fails
 * a test. Each call sets just the options it is about and leaves the rest at their defaults.
 * Values the writer refuses are checked by the result holding no text.
 */
#include "platform/json_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkorin::platform {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JSONTreeTest, LaysOutByTheOptions) {
  // In these initializer lists nlohmann makes an object when every element is a pair starting with
  // a string, and an array otherwise. So "list" becomes an array and "obj" an object.
  const ordered_json tree = {{"name", "x"},
                             {"list", {1, ordered_json::object(), ordered_json::array()}},
                             {"empty", ordered_json::object()},
                             {"obj", {{"k", nullptr}, {"t", true}}}};
  struct Case {
    const char* name;
    JSONTreeOptions options;
    std::string want;
  };
  const Case cases[] = {
      {"compact", {}, R"({"name":"x","list":[1,{},[]],"empty":{},"obj":{"k":null,"t":true}})"},
      {"two blanks",
       {.indent = "  ", .colon = ": "},
       "{\n  \"name\": \"x\",\n  \"list\": [\n    1,\n    {},\n    []\n  ],\n  \"empty\": {},\n"
       "  \"obj\": {\n    \"k\": null,\n    \"t\": true\n  }\n}"},
      {"tabs, spaced colons, final line feed",
       {.indent = "\t", .colon = " : ", .final_newline = true},
       "{\n\t\"name\" : \"x\",\n\t\"list\" : [\n\t\t1,\n\t\t{},\n\t\t[]\n\t],\n\t\"empty\" : {},\n"
       "\t\"obj\" : {\n\t\t\"k\" : null,\n\t\t\"t\" : true\n\t}\n}\n"},
  };
  for (const Case& c : cases) {
    auto text = WriteJSONTree(tree, c.options);
    ASSERT_TRUE(text.has_value()) << c.name;
    EXPECT_EQ(*text, c.want) << c.name;
  }
  // An empty container returns before NewLine is called, so the indent has no effect here and the
  // one line feed comes from final_newline.
  EXPECT_EQ(*WriteJSONTree(json::object(), {.indent = "  ", .final_newline = true}), "{}\n");
  EXPECT_EQ(*WriteJSONTree(json::array(), {.indent = "  "}), "[]");
}

TEST(JSONTreeTest, MembersInTheOrderTheTreeHolds) {
  // A map in ascending byte order of the names (capitals first, not by length); a record as
  // inserted.
  const json map = {{"b", 1}, {"B", 2}, {"é", 3}, {"a2", 4}, {"a10", 5}};
  // "a10" precedes "a2" because '1' is less than '2', and "é" comes last because its first byte is
  // 0xC3.
  EXPECT_EQ(*WriteJSONTree(map, {}), R"({"B":2,"a10":5,"a2":4,"b":1,"é":3})");
  const ordered_json record = {{"z", 1}, {"a", 2}, {"m", 3}};
  EXPECT_EQ(*WriteJSONTree(record, {}), R"({"z":1,"a":2,"m":3})");
}

TEST(JSONTreeTest, EscapesNamesAndStringsAlike) {
  const ordered_json tree = {{"<k>&", "a <b> & c\xE2\x80\xA8"}, {"bad\xFF", "\x01"}};
  EXPECT_EQ(*WriteJSONTree(tree, {}), "{\"<k>&\":\"a <b> & c\\u2028\",\"bad\\ufffd\":\"\\u0001\"}");
  EXPECT_EQ(*WriteJSONTree(tree, {.escape_html = true}),
            "{\"\\u003ck\\u003e\\u0026\":\"a \\u003cb\\u003e \\u0026 c\\u2028\","
            "\"bad\\ufffd\":\"\\u0001\"}");
}

TEST(JSONTreeTest, WritesNumbersInEitherForm) {
  struct Case {
    json value;
    const char* shortest;
    const char* library;
  };
  // 18446744073709551615 is the largest uint64_t and would not fit the int64_t branch. Integers
  // read the same in both forms; only values stored as doubles differ.
  const Case cases[] = {
      {0, "0", "0"},
      {-5, "-5", "-5"},
      {18446744073709551615ull, "18446744073709551615", "18446744073709551615"},
      {1.0, "1", "1.0"},
      {100.0, "100", "100.0"},
      {0.1, "0.1", "0.1"},
      {-0.0, "-0", "-0.0"},
      {1e-7, "1e-7", "1e-07"},
      {1e21, "1e+21", "1e+21"},
      {1.5e300, "1.5e+300", "1.5e+300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*WriteJSONTree(c.value, {}), c.shortest) << c.library;
    EXPECT_EQ(*WriteJSONTree(c.value, {.floats = JSONFloats::kLibrary}), c.library);
  }
  // The failure has to travel from the member's value up through the enclosing object.
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    const json tree = {{"n", bad}};
    EXPECT_FALSE(WriteJSONTree(tree, {}).has_value());
    EXPECT_EQ(*WriteJSONTree(tree, {.floats = JSONFloats::kLibrary}), R"({"n":null})");
  }
  EXPECT_FALSE(WriteJSONTree(json::binary({1, 2}), {}).has_value());
}

// With the library's number form, an indented tree reads exactly as nlohmann's own pretty form
// wherever the library writes the same string escapes (no U+2028, U+2029 or invalid UTF-8).
TEST(JSONTreeTest, MatchesTheLibraryPrettyFormWithItsNumbers) {
  // Here 1e2 is stored as a double and 12345678901234567890, above the int64_t range, as unsigned.
  const json tree = json::parse(R"({"version":"1.0","n":[1.0,1e2,-0.0,12345678901234567890],
      "s":"tab\t quote\" back\\ ctl\u001f del\u007f é€","o":{"e":{},"a":[],"z":[{"k":false}]}})");
  EXPECT_EQ(*WriteJSONTree(tree, {.indent = "  ", .colon = ": ", .floats = JSONFloats::kLibrary}),
            tree.dump(2));
}

}  // namespace
}  // namespace velkorin::platform
