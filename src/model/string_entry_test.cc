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
  std::string scratch = "left over";
  for (const Case& c : cases) {
    EXPECT_EQ(UniqueID(c.entry), c.want);
    EXPECT_EQ(UniqueIDView(c.entry, scratch), c.want);
  }
  EXPECT_EQ(UniqueID(StringEntry{.key = "plain"}), "plain") << "default entry is no array item";
}

TEST(FileQualifiedKeyTest, IdentitiesKeepThePrefixAndTheTargetKeyLosesIt) {
  const std::string file = "lib/res/values/strings.xml";
  const std::string key = FileQualifiedKey(file, "title");
  EXPECT_EQ(key, "lib/res/values/strings.xml::title");
  EXPECT_EQ(KeyInFile(key, file), "title");
  // Identities built on a qualified key are the plain ones behind the same prefix.
  EXPECT_EQ(UniqueID(Entry(FileQualifiedKey(file, "items"), "count", "one", -1)),
            file + "::items.count.one");
  EXPECT_EQ(KeyInFile(UniqueID(Entry(key, "", "", 2)), file), "title[2]");
  // Only the prefix of that very file goes; anything else stays as it is.
  EXPECT_EQ(KeyInFile(key, "app/res/values/strings.xml"), key);
  EXPECT_EQ(KeyInFile("title", file), "title");
  EXPECT_EQ(KeyInFile(file + "::", file), file + "::");
  EXPECT_EQ(KeyInFile(file + ":title", file), file + ":title");
  EXPECT_EQ(KeyInFile("::title", ""), "::title");
}

}  // namespace
}  // namespace velkorin::model
