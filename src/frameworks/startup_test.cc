/*
 * Checks that the shared tables are built once, that some patterns accept and refuse the right
 * texts, and that a pattern that does not compile gives the expected start-up error. The failing
 * case has a tables struct of its own, hence its own TablesOnce instance, and leaves the shared
 * tables alone.
 */
#include "frameworks/startup.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks {
namespace {

TEST(StartupTest, BuildsEveryTableOnce) {
  ASSERT_TRUE(InitTables().has_value());
  ASSERT_TRUE(InitTables().has_value()) << "a second call is harmless";
  const PackageTables& t = Tables();
  EXPECT_EQ(&t, &Tables());
  EXPECT_EQ(t.xliff_inline_attributes.size(), 28u);
  EXPECT_TRUE(t.xliff_inline_attributes.contains("orig-file"));
  // Lookup is by exact bytes, so the lower-case form of "subFlows" is absent.
  EXPECT_FALSE(t.xliff_inline_attributes.contains("subflows"));
}

TEST(StartupTest, PatternsUseASCIIClassesAndTextAnchors) {
  const PackageTables& t = Tables();
  std::string key;
  EXPECT_TRUE(RE2::PartialMatch("\t \"app.title\" :", t.json_key_line_pattern, &key));
  EXPECT_EQ(key, "app.title");
  // Only white space may stand before the opening quote, so the brace prevents a match.
  EXPECT_FALSE(RE2::PartialMatch("{\"a\": 1", t.json_key_line_pattern));
  // "$" anchors at the end of the text only, so a trailing line break does not pass.
  EXPECT_TRUE(RE2::PartialMatch("pt-BR", t.language_dir_pattern));
  EXPECT_FALSE(RE2::PartialMatch("pt-BR\n", t.language_dir_pattern));
  EXPECT_FALSE(RE2::PartialMatch("pt-br", t.language_dir_pattern));
  EXPECT_TRUE(RE2::PartialMatch("zh-Hant", t.language_dir_pattern));
}

// A tables struct whose second pattern does not compile.
struct BrokenTables {
  std::vector<NamedPattern> Patterns() const {
    return {{"fine", &fine}, {"brokenPattern", &broken}, {"alsoBroken", &broken}};
  }
  RE2 fine{"a+", TablePatternOptions()};
  RE2 broken{"(unclosed", TablePatternOptions()};
};

TEST(StartupTest, TheFirstPatternThatFailsIsReported) {
  clierror::Status status = TablesOnce<BrokenTables>::Init();
  ASSERT_FALSE(status.has_value());
  // The name and pattern are followed by RE2's own message, which repeats the pattern. The third
  // entry fails too but is not reached.
  EXPECT_EQ(status.error().Text(),
            "failed to compile pattern brokenPattern (unclosed: missing ): (unclosed");
  EXPECT_FALSE(TablesOnce<BrokenTables>::Init().has_value()) << "the result is kept";
}

}  // namespace
}  // namespace velkorin::frameworks
