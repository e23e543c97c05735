// The adapter's strings from Swift sources through the fake extraction tool: the tables it writes
// (UTF-16 and UTF-8, plural dictionaries), where their entries are routed, and a failing tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/adapter.h"
#include "frameworks/apple/xcode/xcode_test_support.h"

namespace velkorin::frameworks::apple {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const char kSwift[] = "import SwiftUI\nstruct V: View { var body: some View { Text(\"Hi\") } }\n";
// One key with two plural variables, count and size, each with the forms one and other. The format
// string joins them, and the four forms become four entries, such as "%lld files.count.one" with
// the value "%lld file".
const char kStringsDict[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
    "<key>%lld files</key><dict>\n"
    "<key>NSStringLocalizedFormatKey</key><string>%#@count@ %#@size@</string>\n"
    "<key>count</key><dict><key>NSStringFormatSpecTypeKey</key>"
    "<string>NSStringPluralRuleType</string><key>NSStringFormatValueTypeKey</key>"
    "<string>lld</string><key>one</key><string>%lld file</string><key>other</key>"
    "<string>%lld files</string></dict>\n"
    "<key>size</key><dict><key>NSStringFormatSpecTypeKey</key>"
    "<string>NSStringPluralRuleType</string><key>NSStringFormatValueTypeKey</key>"
    "<string>lld</string><key>one</key><string>%lld MB</string><key>other</key>"
    "<string>%lld MBs</string></dict>\n"
    "</dict>\n</dict></plist>\n";

// Taken before and after a run, two equal lists show that the run left no scratch folder behind.
// The prefix is compared with the last path component, not with the whole path.
std::vector<std::string> TempFolders(std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
  }
  return found;
}

TEST(SourceToolsTest, TablesOfTheToolAreRoutedToTheProjectsFiles) {
  xcode::fixtures::XcodeProjectFixture fixture;
  fixture.dir().Write("App/Sources/V.swift", kSwift);
  // The catalog starts without strings, so the Title entry expected below can come from nowhere
  // but the tool's Main table. Its base name, Main, is what draws that table here.
  fixture.dir().Write("App/Resources/Main.xcstrings",
                      "{\n  \"sourceLanguage\" : \"en\",\n  \"strings\" : {}\n}\n");
  // The tool writes placeholders as %arg, and the adapter turns them into Apple's object format:
  // "Bye %arg" becomes "Bye %@", and the numbered "%1$arg" becomes "%1$@" with its position kept.
  // The utf16 part of the first name does not reach the results, where the table is plain
  // Localizable.strings.
  fixture.xcrun.tables = {
      {"Localizable.utf16.strings", "\"Hi\" = \"Hi\";\n\"Bye %arg\" = \"Bye %arg\";\n"},
      {"Main.strings", "\"Title\" = \"Title %1$arg\";\n"},
      {"Localizable.stringsdict", kStringsDict}};
  const auto before = TempFolders("velkorin-ios-source-extract-");
  IOSAdapter adapter(test_util::Services());
  auto entries = adapter.ExtractStrings({"App"});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  std::vector<std::string> got;
  // File, id and value go into one line, so a string routed to the wrong table fails the
  // comparison just as a wrong text does.
  for (const StringEntry& e : *entries)
    got.push_back(e.file + " " + model::UniqueID(e) + "=" + e.value);
  EXPECT_THAT(got,
              ElementsAre("App/en.lproj/Localizable.strings Hi=Hi",
                          "App/en.lproj/Localizable.strings Bye %@=Bye %@",
                          "App/en.lproj/Localizable.stringsdict %lld files.count.one=%lld file",
                          "App/en.lproj/Localizable.stringsdict %lld files.count.other=%lld files",
                          "App/en.lproj/Localizable.stringsdict %lld files.size.one=%lld MB",
                          "App/en.lproj/Localizable.stringsdict %lld files.size.other=%lld MBs",
                          "App/Resources/Main.xcstrings Title=Title %1$@"));
  ASSERT_EQ(fixture.xcrun.calls().size(), 1u);
  // The source is given relative to App, the first item of the recorded call: App/Sources/V.swift
  // is passed as Sources/V.swift. The wildcard stands for the output folder, whose name differs
  // from run to run.
  EXPECT_THAT(fixture.xcrun.calls()[0],
              ElementsAre("App", "xcstringstool", "extract", "--output-directory", testing::_,
                          "--output-format", "strings", "--legacy-localizable-strings",
                          "--modern-localizable-strings", "--SwiftUI", "--omit-empty-stringsdata",
                          "Sources/V.swift"));
  EXPECT_EQ(TempFolders("velkorin-ios-source-extract-"), before);
}

TEST(SourceToolsTest, FailingToolIsTheErrorWithoutResourcesAndLeavesNothing) {
  xcode::fixtures::XcodeProjectFixture fixture;
  // With the project removed and just a Swift file written under App, no resource table can stand
  // in for the tool, so its failure has to come out as the error of the whole extraction.
  std::filesystem::remove_all(fixture.dir().Path("App.xcodeproj"));
  fixture.dir().Write("App/Sources/V.swift", kSwift);
  fixture.xcrun.fail = true;
  const auto before = TempFolders("velkorin-ios-source-extract-");
  IOSAdapter adapter(test_util::Services());
  auto entries = adapter.ExtractStrings({"App"});
  ASSERT_FALSE(entries.has_value());
  // Compared in full, so the exit status and the tool's own message on the line after it must both
  // reach the user.
  EXPECT_EQ(entries.error().Text(),
            "xcrun xcstringstool extract failed (requires Xcode 15+): exit status 1\n"
            "error: extraction broke");
  // The scratch folder has to go on the failure path as well, not just after a good run.
  EXPECT_EQ(TempFolders("velkorin-ios-source-extract-"), before);
  // Existing keys fall back to the resource tables when the tool fails.
  auto keys = adapter.GetExistingKeys({"App", "en.lproj/Localizable.strings"}, "de");
  // The same failure that ended the extraction above is no error for this lookup, because the
  // second path names a table that can be read without the tool.
  ASSERT_TRUE(keys.has_value()) << keys.error().Text();
}

}  // namespace
}  // namespace velkorin::frameworks::apple
