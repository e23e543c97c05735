#include "frameworks/adapter.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks {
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

TEST(StringEntryJSONTest, WritesOnlyTheMembersThatCarryValues) {
  StringEntry minimal{.key = "k", .value = "v", .file = "en.json", .line = 7};
  EXPECT_EQ(StringEntryToJSON(minimal).dump(), R"({"key":"k","value":"v","array_index":-1})");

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
}

class FakeAdapter : public FrameworkAdapter, public InPlaceUpdater {
 public:
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>&) override {
    return std::vector<StringEntry>{};
  }
  std::vector<std::string> GetDefaultPaths() override { return {}; }
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>&,
                                                 const std::string&) override {
    return ExistingKeys{};
  }
  clierror::Status WriteStrings(const std::string&, const std::string&,
                                const std::vector<StringEntry>&) override {
    return {};
  }
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string&, const std::string&, const std::vector<StringEntry>&) override {
    return std::vector<std::string>{"x"};
  }
  clierror::Result<UpdateResult> UpdateStrings(const std::string&, const std::string&,
                                               const std::vector<StringEntry>&) override {
    return UpdateResult{};
  }
};

TEST(QueryAbilityTest, FindsOnlyOfferedAbilities) {
  FakeAdapter adapter;
  FrameworkAdapter& base = adapter;
  EXPECT_NE(QueryAbility<InPlaceUpdater>(base), nullptr);
  EXPECT_EQ(QueryAbility<TransactionalUpdater>(base), nullptr);
  EXPECT_EQ(QueryAbility<PartialExtractionWarner>(base), nullptr);
  EXPECT_EQ(QueryAbility<ExportLanguageConfigurer>(base), nullptr);
  EXPECT_EQ(QueryAbility<TargetPluralFormsProvider>(base), nullptr);
}

}  // namespace
}  // namespace velkorin::frameworks
