/*
 * Checks that the go-i18n patterns compile, are built once and capture just the name or id.
 */
#include "frameworks/goi18n/tables.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks::goi18n {
namespace {

TEST(GoI18nTablesTest, TemplateAndIDLinePatterns) {
  ASSERT_TRUE(InitTables().has_value());
  const GoI18nTables& t = Tables();
  EXPECT_EQ(&t, &Tables());
  std::string name;
  // The group stops at the space; `[^}]*` then takes " | upper" up to the braces.
  EXPECT_TRUE(RE2::PartialMatch("Hi {{.Name | upper}}", t.go_i18n_template_pattern, &name));
  EXPECT_EQ(name, "Name");
  std::string id;
  EXPECT_TRUE(RE2::PartialMatch(R"(  "id" :  "greeting",)", t.go_i18n_id_line_pattern, &id));
  EXPECT_EQ(id, "greeting");
}

}  // namespace
}  // namespace velkorin::frameworks::goi18n
