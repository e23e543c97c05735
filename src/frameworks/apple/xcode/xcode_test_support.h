// Helpers of the Xcode tests (header only; not part of the library): a small Xcode project in a
// temporary folder made the working folder, with the fake tools on the runner seams, and a count
// of the targets an XLIFF document gives each unit.
#pragma once

#include <expat.h>

#include <map>
#include <string>
#include <string_view>

#include "frameworks/apple/xcode/tools.h"
#include "platform/scoped_override.h"
#include "platform/xml.h"
#include "tests/support/common/env.h"
#include "tests/support/common/files.h"
#include "tests/support/xcode/fake_xcode.h"

namespace velkorin::frameworks::apple::xcode::fixtures {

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

/// The number of "target" elements inside each "trans-unit", by unit id (parsed as XML); whether
/// the document is well-formed goes to `well_formed`.
inline std::map<std::string, int> TargetsPerUnit(const std::string& xliff, bool* well_formed) {
  struct State {
    std::map<std::string, int> counts;
    std::string unit;
  } state;
  platform::XMLParser parser = platform::NewXMLParser();
  XML_SetUserData(parser.get(), &state);
  XML_SetStartElementHandler(parser.get(),
                             [](void* data, const XML_Char* name, const XML_Char** attributes) {
                               auto& s = *static_cast<State*>(data);
                               std::string_view n(name);
                               if (n == "trans-unit") {
                                 for (size_t i = 0; attributes[i] != nullptr; i += 2) {
                                   if (std::string_view(attributes[i]) == "id")
                                     s.unit = attributes[i + 1];
                                 }
                                 s.counts[s.unit];
                               } else if (n == "target") {
                                 ++s.counts[s.unit];
                               }
                             });
  *well_formed = XML_Parse(parser.get(), xliff.data(), static_cast<int>(xliff.size()), XML_TRUE) ==
                 XML_STATUS_OK;
  return state.counts;
}

}  // namespace velkorin::frameworks::apple::xcode::fixtures
