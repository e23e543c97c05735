// The adapter's refusals before anything is sent: broken sources and targets of every format
// fail extraction, the listing of held keys and the check of an update with their file and
// line, and nothing is written; targets the update cannot take are refused by the check as the
// update refuses them. And a plural dictionary's format text goes out and comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/adapter.h"
#include "frameworks/apple/stringsdict.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"

namespace velkorin::frameworks::apple {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";

// A plural table whose format has words beside its two variables.
std::string FilesInFolders() {
  auto variable = [](const std::string& name, const std::string& one, const std::string& other) {
    return "\t\t<key>" + name +
           "</key>\n\t\t<dict>\n"
           "\t\t\t<key>NSStringFormatSpecTypeKey</key>\n"
           "\t\t\t<string>NSStringPluralRuleType</string>\n"
           "\t\t\t<key>NSStringFormatValueTypeKey</key>\n\t\t\t<string>d</string>\n"
           "\t\t\t<key>one</key>\n\t\t\t<string>" +
           one + "</string>\n\t\t\t<key>other</key>\n\t\t\t<string>" + other +
           "</string>\n\t\t</dict>\n";
  };
  return std::string(kPlist) +
         "\t<key>summary</key>\n\t<dict>\n"
         "\t\t<key>NSStringLocalizedFormatKey</key>\n"
         "\t\t<string>%#@files@ in %#@folders@</string>\n" +
         variable("files", "%d file", "%d files") + variable("folders", "%d folder", "%d folders") +
         "\t</dict>\n</dict>\n</plist>\n";
}

// A project folder that is the working folder (the project whose files may be written).
class AdapterCheckTest : public ::testing::Test {
 protected:
  AdapterCheckTest() : cwd_(dir_.path()) {}
  test_util::TempDir dir_;
  testsupport::ScopedChdir cwd_;
  test_util::CapturedWarnings warnings_;
  IOSAdapter adapter_{test_util::Services()};
};

struct BrokenFile {
  const char* name;
  const char* path;
  std::string text;
  const char* error;  // what the cause says, after the file's path
};

class BrokenInputTest : public AdapterCheckTest,
                        public ::testing::WithParamInterface<BrokenFile> {};

// A broken file fails the run before anything is sent: as a source, its extraction; as a
// target, the listing of what it holds and the check of the update; nothing is written.
TEST_P(BrokenInputTest, FailsWithFileAndLineAndWritesNothing) {
  const BrokenFile& c = GetParam();
  const std::string path = dir_.Write(c.path, c.text);
  const std::string cause = std::string(c.path) + ": " + c.error;
  const bool catalog = std::string_view(c.path).ends_with(".xcstrings");
  const std::string source =
      catalog ? c.path
              : std::string("App/en.lproj/") + std::filesystem::path(c.path).filename().string();

  auto as_source = adapter_.ExtractStrings({c.path});
  ASSERT_FALSE(as_source.has_value());
  EXPECT_EQ(as_source.error().Text(), "failed to extract strings from " + cause);

  if (!catalog)
    dir_.Write(source,
               std::string(c.path).ends_with(".strings") ? "\"k\" = \"v\";\n" : FilesInFolders());
  auto held = adapter_.GetExistingKeys({source}, "de");
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error().Text(), "failed to extract strings from " + cause);

  const std::vector<StringEntry> entries = {
      {.key = "k", .value = "x"},
      {.key = "summary", .value = "x", .plural_form = "one", .plural_variable = "files"}};
  auto checked = adapter_.CheckUpdate(source, "de", entries);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().Text(), "failed to update " + cause);
  EXPECT_FALSE(adapter_.UpdateStrings(source, "de", entries).has_value());
  EXPECT_EQ(test_util::ReadAll(path), c.text);
}

