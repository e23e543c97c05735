/*
 * Checks the path rules, project selection, folder search and combined setup detection for Xcode
 * localization. The first tests cover the functions that work on paths, the next the search of a
 * real tree, and the last ones LocalizationDiscovery, which joins them. Where a test uses relative
 * paths on disk, it builds a temporary tree and makes it the working folder first, so an expected
 * "." or "Sub" refers to that tree and not to wherever the tests were started.
 */
#include "frameworks/apple/xcode/project_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/common/env.h"
#include "tests/support/common/files.h"
#include "tests/support/common/warnings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using testsupport::TempDir;

TEST(LexicalPathsTest, PackageBases) {
  TempDir dir;
  dir.Mkdir("Plain/Folder");
  dir.Mkdir("Pkg/Sources/Feature");
  testsupport::ScopedChdir in(dir.path());
  // Each pair holds a path and its expected base. The part before a "Sources" component is the
  // base, so "Pkg/Sources/Feature/File.swift" gives "Pkg"; with nothing before it the base is "."
  // for a relative path and "/" for an absolute one. A .strings table has no source base, hence
  // the empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"Pkg/Sources/Feature/File.swift", "Pkg"},
      {"Sources/File.swift", "."},
      {"Plain/Folder", "Plain/Folder"},
      {"Pkg/Sources/Feature", "Pkg"},
      {"/abs/Sources/x/File.m", "/abs"},
      {"/Sources/File.m", "/"},
      {"Missing/File.swift", "Missing"},  // a source path counts whether or not it exists
      {"Missing/Table.strings", ""},
      {".", "."},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(SourcePathBase(path), want) << path;

  // The project and the .strings table add nothing here. The two bases left are "Pkg" and
  // "Plain/Folder", which share no named folder, so the result is ".".
  EXPECT_EQ(SourceExtractionBase({"App.xcodeproj", "Pkg/Sources/Feature/File.swift", "Plain/Folder",
                                  "x/Localizable.strings"},
                                 {}),
            ".");
  EXPECT_EQ(SourceExtractionBase({"Pkg/Sources/Feature/A.swift", "Pkg/Sources/B.swift"}, {}),
            "Pkg");
  // Only project and resource paths: the source files decide.
  EXPECT_EQ(SourceExtractionBase({"App.xcodeproj", "t.xcstrings"}, {"Plain/Folder/V.swift"}),
            "Plain/Folder");
  // With no source path in either list there is nothing to derive a base from, and the working
  // folder is the fallback.
  EXPECT_EQ(SourceExtractionBase({"App.xcodeproj"}, {}), ".");
  // A mix of absolute and relative paths is normalised first.
  EXPECT_EQ(SourceExtractionBase({"Plain/Folder", dir.Path("Plain")}, {}), dir.Path("Plain"));
}

// The path must name a project or a workspace: the optional is dereferenced unchecked, so any
// other path is undefined behaviour.
XcodeProject P(const std::string& path) { return *ProjectFromPath(path); }

TEST(SelectXcodeProjectsTest, WorkspaceSupersedesItsProject) {
  // The trailing slash has to go before the record is built, otherwise the same bundle written in
  // two ways would compare unequal.
  EXPECT_EQ(P("ios/App.xcodeproj/"), (XcodeProject{"ios/App.xcodeproj", "ios", "project"}));
  EXPECT_EQ(P("App.xcworkspace"), (XcodeProject{"App.xcworkspace", ".", "workspace"}));
  EXPECT_FALSE(ProjectFromPath("App/Localizable.strings").has_value());

  const XcodeProject project = P("App.xcodeproj");
  const XcodeProject workspace = P("App.xcworkspace");
  // Both input orders are tried, because the workspace must win whether it comes before or after
  // its project.
  for (const auto& order : {std::vector{project, workspace}, std::vector{workspace, project}}) {
    XcodeProjectSelection got = SelectXcodeProjects(order);
    EXPECT_EQ(got.projects, std::vector{workspace});
    EXPECT_EQ(got.supersessions, (std::vector{XcodeSupersession{project, workspace}}));
  }
  // A repeated project is merged silently; only a workspace replacing a project counts as a
  // supersession.
  XcodeProjectSelection twice = SelectXcodeProjects({project, project});
  EXPECT_EQ(twice.projects, std::vector{project});
  EXPECT_TRUE(twice.supersessions.empty());

  // The shared name "App" is not enough: the bundles lie in different folders, so both stay. They
  // are passed with B first and expected with A first, which pins the sorting by path.
  XcodeProjectSelection apart = SelectXcodeProjects({P("B/App.xcworkspace"), P("A/App.xcodeproj")});
  EXPECT_EQ(apart.projects, (std::vector{P("A/App.xcodeproj"), P("B/App.xcworkspace")}));
  EXPECT_TRUE(apart.supersessions.empty());
  EXPECT_TRUE(SelectXcodeProjects({}).projects.empty());
}

