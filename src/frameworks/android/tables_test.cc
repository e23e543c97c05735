/*
 * Checks that the Android tables compile, are built once and hold the expected tags.
 */
#include "frameworks/android/tables.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks::android {
namespace {

TEST(AndroidTablesTest, BuildsOnceWithTheInlineTagsAndASCIIPatterns) {
  // Asserted first, since Tables() aborts when a pattern does not compile.
  ASSERT_TRUE(InitTables().has_value());
  const AndroidTables& t = Tables();
  EXPECT_EQ(&t, &Tables());
  EXPECT_EQ(t.android_inline_tags.size(), 18u);
  EXPECT_TRUE(t.android_inline_tags.contains("xliff:g"));
  EXPECT_FALSE(t.android_inline_tags.contains("B"));
  // \d is ASCII only.
  EXPECT_FALSE(RE2::PartialMatch("%\xd9\xa1$s", t.android_printf_pattern));
  // Only the digit differs from the rejected text above.
  EXPECT_TRUE(RE2::PartialMatch("%1$s", t.android_printf_pattern));
}

}  // namespace
}  // namespace velkorin::frameworks::android
