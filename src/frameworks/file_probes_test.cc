/*
 * Checks the probes against real temporary folders, links and permissions, and the path functions
 * against plain strings. The search tests compare complete result lists, so the order of the
 * matches is tested along with their presence.
 */
#include "frameworks/file_probes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks {
namespace {

TEST(FileProbesTest, ExistenceTests) {
  test_util::TempDir dir;
  std::string file = dir.Write("f.txt", "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.Path("none")));
  EXPECT_TRUE(DirExists(dir.path()));
  EXPECT_FALSE(DirExists(file));
  EXPECT_FALSE(DirExists(dir.Path("none")));
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.Path("link").c_str()), 0);
  EXPECT_TRUE(DirExists(dir.Path("link"))) << "links are followed";
}

TEST(FileProbesTest, FindFilesIsBoundedSortedAndDepthFirst) {
  test_util::TempDir dir;
  const std::string name = "AndroidManifest.xml";
  dir.Write("a/b/c/d/" + name, "");    // four levels below the root: found
  dir.Write("a/b/c/d/e/" + name, "");  // five levels: not found
  dir.Write(name, "");
  dir.Write("B/" + name, "");  // "B" sorts before "a" in byte order
  dir.Write("a/" + name, "");
  dir.Write("a/z/" + name, "");
  dir.Write("a/androidmanifest.xml", "");  // letter case counts
  dir.Write("build/" + name, "");          // rejected by the predicate
  dir.Write("a/build/" + name, "");
  dir.Write("outside/" + name, "");
  // The link leads to a folder that holds a match, so entering it would add a second path for the
  // same file.
  ASSERT_EQ(::symlink(dir.Path("outside").c_str(), dir.Path("linked").c_str()), 0);

  auto found = FindFiles(dir.path(), name, 4, [](std::string_view n) { return n == "build"; });
  // The root's own file comes first because "A" sorts before "B", not because files precede
  // folders. Likewise everything below "a/b" comes before "a/z".
  EXPECT_EQ(found,
            (std::vector<std::string>{dir.Path(name), dir.Path("B/" + name), dir.Path("a/" + name),
                                      dir.Path("a/b/c/d/" + name), dir.Path("a/z/" + name),
                                      dir.Path("outside/" + name)}));

  auto everything = FindFiles(dir.path(), name, 5, nullptr);
  // The nine are the six above, the two in build folders and the one five levels down, which the
  // larger limit now reaches. The lower-case name is still left out.
  EXPECT_EQ(everything.size(), 9u) << "no predicate: build folders too, links still not entered";
  EXPECT_TRUE(FindFiles(dir.Path("missing"), name, 4, nullptr).empty());
  EXPECT_TRUE(FindFiles(dir.Path(name), name, 4, nullptr).empty()) << "a file is no folder";
}

TEST(FileProbesTest, UnreadableFolderGivesNoMatchesAndNoError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  test_util::TempDir dir;
  dir.Write("locked/Info.plist", "");
  dir.Write("open/Info.plist", "");
  ASSERT_EQ(::chmod(dir.Path("locked").c_str(), 0), 0);
  EXPECT_EQ(FindFiles(dir.path(), "Info.plist", 4, nullptr),
            std::vector<std::string>{dir.Path("open/Info.plist")});
}

TEST(FileProbesTest, CleanAndJoinPaths) {
  struct Case {
    std::string in, want;
  };
  // In "a/../.." the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays. In "/../a" it is dropped, since nothing lies above the root.
  const Case cases[] = {{"", "."},
                        {".", "."},
                        {"a//b/./c/", "a/b/c"},
                        {"a/../..", ".."},
                        {"/../a", "/a"},
                        {"./a/b/../c", "a/c"},
                        {"/", "/"},
                        {"../../x", "../../x"}};
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  // The plain joins would read "./app" and "/root//x"; the cleaning step removes the extra parts.
  EXPECT_EQ(JoinPath(".", "app"), "app");
  EXPECT_EQ(JoinPath("/root/", "x"), "/root/x");
  EXPECT_EQ(JoinPath("", "x"), "x");
}

}  // namespace
}  // namespace velkorin::frameworks
