#include "frameworks/startup.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks {
namespace {

TEST(StartupTest, BuildsEveryTableOnce) {
  ASSERT_TRUE(InitTables().has_value());
  ASSERT_TRUE(InitTables().has_value()) << "a second call is harmless";
  const PackageTables& t = Tables();
  EXPECT_EQ(&t, &Tables());
  EXPECT_EQ(t.android_inline_tags.size(), 18u);
  EXPECT_EQ(t.xliff_inline_attributes.size(), 28u);
  EXPECT_EQ(t.icu_placeholder_keywords.size(), 9u);
  EXPECT_TRUE(t.android_inline_tags.contains("xliff:g"));
  EXPECT_FALSE(t.android_inline_tags.contains("B"));
  EXPECT_TRUE(t.xliff_inline_attributes.contains("orig-file"));
  EXPECT_FALSE(t.xliff_inline_attributes.contains("subflows"));
}

TEST(StartupTest, PatternsUseASCIIClassesAndTextAnchors) {
  const PackageTables& t = Tables();
  std::string key;
  EXPECT_TRUE(RE2::PartialMatch("\t \"app.title\" :", t.json_key_line_pattern, &key));
  EXPECT_EQ(key, "app.title");
  EXPECT_FALSE(RE2::PartialMatch("{\"a\": 1", t.json_key_line_pattern));
  // "$" anchors at the end of the text only, so a trailing line break does not pass.
  EXPECT_TRUE(RE2::PartialMatch("pt-BR", t.language_dir_pattern));
  EXPECT_FALSE(RE2::PartialMatch("pt-BR\n", t.language_dir_pattern));
  EXPECT_FALSE(RE2::PartialMatch("pt-br", t.language_dir_pattern));
  EXPECT_TRUE(RE2::PartialMatch("zh-Hant", t.language_dir_pattern));
  // \d is ASCII only.
  EXPECT_FALSE(RE2::PartialMatch("%\xd9\xa1$s", t.android_printf_pattern));
  EXPECT_TRUE(RE2::PartialMatch("%1$s", t.android_printf_pattern));
  std::string name;
  EXPECT_TRUE(RE2::PartialMatch("Hi {{.Name | upper}}", t.go_i18n_template_pattern, &name));
  EXPECT_EQ(name, "Name");
  std::string id;
  EXPECT_TRUE(RE2::PartialMatch(R"(  "id" :  "greeting",)", t.go_i18n_id_line_pattern, &id));
  EXPECT_EQ(id, "greeting");
}

}  // namespace
}  // namespace velkorin::frameworks