TEST(FindXcodeProjectsTest, SkipsDependencyBuildAndHiddenFolders) {
  TempDir dir;
  // Three of these nine folders yield a result. App.xcodeproj gives way to the workspace beside
  // it, and the project.xcworkspace nested inside it is not listed on its own. "AppTests" is
  // skipped although a folder named just "Tests" is searched, and depth alone does not hide
  // Modules/Deep/Down.
  for (const char* folder :
       {"App.xcodeproj/project.xcworkspace", "App.xcworkspace", "Pods/Pods.xcodeproj",
        "build/Gen.xcodeproj", ".git/X.xcodeproj", "Carthage/Checkouts/Dep/Dep.xcodeproj",
        "AppTests/T.xcodeproj", "Modules/Deep/Down/Lib.xcodeproj", "Tests/Harness.xcodeproj"}) {
    dir.Mkdir(folder);
  }
  EXPECT_EQ(
      FindXcodeProjects(dir.path()),
      (std::vector{P(dir.Path("App.xcworkspace")), P(dir.Path("Modules/Deep/Down/Lib.xcodeproj")),
                   P(dir.Path("Tests/Harness.xcodeproj"))}));
}

TEST(LocalizationSetupTest, WorkspaceSupersessionIsWarnedOncePerAdapter) {
  TempDir dir;
  dir.Mkdir("App.xcodeproj");
  dir.Mkdir("App.xcworkspace");
  dir.Write("App/View.swift", "Text(\"Hello\")\n");
  testsupport::ScopedChdir in(dir.path());
  testsupport::CapturedWarnings warnings;

  LocalizationDiscovery discovery;
  // The same discovery object serves all three rounds, and the warnings are compared after the
  // loop, so a warning repeated in a later round would fail the test. App.xcodeproj is also passed
  // twice in each call but must be reported once.
  for (int i = 0; i < 3; ++i) {
    LocalizationSetup setup =
        discovery.DetectLocalizationSetup({"App.xcodeproj", "App.xcworkspace", "App.xcodeproj"});
    EXPECT_EQ(setup.projects, std::vector{P("App.xcworkspace")});
    EXPECT_TRUE(setup.explicit_projects);
    EXPECT_TRUE(setup.has_source_extraction) << "the project's folder holds localized sources";
    EXPECT_FALSE(setup.has_catalog);
    // No source path was passed, so the list stays empty even though View.swift in the project's
    // folder sets has_source_extraction.
    EXPECT_TRUE(setup.source_files.empty());
  }
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{
                "WARNING: Xcode workspaces supersede same-named projects (the projects will be "
                "ignored):\n  App.xcodeproj: superseded by workspace App.xcworkspace\n"});

  // Projects found by the search are selected alike but not reported.
  warnings.Clear();
  // A fresh object is needed: the first one has already given its warning, so its silence would
  // prove nothing.
  LocalizationDiscovery other;
  EXPECT_EQ(other.DetectLocalizationSetup({"."}).projects, std::vector{P("App.xcworkspace")});
  EXPECT_TRUE(warnings.lines().empty());

  // A sink of the adapter's own receives the warning record.
  std::vector<PartialExtractionWarning> queued;
  // The sink holds `queued` by reference, so the vector is declared first and outlives the
  // discovery object.
  LocalizationDiscovery queueing([&](const PartialExtractionWarning& w) { queued.push_back(w); });
  queueing.DetectLocalizationSetup({"App.xcworkspace", "App.xcodeproj"});
  // This must be an ASSERT, since the lines after it index the first element.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].path, "App.xcodeproj");
  EXPECT_EQ(queued[0].header_key, "ios.xcode.warning.workspace_supersedes_project_header");
  EXPECT_EQ(queued[0].err.Text(), "superseded by workspace App.xcworkspace");
}