void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Formats, BrokenInputTest,
    ::testing::Values(
        BrokenFile{"StringsUnbalancedQuote", "App/de.lproj/L.strings",
                   "\"k\" = \"v\";\n\"t\" = \"Titel;\n",
                   "line 2: string opened here is never closed"},
        BrokenFile{"StringsMissingSemicolon", "App/de.lproj/L.strings", "\"k\" = \"v\"\n",
                   "line 1: missing ';' after the value of \"k\""},
        BrokenFile{"StringsBinaryJunk", "App/de.lproj/L.strings",
                   "\"k\" = \"v\";\n\x01\xFF\xFE\x02",
                   "line 2: invalid UTF-8 (the text is neither UTF-8 nor UTF-16 with a "
                   "byte-order mark)"},
        BrokenFile{"StringsOddUTF16", "App/de.lproj/L.strings", std::string("\xFF\xFE\"\0k\0\"", 7),
                   "line 1: UTF-16 text that ends in half a character (an odd number of bytes)"},
        BrokenFile{"StringsDictTruncated", "App/de.lproj/P.stringsdict",
                   std::string(kPlist) + "\t<key>summary</key>\n\t<dict>\n",
                   "line 7: invalid XML: no element found"},
        BrokenFile{"StringsDictEntity", "App/de.lproj/P.stringsdict",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x \"y\">]>\n"
                   "<plist><dict/></plist>\n",
                   "line 2: entity declarations are not allowed"},
        BrokenFile{"StringsDictWrongType", "App/de.lproj/P.stringsdict",
                   std::string(kPlist) + "\t<key>summary</key>\n\t<integer>1</integer>\n"
                                         "</dict>\n</plist>\n",
                   "line 5: \"summary\" is a <integer>, not a <dict>"},
        BrokenFile{"CatalogKeyTwice", "App/L.xcstrings",
                   "{\n  \"sourceLanguage\" : \"en\",\n  \"strings\" : {\n    \"k\" : {\n"
                   "      \"comment\" : \"Titel\"\n    },\n    \"k\" : {\n    }\n  }\n}",
                   "duplicate key \"k\" in JSON object at line 7"},
        BrokenFile{"CatalogInvalid", "App/L.xcstrings", "{\n  \"strings\" : {\n    k : 1\n  }\n}",
                   "invalid JSON at line 3, column 5: expected a member name"}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return info.param.name; });

// A target the update would refuse is refused by the check, without writing; what it could not
// place it names; and with no entries the target's paths alone are checked.
TEST_F(AdapterCheckTest, ChecksRefuseWhatTheUpdateRefuses) {
  EXPECT_TRUE(adapter_.ChecksSideBySide());
  const std::string source = "App/en.lproj/Localizable.strings";
  dir_.Write(source, "\"k\" = \"v\";\n");
  const std::vector<StringEntry> entries = {{.key = "k", .value = "x"}};
  // Nothing there yet: the update writes whole files, and the paths are fine.
  EXPECT_FALSE(adapter_.CheckReadsEntries(source, "de"));
  auto fresh = adapter_.CheckUpdate(source, "de", {});
  ASSERT_TRUE(fresh.has_value()) << fresh.error().Text();
  EXPECT_TRUE(fresh->empty());

  // A language folder linked out of the project.
  test_util::TempDir outside;
  std::filesystem::create_directory_symlink(outside.path(), dir_.Path("App/fr.lproj"));
  for (const auto& given : {std::vector<StringEntry>{}, entries}) {
    auto linked = adapter_.CheckUpdate(source, "fr", given);
    ASSERT_FALSE(linked.has_value());
    EXPECT_THAT(linked.error().Text(), StartsWith("refusing to write App/fr.lproj/"));
  }
  EXPECT_FALSE(adapter_.UpdateStrings(source, "fr", entries).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));

  // A key being written that the target defines twice.
  dir_.Write("App/de.lproj/Localizable.strings", "\"k\" = \"1\";\n\"k\" = \"2\";\n");
  EXPECT_TRUE(adapter_.CheckReadsEntries(source, "de"));
  auto twice = adapter_.CheckUpdate(source, "de", entries);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().Text(),
            "failed to update App/de.lproj/Localizable.strings: key \"k\" is defined twice "
            "(lines 1 and 2)");
  EXPECT_TRUE(
      adapter_.CheckUpdate(source, "de", std::vector<StringEntry>{{.key = "n", .value = "N"}})
          .has_value());

  // A catalog outside the project is refused; a string it says not to translate is named.
  dir_.Write("App/L.xcstrings",
             R"({"sourceLanguage":"en","strings":{"s":{"shouldTranslate":false}}})");
  auto skipped = adapter_.CheckUpdate("App/L.xcstrings", "de",
                                      std::vector<StringEntry>{{.key = "s", .value = "x"}});
  ASSERT_TRUE(skipped.has_value()) << skipped.error().Text();
  EXPECT_EQ(*skipped, std::vector<std::string>{"s"});
  std::filesystem::create_symlink(outside.Path("O.xcstrings"), dir_.Path("App/O.xcstrings"));
  EXPECT_FALSE(adapter_.CheckUpdate("App/O.xcstrings", "de", entries).has_value());
}

