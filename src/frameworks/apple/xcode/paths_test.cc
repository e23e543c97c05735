/*
 * Checks the lexical path functions and the folder skip rule with tables of literal inputs and
 * expected results. No case touches the disk, so the paths need not exist and the outcome does not
 * depend on the working folder. A failing row of the relative-path and skip tables prints its
 * input.
 */
#include "frameworks/apple/xcode/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace velkorin::frameworks::apple::xcode {
namespace {

TEST(LexicalPathsTest, AncestorsSplitsAndRelativePaths) {
  struct Ancestor {
    std::vector<std::string> paths;
    std::string want;
  } ancestors[] = {
      {{}, "."},
      {{"a/b/c", "a/b/d"}, "a/b"},
      {{"/x/y", "/x/y/z/"}, "/x/y"},
      {{"/x/y", "/q"}, "/"},
      {{"a", "b"}, "."},
      {{"a/b", "/a/b"}, "."},  // a relative and an absolute path, not normalised
      {{"a/b", "c", "a/b"}, "."},
      {{"./a//b/../c", "a/c/d"}, "a/c"},
  };
  for (const Ancestor& c : ancestors) EXPECT_EQ(CommonPathAncestor(c.paths), c.want);

  EXPECT_EQ(SplitPathParts("/a//b/").second, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitPathParts("/").second.empty());
  EXPECT_EQ(SplitPathParts(".").second, std::vector<std::string>{"."});

  // The two rows without a result fail for different reasons: "a" to "/a" mixes a relative and an
  // absolute path, while "../a" to "b" would have to name the folder that ".." left.
  const std::tuple<const char*, const char*, std::optional<std::string>> relatives[] = {
      {"a", "a", "."},
      {"a", "a/b/c", "b/c"},
      {"a/b", "a/c", "../c"},
      {".", "x", "x"},
      {"/a/b", "/c", "../../c"},
      {"a", "/a", std::nullopt},
      {"../a", "b", std::nullopt},
  };
  for (const auto& [base, target, want] : relatives) {
    EXPECT_EQ(RelativePath(base, target), want) << base << " -> " << target;
  }
  EXPECT_EQ(BaseName("a/b.xcodeproj/"), "b.xcodeproj");
  EXPECT_EQ(DirName("b.swift"), ".");
  // The dot belongs to the folder "a.b", and the search stops at the slash.
  EXPECT_EQ(Extension("a.b/c"), "");
  EXPECT_EQ(Extension("a/Localizable.strings"), ".strings");
}

TEST(SkipRuleTest, FolderNames) {
  for (const char* skipped : {".git",
                              ".build",
                              "App.xcodeproj",
                              "App.xcworkspace",
                              "MyAppTests",
                              "UITests",
                              "AppUITests",
                              "Media.xcassets",
                              "Resources.bundle",
                              "Kit.framework",
                              "Kit.xcframework",
                              "App.app",
                              "Widget.appex",
                              "Try.playground",
                              "build",
                              "DerivedData",
                              "Pods",
                              "Carthage",
                              "node_modules",
                              "vendor",
                              "xcuserdata",
                              "xcshareddata"}) {
    EXPECT_TRUE(ShouldSkipDirectory(skipped)) << skipped;
  }
  // Tool folders match by exact case, so "Build" and "pods" are entered. "Tests" fails the length
  // test that "UITests", with 7 characters, passes.
  for (const char* entered : {"Tests", "Sources", "App", "Build", "pods", "en.lproj", ""}) {
    EXPECT_FALSE(ShouldSkipDirectory(entered)) << entered;
  }
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