TEST(LocalizationSetupTest, CatalogsSourcesAndTheSearchBelowThePaths) {
  TempDir dir;
  // Sub holds the one project the searches from there should find, as the other one below it lies
  // in a Pods folder. Elsewhere is a separate tree, and of the two Swift files only
  // Localized.swift contains a localization call.
  dir.Write("Sub/App.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n");
  dir.Write("Sub/Other/Pods/Dep.xcodeproj/project.pbxproj", "");
  dir.Write("Sub/Resources/Localizable.xcstrings", "{}");
  dir.Write("Elsewhere/Outside.xcodeproj/project.pbxproj", "");
  dir.Write("Sub/Feature/Plain.swift", "let x = 1\n");
  dir.Write("Sub/Feature/Localized.swift", "NSLocalizedString(\"k\", comment: \"\")\n");
  testsupport::ScopedChdir in(dir.path());

  LocalizationDiscovery discovery;
  // The named catalog is not on disk, as the real one lies in Sub/Resources. Its folder still
  // leads the search to Sub/App.xcodeproj, while a resource path offers no source base, which
  // leaves ".".
  LocalizationSetup catalog_only = discovery.DetectLocalizationSetup({"Sub/Localizable.xcstrings"});
  EXPECT_TRUE(catalog_only.has_catalog);
  EXPECT_FALSE(catalog_only.explicit_projects);
  EXPECT_EQ(catalog_only.projects, std::vector{P("Sub/App.xcodeproj")});
  EXPECT_EQ(catalog_only.source_base, ".");

  // Plain.swift is named directly and also lies below the named folder, yet the sorted list holds
  // it once.
  LocalizationSetup sources = discovery.DetectLocalizationSetup({"Sub", "Sub/Feature/Plain.swift"});
  EXPECT_EQ(sources.source_files,
            (std::vector<std::string>{"Sub/Feature/Localized.swift", "Sub/Feature/Plain.swift"}));
  EXPECT_TRUE(sources.has_source_extraction);
  EXPECT_TRUE(sources.has_catalog) << "the project's folder holds a catalog";
  EXPECT_EQ(sources.source_base, "Sub");
  EXPECT_EQ(sources.projects, std::vector{P("Sub/App.xcodeproj")});

  // The missing file still points the search at its folder, where the project is found, but
  // nothing there sets either flag.
  LocalizationSetup nothing = discovery.DetectLocalizationSetup({"Elsewhere/missing.strings"});
  EXPECT_EQ(nothing.projects, std::vector{P("Elsewhere/Outside.xcodeproj")});
  EXPECT_FALSE(nothing.has_catalog || nothing.has_source_extraction);
}

// Paths in different trees have "/" (or a folder far above the project) as their common
// ancestor; the project search keeps to the trees the paths name instead of walking everything
// below it.
TEST(LocalizationSetupTest, SearchNeverWidensBeyondTheWorkingFolder) {
  TempDir work;
  TempDir first;
  TempDir second;
  // A decoy: no path passed before the last block leads to the working folder, so this project
  // showing up in `both` would mean the search had spread.
  work.Mkdir("Foreign.xcodeproj");
  first.Write("One/en.lproj/Localizable.strings", "\"a\" = \"b\";\n");
  first.Mkdir("One/One.xcodeproj");
  second.Mkdir("Two/Two.xcodeproj");
  testsupport::ScopedChdir in(work.path());

  const std::vector<std::string> paths = {first.Path("One/en.lproj/Localizable.strings"),
                                          second.Path("Two")};
  // The two functions differ on purpose. SearchRoot still returns the common ancestor, while
  // ProjectSearchRoots returns one root for each path: the parent folder for a file, the folder
  // itself for a folder.
  EXPECT_EQ(SearchRoot(paths), CommonTwoPathAncestor(first.path(), second.path()));
  EXPECT_EQ(ProjectSearchRoots(paths),
            (std::vector<std::string>{first.Path("One/en.lproj"), second.Path("Two")}));
  EXPECT_EQ(ProjectSearchRoots({first.Path("One"), "/"}),
            (std::vector<std::string>{first.Path("One"), "/"}))
      << "a folder the paths name themselves is still searched";

  LocalizationDiscovery discovery;
  // Projects come sorted by path, and the two temporary folders have random names.
  std::vector<XcodeProject> both = {P(first.Path("One/One.xcodeproj")),
                                    P(second.Path("Two/Two.xcodeproj"))};
  std::sort(both.begin(), both.end(),
            [](const XcodeProject& a, const XcodeProject& b) { return a.path < b.path; });
  EXPECT_EQ(discovery.DetectLocalizationSetup({first.Path("One"), second.Path("Two")}).projects,
            both);

  // Inside the working folder the common ancestor is searched as before.
  work.Mkdir("A/A.xcodeproj");
  work.Mkdir("B");
  // Two relative paths give the relative root ".", while one absolute path among them makes the
  // root absolute.
  EXPECT_EQ(ProjectSearchRoots({"A", "B"}), std::vector<std::string>{"."});
  EXPECT_EQ(ProjectSearchRoots({"A", work.Path("B")}), std::vector<std::string>{work.path()});
  // Now the working folder itself is the root, so Foreign.xcodeproj is rightly found although
  // neither path names it.
  EXPECT_EQ(discovery.DetectLocalizationSetup({"A", "B"}).projects,
            (std::vector{P("A/A.xcodeproj"), P("Foreign.xcodeproj")}));
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