// The words of a format go out as a string of their own and come back into each target's
// format; the target then holds it, and a second run sends and writes nothing.
TEST_F(AdapterCheckTest, FormatTextIsTranslatedIntoTheTargetsFormat) {
  const std::string source = "App/en.lproj/Plurals.stringsdict";
  dir_.Write(source, FilesInFolders());
  auto entries = adapter_.ExtractStrings({source});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 5u);
  const StringEntry& format = entries->front();
  EXPECT_EQ(format.key, MakeStringsDictFormatKey("summary"));
  EXPECT_EQ(format.value, "%#@files@ in %#@folders@");

  std::vector<StringEntry> german = *entries;
  for (StringEntry& e : german) {
    e.value = e.plural_form.empty() ? "%#@files@ in %#@folders@ (de)" : "[de] " + e.value;
  }
  auto paths = adapter_.GetWritePaths(source, "de", german);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, std::vector<std::string>{"App/de.lproj/Plurals.stringsdict"});
  auto written = adapter_.UpdateStrings(source, "de", german);
  ASSERT_TRUE(written.has_value()) << written.error().Text();
  EXPECT_EQ(written->files, *paths);
  EXPECT_EQ(written->added, 5);

  // Python's plistlib reads what was written.
  testsupport::RunResult python = testsupport::RunProgram(
      {"python3", "-c",
       "import plistlib, sys; d = plistlib.load(open(sys.argv[1], 'rb'))['summary']; "
       "print(d['NSStringLocalizedFormatKey']); print(d['folders']['other'])",
       dir_.Path("App/de.lproj/Plurals.stringsdict")});
  EXPECT_EQ(python.exit_code, 0) << python.err;
  EXPECT_EQ(python.out, "%#@files@ in %#@folders@ (de)\n[de] %d folders\n");

  auto held = adapter_.GetExistingKeys({source}, "de");
  ASSERT_TRUE(held.has_value()) << held.error().Text();
  for (const StringEntry& e : *entries) EXPECT_TRUE(held->contains(UniqueID(e))) << e.key;
  const std::string before = test_util::ReadAll(dir_.Path("App/de.lproj/Plurals.stringsdict"));
  auto again = adapter_.UpdateStrings(source, "de", german);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->added, 0);
  EXPECT_EQ(test_util::ReadAll(dir_.Path("App/de.lproj/Plurals.stringsdict")), before);

  // A format alone has nowhere to go in a target that lacks its key.
  auto alone = adapter_.CheckUpdate(source, "fr", std::vector<StringEntry>{german.front()});
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(*alone, std::vector<std::string>{format.key});
}

}  // namespace
}  // namespace velkorin::frameworks::apple
