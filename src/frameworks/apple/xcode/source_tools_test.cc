// The helpers of the string-extraction tool's run: source paths, its placeholders, repeats.
#include "frameworks/apple/xcode/source_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frameworks/apple/xcode/tools.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using ::testing::ElementsAre;

// The cases pin the edges of each helper: what stays unchanged as well as what is rewritten.
TEST(SourceToolsTest, HelpersOnPathsPlaceholdersAndRepeats) {
  // A path below the base loses the base and its slash; one outside it stays whole.
  EXPECT_THAT(IOSSourceFilesRelativeToBase("/p/App", {"/p/App/Sources/A.swift", "/q/B.swift"}),
              ElementsAre("Sources/A.swift", "/q/B.swift"));
  EXPECT_EQ(NormalizeArgPlaceholders("Deleted %1$arg of %arg"), "Deleted %1$@ of %@");
  EXPECT_EQ(NormalizeArgPlaceholders("%argument"), "%argument");
  EXPECT_EQ(ToolPathArgument("-rf.swift"), "./-rf.swift");
  StringEntry a{
      .key = "k", .value = "1", .file = "f", .plural_form = "one", .plural_variable = "a"};
  StringEntry b = a;
  b.plural_variable = "b";
  StringEntry repeat = a;
  repeat.value = "2";
  // b differs from a in its plural variable and stays; repeat differs only in its value and is
  // dropped, so the value does not count towards identity and the first entry wins.
  std::vector<StringEntry> unique = UniqueStringEntries({a, b, repeat});
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0].value, "1");
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
