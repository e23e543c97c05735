/*
 * Checks which files move a project's fingerprint and which folders a workspace's references bring
 * into it. Each test builds its tree in a temporary folder, so sizes and times are known exactly.
 * The fingerprint test compares values taken before and after a single edit, while the reference
 * tests write a workspace document and look at the paths and root folders read from it. Those that
 * read a document first enter a chosen working folder, because the bound on references is derived
 * from it.
 */
#include "frameworks/apple/xcode/fingerprints.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/common/env.h"
#include "tests/support/common/files.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using testsupport::TempDir;

// Sets the access and modification times to whole seconds, so later comparisons are exact. A
// failed ASSERT_EQ leaves only this helper; the calling test goes on.
void SetModTime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The locations go in unescaped, so one holding a quote or an ampersand would make the document
// malformed. An empty list gives a workspace without references.
std::string WorkspaceData(const std::vector<std::string>& locations) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n";
  for (const std::string& location : locations) {
    text += "   <FileRef location = \"" + location + "\">\n   </FileRef>\n";
  }
  return text + "</Workspace>\n";
}

// A small project tree; every file holds one byte and an old time.
void WriteProjectTree(const TempDir& dir) {
  for (const char* file :
       {"App.xcodeproj/project.pbxproj", "App/View.swift", "App/en.lproj/Localizable.strings",
        "App.xcodeproj/xcshareddata/xcschemes/App.xcscheme", "README.md", "App/data.json",
        "App.xcodeproj/xcuserdata/me.xcuserdatad/xcschemes/Mine.xcscheme",
        "App/xcuserdata/Stray.swift", "Pods/Dep/Dep.swift", "AppTests/T.swift"}) {
    // The time is set after the write, since writing the file would stamp it with the current
    // time.
    SetModTime(dir.Write(file, "x"), 1'000);
  }
}

TEST(ProjectFingerprintTest, ChangesWithCountedFilesOnly) {
  TempDir dir;
  WriteProjectTree(dir);
  const XcodeProject project = *ProjectFromPath(dir.Path("App.xcodeproj"));
  const ProjectFingerprint base = FingerprintProject(project);
  EXPECT_EQ(base.file_count, 4) << "pbxproj, swift, strings and the shared scheme";
  // One byte for each of the four counted files; the other six of the ten add nothing.
  EXPECT_EQ(base.total_size, 4);
  EXPECT_EQ(base.latest_mod_time, FileTime(std::chrono::seconds(1'000)));
  EXPECT_EQ(FingerprintProject(project), base) << "stable";

  struct Change {
    const char* name;
    const char* file;
    // Whether rewriting the file must give a different fingerprint.
    bool changes;
  } changes[] = {
      {"swift edit", "App/View.swift", true},
      {"new table", "App/fr.lproj/Localizable.strings", true},
      {"shared scheme", "App.xcodeproj/xcshareddata/xcschemes/App.xcscheme", true},
      {"json edit", "App/data.json", false},
      {"markdown edit", "README.md", false},
      {"user data", "App.xcodeproj/xcuserdata/me.xcuserdatad/xcschemes/Mine.xcscheme", false},
      {"user data outside", "App/xcuserdata/Stray.swift", false},
      {"pods", "Pods/Dep/Dep.swift", false},
      {"tests", "AppTests/T.swift", false},
  };
  for (const Change& c : changes) {
    // Each case gets a fresh tree, so an earlier edit cannot hide or cause a difference.
    TempDir copy;
    WriteProjectTree(copy);
    const XcodeProject copied = *ProjectFromPath(copy.Path("App.xcodeproj"));
    const ProjectFingerprint before = FingerprintProject(copied);
    // A counted file grows from one byte to two and its time moves from 1000 to 2000; the new
    // table also raises the count from 4 to 5. A file that is not counted must leave all three
    // values alone.
    SetModTime(copy.Write(c.file, "xy"), 2'000);
    EXPECT_EQ(FingerprintProject(copied) != before, c.changes) << c.name;
  }

  // A project that is not on disk gives the default fingerprint rather than a failure.
  const ProjectFingerprint missing =
      FingerprintProject(*ProjectFromPath(dir.Path("Nowhere/Gone.xcodeproj")));
  EXPECT_EQ(missing, ProjectFingerprint{});
  EXPECT_TRUE(IsCountedProjectFile("a/b.intentdefinition"));
  // The extension is compared with case, so an upper-case one does not count.
  EXPECT_FALSE(IsCountedProjectFile("a/b.SWIFT"));
}

TEST(WorkspaceReferencesTest, RootsOfReferencedProjects) {
  TempDir dir;
  // The temporary root as working folder keeps the later "../Sibling" reference within bounds.
  // Being declared after dir, this object is also destroyed before it.
  testsupport::ScopedChdir in(dir.path());
  dir.Mkdir("ws/App.xcodeproj");
  dir.Mkdir("ws/Lib/Lib.xcodeproj");
  dir.Mkdir("Sibling/S.xcodeproj");
  const XcodeProject workspace{dir.Path("ws/App.xcworkspace"), dir.Path("ws"), "workspace"};
  dir.Write("ws/App.xcworkspace/contents.xcworkspacedata",
            WorkspaceData(
                {"group:App.xcodeproj", "container:Lib/Lib.xcodeproj", "group:App.xcodeproj", ""}));
  // Four locations give two paths: the repeated one is listed once and the empty one is dropped.
  EXPECT_EQ(
      WorkspaceReferencedProjectPaths(workspace),
      (std::vector<std::string>{dir.Path("ws/App.xcodeproj"), dir.Path("ws/Lib/Lib.xcodeproj")}));
  // Lib.xcodeproj lies in ws/Lib, which is already covered by ws, so that folder is not listed
  // separately.
  EXPECT_EQ(FingerprintProjectRoots(workspace), std::vector<std::string>{dir.Path("ws")});

  dir.Write("ws/App.xcworkspace/contents.xcworkspacedata",
            WorkspaceData({"group:../Sibling/S.xcodeproj", "group:App.xcodeproj"}));
  EXPECT_EQ(FingerprintProjectRoots(workspace),
            (std::vector<std::string>{dir.Path("Sibling"), dir.Path("ws")}));

  // A malformed file yields what was read before the fault.
  dir.Write("ws/App.xcworkspace/contents.xcworkspacedata",
            "<Workspace><FileRef location=\"group:App.xcodeproj\"/><FileRef &bad;"
            "<FileRef location=\"group:Lib/Lib.xcodeproj\"/></Workspace>");
  // The first reference was complete before the bad entity, so it is kept; the one after the fault
  // is lost.
  EXPECT_EQ(WorkspaceReferencedProjectPaths(workspace),
            std::vector<std::string>{dir.Path("ws/App.xcodeproj")});

  // A plain project has no references to read, so its own root is the only one.
  const XcodeProject project{dir.Path("ws/App.xcodeproj"), dir.Path("ws"), "project"};
  EXPECT_EQ(FingerprintProjectRoots(project), std::vector<std::string>{dir.Path("ws")});
  EXPECT_TRUE(WorkspaceReferencedProjectPaths(project).empty());
}

TEST(WorkspaceReferencesTest, RejectedLocations) {
  TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  // None of these folders is created, so the expected results do not depend on the projects
  // existing. The workspace sits five levels deep to leave room for climbing.
  const XcodeProject workspace{dir.Path("a/b/c/d/ws/W.xcworkspace"), dir.Path("a/b/c/d/ws"),
                               "workspace"};
  struct Case {
    std::string location;
    // No value means that the location is rejected.
    std::optional<std::string> want;
  } cases[] = {
      {"", std::nullopt},
      {"group:Lib/Lib.xcodeproj", dir.Path("a/b/c/d/ws/Lib/Lib.xcodeproj")},
      {"group:../../../Up3.xcodeproj", dir.Path("a/b/Up3.xcodeproj")},
      {"group:../../../../Up4.xcodeproj", std::nullopt},
      {"group:Lib/Readme.md", std::nullopt},
      {"container:Other.xcworkspace", dir.Path("a/b/c/d/ws/Other.xcworkspace")},
      {"absolute:" + dir.Path("a/b/Abs.xcodeproj"), dir.Path("a/b/Abs.xcodeproj")},
      {"absolute:" + dir.Path("a/Abs.xcodeproj"), std::nullopt},
      {"absolute:relative/Rel.xcodeproj", std::nullopt},  // no relative path to the workspace
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveWorkspaceFileRef(workspace, c.location), c.want) << c.location;
  }
}

// References with ".." or "absolute:" never take the fingerprint (or a snapshot) out of the
// working folder, or of the git repository that holds it.
TEST(WorkspaceReferencesTest, ReferencesStayInsideTheWorkingFolderOrRepository) {
  TempDir dir;
  dir.Mkdir("repo/ios/App.xcworkspace");
  dir.Mkdir("repo/shared/Kit.xcodeproj");
  dir.Mkdir("outside/Evil.xcodeproj");
  dir.Write("repo/ios/App.xcworkspace/contents.xcworkspacedata",
            WorkspaceData({"group:../shared/Kit.xcodeproj", "group:../../outside/Evil.xcodeproj",
                           "absolute:" + dir.Path("outside/Evil.xcodeproj")}));
  const XcodeProject workspace{dir.Path("repo/ios/App.xcworkspace"), dir.Path("repo/ios"),
                               "workspace"};
  {
    // The first half runs from the folder of the workspace itself, so even the sibling folder
    // "shared" is out of reach.
    testsupport::ScopedChdir in(dir.Path("repo/ios"));
    EXPECT_EQ(ReferenceBoundary(), dir.Path("repo/ios"));
    EXPECT_EQ(FingerprintProjectRoots(workspace), std::vector<std::string>{dir.Path("repo/ios")})
        << "without a repository the working folder bounds the references";

    // An empty .git folder is enough to move the boundary up to repo. The second call sees it at
    // once, so the boundary is worked out afresh. Kit now lies inside, Evil still outside.
    dir.Mkdir("repo/.git");
    EXPECT_EQ(ReferenceBoundary(), dir.Path("repo"));
    EXPECT_EQ(FingerprintProjectRoots(workspace),
              (std::vector<std::string>{dir.Path("repo/ios"), dir.Path("repo/shared")}));
  }
  // From a working folder that holds them all, the same references are taken.
  testsupport::ScopedChdir in(dir.path());
  // The roots come in path order, not document order: outside is first although the document names
  // Kit before Evil.
  EXPECT_EQ(FingerprintProjectRoots(workspace),
            (std::vector<std::string>{dir.Path("outside"), dir.Path("repo/ios"),
                                      dir.Path("repo/shared")}));
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
