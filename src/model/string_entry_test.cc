#include "model/string_entry.h"

#include <gtest/gtest.h>

namespace velkorin::model {
namespace {

StringEntry Entry(std::string key, std::string variable, std::string form, int64_t index) {
  StringEntry e;
  e.key = std::move(key);
  e.plural_variable = std::move(variable);
  e.plural_form = std::move(form);
  e.array_index = index;
  return e;
}

TEST(UniqueIDTest, FollowsTheIdentityRules) {
  struct Case {
    StringEntry entry;
    std::string want;
  };
  const Case cases[] = {
      {Entry("items", "count", "one", -1), "items.count.one"},
      {Entry("items", "", "one", -1), "items.one"},
      {Entry("colors", "", "", 2), "colors[2]"},
      {Entry("colors", "", "", -1), "colors"},
      {Entry("greeting", "", "", 0), "greeting[0]"},
      // The plural form is tested before the array index.
      {Entry("both", "", "other", 3), "both.other"},
      // Dots and brackets in keys are not escaped: these two share one identity.
      {Entry("a.b", "", "one", -1), "a.b.one"},
      {Entry("a", "b", "one", -1), "a.b.one"},
  };
  for (const Case& c : cases) EXPECT_EQ(UniqueID(c.entry), c.want);
  EXPECT_EQ(UniqueID(StringEntry{.key = "plain"}), "plain") << "default entry is no array item";
}

}  // namespace
}  // namespace velkorin::model
