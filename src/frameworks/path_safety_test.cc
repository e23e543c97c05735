/*
 * Exercises path resolution and the write checks on a real temporary directory tree, with symbolic
 * and hard links made on disk. The fixture sets up a project folder and a sibling that stands for
 * everything outside it. Each test then plants the links it needs and compares either the resolved
 * path or the full refusal text.
 */
#include "frameworks/path_safety.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks {
namespace {

class PathSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders are stored as real paths because the expected results and messages contain real
    // paths; a temporary directory that is itself reached through a link would otherwise break the
    // comparisons.
    root_ = *ResolveRealPath(dir_.Mkdir("project"));
    outside_ = *ResolveRealPath(dir_.Mkdir("elsewhere"));
  }
  // `target` is stored in the link as given, so a relative one is resolved from the folder holding
  // the link, not from the working directory. A failed ASSERT here ends this helper, not the
  // calling test.
  void Link(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  }

  test_util::TempDir dir_;
  std::string root_;
  std::string outside_;
};

TEST_F(PathSafetyTest, ResolvesLinksDotsAndMissingParts) {
  dir_.Mkdir("project/res/values");
  Link("res", root_ + "/r");
  Link("../elsewhere", root_ + "/up");
  // "r" leads to "res", "values/.." cancels out, and de.json need not exist.
  EXPECT_EQ(*ResolveRealPath(root_ + "/r/values/../values/de.json"), root_ + "/res/values/de.json");
  EXPECT_EQ(*ResolveRealPath(root_ + "/up/new/x.json"), outside_ + "/new/x.json");
  EXPECT_EQ(*ResolveRealPath(root_ + "/./res//values/"), root_ + "/res/values");
  // The link names itself, so resolution can never end and must fail.
  Link("loop", root_ + "/loop");
  EXPECT_FALSE(ResolveRealPath(root_ + "/loop/x").has_value());
}

TEST_F(PathSafetyTest, RefusesWritesThatLeaveTheProjectThroughALink) {
  dir_.Write("project/locales/de.json", "{}");
  EXPECT_TRUE(EnsureWriteInsideProject(root_ + "/locales/de.json", root_).has_value());
  EXPECT_TRUE(EnsureWriteInsideProject(root_ + "/locales/new/fr.json", root_).has_value());

  Link(outside_ + "/victim.json", root_ + "/locales/fr.json");  // dangling: the target is new
  Link(outside_, root_ + "/linked");
  Link("/etc/passwd", root_ + "/locales/it.json");
  struct Case {
    std::string target;
    std::string real;
  };
  // `real` is where each target ends up: through a dangling file link, a linked folder, an
  // absolute link and a plain "..". The paths are only checked, so nothing is written to them.
  const Case cases[] = {
      {root_ + "/locales/fr.json", outside_ + "/victim.json"},
      {root_ + "/linked/de.json", outside_ + "/de.json"},
      {root_ + "/locales/it.json", "/etc/passwd"},
      {root_ + "/../elsewhere/x.json", outside_ + "/x.json"},
  };
  for (const Case& c : cases) {
    auto st = EnsureWriteInsideProject(c.target, root_);
    ASSERT_FALSE(st.has_value()) << c.target;
    EXPECT_EQ(st.error().Text(), "refusing to write " + c.target + ": its real location " + c.real +
                                     " is outside the project " + root_);
  }
  // A sibling whose name starts with the root's name is outside too.
  dir_.Mkdir("project-other");
  EXPECT_FALSE(EnsureWriteInsideProject(root_ + "-other/x.json", root_).has_value());
}

TEST_F(PathSafetyTest, RelativePathsUseTheWorkingDirectory) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // The working directory belongs to the whole process, so both results are collected first and
  // the old directory is restored before any expectation is checked.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  Link(outside_, root_ + "/out");
  auto inside = EnsureWriteInsideProject("locales/de.json");
  auto escaping = EnsureWriteInsideProject("out/de.json");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_TRUE(inside.has_value());
  EXPECT_FALSE(escaping.has_value());
}

TEST_F(PathSafetyTest, RefusesTheSourceFileAsTarget) {
  std::string source = dir_.Write("project/locales/en.json", "{}");
  EXPECT_TRUE(EnsureTargetIsNotSource(root_ + "/locales/de.json", source).has_value());
  auto same = EnsureTargetIsNotSource(root_ + "/locales/./en.json", source);
  ASSERT_FALSE(same.has_value());
  // The message repeats the target as the caller spelled it, "./" included, not its resolved form.
  EXPECT_EQ(same.error().Text(), "refusing to write " + root_ + "/locales/./en.json" +
                                     ": it is the source file " + source);
  Link("en.json", root_ + "/locales/en-US.json");
  EXPECT_FALSE(EnsureTargetIsNotSource(root_ + "/locales/en-US.json", source).has_value());
  // A hard link keeps its own real path, so this case passes only through the device and inode
  // comparison.
  ASSERT_EQ(::link(source.c_str(), (root_ + "/locales/hard.json").c_str()), 0);
  EXPECT_FALSE(EnsureTargetIsNotSource(root_ + "/locales/hard.json", source).has_value());

  // The combined check used before every write.
  EXPECT_TRUE(EnsureSafeTargetPath(root_ + "/locales/fr.json", source, root_).has_value());
  EXPECT_FALSE(EnsureSafeTargetPath(source, source, root_).has_value());
  EXPECT_FALSE(EnsureSafeTargetPath(outside_ + "/fr.json", source, root_).has_value());
}

}  // namespace
}  // namespace velkorin::frameworks
