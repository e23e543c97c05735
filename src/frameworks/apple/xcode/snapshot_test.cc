// Rollback snapshots: the files one records, and a restore that deletes what appeared since.
#include "frameworks/apple/xcode/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "frameworks/apple/xcode/xcode_test_support.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using fixtures::XcodeProjectFixture;

// Runs one snapshot through its whole life after checking the path rule: take, change the tree,
// spill, restore, and then a call on the released object.
TEST(XcodeSnapshotTest, RecordsWhatAnImportMayTouch) {
  struct Case {
    const char* path;
    bool concerned;
  } cases[] = {{"App/en.lproj/Main.strings", true},
               {"App/x.lproj/Sub/T.stringsdict", true},
               {"App/Main.strings", false},
               {"Any/Where/Cat.xcstrings", true},
               {"App.xcodeproj/project.pbxproj", true},
               {"W.xcworkspace/contents.xcworkspacedata", true},
               {"App/en.lproj/Info.plist", false}};
  // A .strings file counts below an .lproj folder, even one that is not its direct parent, while
  // an .xcstrings file counts anywhere. Being inside en.lproj is not enough for Info.plist.
  for (const Case& c : cases) EXPECT_EQ(IsSnapshotConcerned(c.path), c.concerned) << c.path;

  XcodeProjectFixture fixture;
  fixture.dir().Write("Pods/P/en.lproj/Pod.strings", "\"a\" = \"b\";\n");
  fixture.dir().Write("App.xcodeproj/xcuserdata/me.xcuserdatad/x.xcstrings", "{}");
  fixture.dir().Write("old.lproj/Copied.strings", "\"a\" = \"b\";\n");
  auto snapshot = XcodeSnapshot::Take({"App.xcodeproj", ".", "project"});
  ASSERT_TRUE(snapshot.has_value());
  // A file copied in afterwards with an old time stays; one written now is deleted.
  fixture.dir().Write("later.lproj/New.strings", "\"n\" = \"n\";\n");
  fixture.dir().Write("old.lproj/Older.strings", "\"o\" = \"o\";\n");
  // Both this file and New.strings appear after Take. The backdated time is what sets this one
  // apart and lets it survive.
  std::filesystem::last_write_time(
      fixture.dir().Path("old.lproj/Older.strings"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  // Has a current time, as New.strings does, yet must survive because it lies below Pods.
  fixture.dir().Write("Pods/P/en.lproj/Pod2.strings", "\"p\" = \"p\";\n");
  // Spilling has to come before the removal, while there is still content to copy.
  ASSERT_TRUE((*snapshot)->EnsureSpilled("./en.lproj/Localizable.strings").has_value());
  std::filesystem::remove(fixture.dir().Path("en.lproj/Localizable.strings"));
  // With the folder gone too, Restore must recreate en.lproj before it can write the file back.
  std::filesystem::remove_all(fixture.dir().Path("en.lproj"));
  ASSERT_TRUE((*snapshot)->Restore().has_value());
  EXPECT_EQ(fixture.Read("en.lproj/Localizable.strings"), "\"greeting\" = \"Hello\";\n");
  EXPECT_FALSE(std::filesystem::exists(fixture.dir().Path("later.lproj/New.strings")));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir().Path("old.lproj/Older.strings")));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir().Path("Pods/P/en.lproj/Pod2.strings")));
  // Restore also releases the snapshot, so a later spill must report an error.
  auto released = (*snapshot)->EnsureAllSpilled();
  ASSERT_FALSE(released.has_value());
  EXPECT_EQ(released.error().Text(), "snapshot already released");
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
