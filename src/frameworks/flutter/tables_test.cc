/*
 * Checks that the tables build without error, that repeated calls return the same object, and the
 * keyword count.
 */
#include "frameworks/flutter/tables.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks::flutter {
namespace {

TEST(FlutterTablesTest, BuildsOnceWithTheICUKeywords) {
  ASSERT_TRUE(InitTables().has_value());
  const FlutterTables& t = Tables();
  EXPECT_EQ(&t, &Tables());
  EXPECT_EQ(t.icu_placeholder_keywords.size(), 9u);
}

}  // namespace
}  // namespace velkorin::frameworks::flutter
