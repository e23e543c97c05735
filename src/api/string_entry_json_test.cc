/*
 * Pins the JSON form of a string entry: the exact text written for a minimal and a full entry, the
 * round trip back, and the errors for mistyped input. The written texts are compared as whole
 * strings, so member order and omissions are checked along with the values.
 */
#include "api/string_entry_json.h"

#include <gtest/gtest.h>

namespace velkorin::api {
namespace {

TEST(StringEntryJSONTest, WritesOnlyTheMembersThatCarryValues) {
  StringEntry minimal{.key = "k", .value = "v", .file = "en.json", .line = 7};
  EXPECT_EQ(StringEntryToJSON(minimal).dump(), R"({"key":"k","value":"v","array_index":-1})");

  // The first placeholder has no example and the second no id, so both omissions show in the text.
  // An array_index of 0 must still be written, unlike an empty text.
  StringEntry full{.key = "items",
                   .value = "{count} items",
                   .file = "f",
                   .line = 3,
                   .comment = "c",
                   .placeholders = {{"{count}", "", "count"}, {"%d", "5", ""}},
                   .plural_form = "other",
                   .plural_variable = "count",
                   .plural_source = "ps",
                   .array_index = 0,
                   .has_icu_format = true};
  EXPECT_EQ(StringEntryToJSON(full).dump(),
            R"({"key":"items","value":"{count} items","comment":"c","placeholders":[)"
            R"({"pattern":"{count}","id":"count"},{"pattern":"%d","example":"5"}],)"
            R"("plural_form":"other","plural_variable":"count","plural_source":"ps",)"
            R"("array_index":0,"has_icu_format":true})");

  auto back = StringEntryFromJSON(StringEntryToJSON(full));
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  // The JSON form carries neither file nor line, so both are reset to what a freshly read entry
  // holds.
  full.file.clear();
  full.line = 0;
  EXPECT_EQ(*back, full);
}

TEST(StringEntryJSONTest, ReadingChecksTypes) {
  auto no_index = StringEntryFromJSON(nlohmann::ordered_json::parse(R"({"key":"k","value":"v"})"));
  ASSERT_TRUE(no_index.has_value());
  EXPECT_EQ(no_index->array_index, -1);

  auto bad = StringEntryFromJSON(nlohmann::ordered_json::parse(R"({"key":1})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "string entry member \"key\" is not a string");
  EXPECT_FALSE(StringEntryFromJSON(nlohmann::ordered_json::parse("[]")).has_value());

  // An index that does not fit an entry is refused, not cut.
  auto huge = StringEntryFromJSON(
      nlohmann::ordered_json::parse(R"({"key":"k","value":"v","array_index":4294967296})"));
  // The index is 2 to the power 32; its low 32 bits are 0, so a cut value would pass for the first
  // array item.
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().Text(),
            "string entry member \"array_index\" is not an integer of 32 bits");
}

}  // namespace
}  // namespace velkorin::api
