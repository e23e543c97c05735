/*
 * Checks that an adapter's optional abilities can be found through its base type, and that those
 * it lacks give null.
 */
#include "frameworks/adapter.h"

#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks {
namespace {

// The overrides return fixed values to make the class concrete; the test never calls them.
class FakeAdapter : public test_util::EmptyAdapter, public InPlaceUpdater {
 public:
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
  // The static type says nothing of InPlaceUpdater, so a non-null answer has to come from the
  // object's own class.
  FrameworkAdapter& base = adapter;
  EXPECT_NE(QueryAbility<InPlaceUpdater>(base), nullptr);
  EXPECT_EQ(QueryAbility<TransactionalUpdater>(base), nullptr);
  EXPECT_EQ(QueryAbility<PartialExtractionWarner>(base), nullptr);
  EXPECT_EQ(QueryAbility<ExportLanguageConfigurer>(base), nullptr);
  EXPECT_EQ(QueryAbility<TargetPluralFormsProvider>(base), nullptr);
}

}  // namespace
}  // namespace velkorin::frameworks
