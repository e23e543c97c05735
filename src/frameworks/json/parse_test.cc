#include "frameworks/json/parse.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorin::frameworks {
namespace {

std::string Nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JSONParseTest, LimitsNestingDepth) {
  ASSERT_TRUE(ParseJSON(Nested(kMaxJSONDepth)).has_value());
  auto deep = ParseJSON(Nested(kMaxJSONDepth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().Text(), "JSON nesting deeper than 512 levels");

  // A hostile file far beyond the limit fails the same way, without exhausting the stack.
  auto huge = ParseOrderedJSON(std::string(R"({"a":)") + std::string(200000, '['));
  EXPECT_FALSE(huge.has_value());

  auto shallow = ParseJSON(R"({"a":{"b":[1]}})", JSONParseOptions{.max_depth = 2});
  ASSERT_FALSE(shallow.has_value());
  EXPECT_EQ(shallow.error().Text(), "JSON nesting deeper than 2 levels");
}

TEST(JSONParseTest, DuplicateKeysOnRequest) {
  const std::string text = R"({"a": {"k": 1, "k": 2}})";
  auto lenient = ParseJSON(text);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ((*lenient)["a"]["k"], 2);

  auto strict = ParseJSON(text, JSONParseOptions{.reject_duplicate_keys = true});
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().Text(), "duplicate key \"k\" in JSON object");
  // The same key in different objects is no duplicate.
  EXPECT_TRUE(ParseJSON(R"({"k": {"k": 1}, "j": {"k": 2}})",
                        JSONParseOptions{.reject_duplicate_keys = true})
                  .has_value());
}

TEST(JSONParseTest, KeepsOrderAndReportsWhereTextIsBroken) {
  auto ordered = ParseOrderedJSON("\xef\xbb\xbf{\"z\": 1, \"a\": [true, null, \"s\"]}");
  ASSERT_TRUE(ordered.has_value()) << ordered.error().Text();
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":[true,null,"s"]})");

  // A repeated name keeps the place of its first appearance and the value of its last, in
  // objects of any size (read in time linear in their members).
  std::string big = "{\"k\": 0";
  for (int i = 0; i < 50000; ++i) big += ",\"m" + std::to_string(i) + "\": " + std::to_string(i);
  big += ",\"k\": 9, \"z\": 1}";
  auto repeated = ParseOrderedJSON(big);
  ASSERT_TRUE(repeated.has_value()) << repeated.error().Text();
  ASSERT_EQ(repeated->size(), 50002u);
  EXPECT_EQ(repeated->begin().key(), "k");
  EXPECT_EQ(repeated->begin().value(), 9);
  EXPECT_EQ((*repeated)["m49999"], 49999);
  EXPECT_FALSE(ParseOrderedJSON(big, JSONParseOptions{.reject_duplicate_keys = true}).has_value());

  auto broken = ParseJSON("{\n  \"a\": 1,\n}");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Text().starts_with("invalid JSON at line 3, column 1: "))
      << broken.error().Text();
  EXPECT_FALSE(ParseJSON("").has_value());
  EXPECT_FALSE(ParseJSON("{} x").has_value());
}

}  // namespace
}  // namespace velkorin::frameworks
