// Helpers of the Xcode tests (header only; not part of the library): a small Xcode project in a
// temporary folder made the working folder, with the fake tools on the runner seams.
#pragma once

#include <string>

#include "frameworks/apple/xcode_tools.h"
#include "platform/scoped_override.h"
#include "tests/support/common/env.h"
#include "tests/support/common/files.h"
#include "tests/support/xcode/fake_xcode.h"

namespace velkorin::frameworks::apple::xcode_testing {

/// The project file of App.xcodeproj, listing en, Base and de as known regions.
inline constexpr std::string_view kPbxproj =
    "// !$*UTF8*$!\n{\n\tobjects = {\n\t\tknownRegions = (\n\t\t\ten,\n\t\t\tBase,\n\t\t\tde,\n"
    "\t\t);\n\t};\n}\n";

/// A temporary project "App.xcodeproj" with en.lproj/Localizable.strings, as the working
/// folder, and fake xcodebuild and xcrun runners that the test configures.
class XcodeProjectFixture {
 public:
  XcodeProjectFixture()
      : chdir_(dir_.path()),
        xcodebuild_(xcodeToolRunners().xcodebuild, xcodebuild.Runner()),
        command_(xcodeToolRunners().command, xcrun.Runner()) {
    dir_.Write("App.xcodeproj/project.pbxproj", kPbxproj);
    dir_.Write("en.lproj/Localizable.strings", "\"greeting\" = \"Hello\";\n");
    xcodebuild.units = {
        {.original = "en.lproj/Localizable.strings",
         .id = "greeting",
         .source = "Hello",
         .note = "Shown on start"},
        {.original = "en.lproj/Localizable.strings",
         .id = "farewell",
         .source = "Bye &amp; thanks"},
        {.original = "en.lproj/Plurals.stringsdict", .id = "items.one", .source = "%d item"},
        {.original = "en.lproj/Plurals.stringsdict", .id = "items.other", .source = "%d items"},
    };
    xcodebuild.edited_file = dir_.Path("App.xcodeproj/project.pbxproj");
  }

  const testsupport::TempDir& dir() const { return dir_; }
  std::string Read(std::string_view relative) const {
    return testsupport::ReadFile(dir_.Path(relative));
  }

  testsupport::FakeXcodebuild xcodebuild;
  testsupport::FakeXcrun xcrun;

 private:
  testsupport::TempDir dir_;
  testsupport::ScopedChdir chdir_;
  platform::ScopedOverride<decltype(XcodeToolRunners::xcodebuild)> xcodebuild_;
  platform::ScopedOverride<decltype(XcodeToolRunners::command)> command_;
};

}  // namespace velkorin::frameworks::apple::xcode_testing
