// Writing into Xcode projects: the XLIFF rewrite, the bundle the import hands to xcodebuild, and
// the rollback snapshot that undoes a failed import.
#include "frameworks/apple/xcode_import.h"

#include <expat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frameworks/apple/adapter.h"
#include "frameworks/apple/snapshot.h"
#include "frameworks/apple/xcode_test_support.h"
#include "frameworks/test_util.h"

namespace velkorin::frameworks::apple {
namespace {

using ::testing::HasSubstr;
using xcode_testing::XcodeProjectFixture;
using Fake = testsupport::FakeXcodebuild;

// These scopes equal the "original" values of the fixture's units, so a key built from them can
// find its unit in the fake export: "greeting" and "farewell" under kStrings, "items.one" and
// "items.other" under kPlurals.
const std::string kStrings = "en.lproj/Localizable.strings";
const std::string kPlurals = "en.lproj/Plurals.stringsdict";

// The plural form travels beside the key, not inside it. The id "items" with form "one" therefore
// has to reach the unit "items.one", which the adapter must work out by itself.
StringEntry Translation(std::string scope, std::string id, std::string value,
                        std::string form = "") {
  return StringEntry{.key = MakeIOSXLIFFKey("App.xcodeproj", scope, id),
                     .value = std::move(value),
                     .file = "App.xcodeproj",
                     .plural_form = std::move(form)};
}

// The number of "target" elements inside each "trans-unit", by unit id (parsed as XML).
std::map<std::string, int> TargetsPerUnit(const std::string& xliff, bool* well_formed) {
  // Expat hands its callbacks one user pointer, so the counts and the id of the unit opened last
  // share this struct. It must outlive the XML_Parse call below.
  struct State {
    std::map<std::string, int> counts;
    std::string unit;
  } state;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate(nullptr), &XML_ParserFree);
  XML_SetUserData(parser.get(), &state);
  XML_SetStartElementHandler(parser.get(),
                             [](void* data, const XML_Char* name, const XML_Char** attributes) {
                               auto& s = *static_cast<State*>(data);
                               std::string_view n(name);
                               if (n == "trans-unit") {
                                 // Expat passes attributes as alternating names and values ended
                                 // by a null pointer, hence the step of two and the value at i +
                                 // 1.
                                 for (size_t i = 0; attributes[i] != nullptr; i += 2) {
                                   if (std::string_view(attributes[i]) == "id")
                                     s.unit = attributes[i + 1];
                                 }
                                 // Indexing alone creates the entry with 0, so a unit without a
                                 // target appears in the map instead of being absent. The import
                                 // test compares whole maps and relies on this for "farewell".
                                 s.counts[s.unit];
                               } else if (n == "target") {
                                 // A target counts for the unit opened last. Units with the same
                                 // id in different "file" elements share one count, because the
                                 // scope is not part of this map's key.
                                 ++s.counts[s.unit];
                               }
                             });
  *well_formed = XML_Parse(parser.get(), xliff.data(), static_cast<int>(xliff.size()), XML_TRUE) ==
                 XML_STATUS_OK;
  return state.counts;
}

// Offers five translations to a document whose units each show a different starting state, then
// checks the text by substring and the structure by parsing it.
TEST(XLIFFRewriteTest, TargetsReplacedInsertedAndEscaped) {
  // The units hold, in order, a self-closing target, a filled one, none, no source at all, and an
  // id written with a character reference. The second "file" repeats the id "self" but has no
  // "original", so no key can address it.
  const std::string document =
      "<xliff version=\"1.2\">\n<file original=\"a.strings\" source-language=\"en\">\n<body>\n"
      "<trans-unit id=\"self\"><source>S</source><target state=\"new\"/></trans-unit>\n"
      "<trans-unit id=\"full\"><source>F</source><target state=\"new\">old</target>"
      "</trans-unit>\n"
      "<trans-unit id=\"none\"><source>N</source></trans-unit>\n"
      "<trans-unit id=\"bare\"></trans-unit>\n"
      "<trans-unit id=\"&#65;mp\"><source>A</source></trans-unit>\n"
      "</body>\n</file>\n<file><body><trans-unit id=\"self\"><source>S</source></trans-unit>"
      "</body></file>\n</xliff>\n";
  // The NUL is appended as a single char because a literal such as "a.strings\0self" would end at
  // the NUL when converted to std::string, and the id would be lost.
  XLIFFTranslations translations = {
      {std::string("a.strings") + '\0' + "self", "eins"},
      {std::string("a.strings") + '\0' + "full", "zwei\n\"drei\""},
      {std::string("a.strings") + '\0' + "none", "a <g id=\"1\" ctype=\"x-b\">b</g> c"},
      {std::string("a.strings") + '\0' + "bare", "never placed"},
      {std::string("a.strings") + '\0' + "Amp", "decoded id"},
  };
  XLIFFRewrite rewritten = RewriteXLIFFTargets(document, "de", translations);
  // Four of the five keys are written: "self", "full", "none" and "Amp". "bare" has neither a
  // target to replace nor a source to follow.
  EXPECT_EQ(rewritten.count, 4);
  EXPECT_THAT(rewritten.text, HasSubstr("<file original=\"a.strings\" source-language=\"en\" "
                                        "target-language=\"de\">"));
  // The whole old element is replaced, so its state="new" goes too and the unit no longer claims
  // to be untranslated.
  EXPECT_THAT(rewritten.text, HasSubstr("<source>S</source><target>eins</target></trans-unit>"));
  // The line break and the quotes are written as character references, so they survive as data in
  // the target.
  EXPECT_THAT(rewritten.text, HasSubstr("<target>zwei&#xA;&#34;drei&#34;</target>"));
  EXPECT_THAT(rewritten.text,
              HasSubstr("<source>N</source><target>a <g id=\"1\" ctype=\"x-b\">b</g> c</target>"));
  // The id "&#65;mp" is compared after decoding, where it reads "Amp" like the key.
  EXPECT_THAT(rewritten.text, HasSubstr("<target>decoded id</target>"));
  // Without an "original" the element gets neither a target nor a "target-language", even though
  // its unit id matches a key.
  EXPECT_THAT(rewritten.text, HasSubstr("<file><body><trans-unit id=\"self\"><source>S</source>"
                                        "</trans-unit></body></file>"));
  // A key counts as placed only if its target was written, which lets a caller tell which
  // translations found no home.
  EXPECT_FALSE(rewritten.placed.contains(std::string("a.strings") + '\0' + "bare"));
  bool well_formed = false;
  // Substring checks would miss a second target left beside the new one, so the targets are
  // counted in the parsed result.
  std::map<std::string, int> targets = TargetsPerUnit(rewritten.text, &well_formed);
  EXPECT_TRUE(well_formed);
  EXPECT_EQ(targets["full"], 1);
  EXPECT_EQ(targets["none"], 1);
  EXPECT_EQ(targets["bare"], 0);
}

// Inline markup is decided for the whole translation: one tag that does not qualify turns every
// tag in it into plain text.
TEST(XLIFFRewriteTest, ServiceTextBecomesMarkupOnlyWhenSafe) {
  // The escaped cases show an attribute name that is not allowed, a stray "<" that also costs the
  // valid "x" tag its markup, an unknown element, an attribute without a value, an end tag without
  // a start, and a repeated attribute. In the last case the tag stays while the lone "&" is
  // escaped.
  struct Case {
    const char* translation;
    const char* want;
  } cases[] = {
      {"<g id=\"1\" ctype=\"b\">x</g>", "<g id=\"1\" ctype=\"b\">x</g>"},
      {"<g id=\"1\" onclick=\"y\">x</g>",
       "&lt;g id=&#34;1&#34; onclick=&#34;y&#34;&gt;x&lt;/g&gt;"},
      {"a < b <x id=\"1\"/>", "a &lt; b &lt;x id=&#34;1&#34;/&gt;"},
      {"<x-evil id=\"1\"/>", "&lt;x-evil id=&#34;1&#34;/&gt;"},
      {"<g id>x</g>", "&lt;g id&gt;x&lt;/g&gt;"},
      {"x</g>", "x&lt;/g&gt;"},
      {"<ph id=\"1\" id=\"2\"/>", "&lt;ph id=&#34;1&#34; id=&#34;2&#34;/&gt;"},
      {"<x id=\"1\"/> & more", "<x id=\"1\"/> &amp; more"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeXMLPreservingXLIFFInline(c.translation), c.want) << c.translation;
  }
  // A single-quoted value is found as well, and its replacement is written in double quotes.
  EXPECT_EQ(
      SetXMLAttrOnStartTag("<file original=\"a\" target-language='fr'>", "target-language", "de"),
      "<file original=\"a\" target-language=\"de\">");
  // In a self-closing tag the new attribute has to go before the "/", or the tag would be broken.
  EXPECT_EQ(SetXMLAttrOnStartTag("<file/>", "target-language", "de"),
            "<file target-language=\"de\"/>");
  EXPECT_EQ(ExtractXMLAttrFromString("<u id='a&amp;b'>", "id"), "a&b");
  // The name must match as a whole: "xid" ends in "id" but is another attribute.
  EXPECT_EQ(ExtractXMLAttrFromString("<u xid=\"1\">", "id"), "");
}

TEST(XcodeImportTest, HandsXcodeOneTargetPerTranslatedUnitAndTheLocale) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter;
  adapter.SetExportLanguages("en", {"de"});
  ASSERT_TRUE(adapter.ExtractStrings({"App.xcodeproj"}).has_value());
  // The trailing slash is deliberate: the result below names the project by its cleaned path. Of
  // the five entries three have a unit, "unknown" is a proper key without one, and "plain" is no
  // XLIFF key, so it is dropped without being listed as unplaced.
  auto result = adapter.UpdateStrings(
      "App.xcodeproj/", "de",
      {Translation(kStrings, "greeting", "Hallo"), Translation(kPlurals, "items", "%d Ding", "one"),
       Translation(kPlurals, "items", "%d Dinge", "other"),
       Translation(kStrings, "unknown", "nirgends"),
       StringEntry{.key = "plain", .value = "ignored"}});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(result->updated, 3);
  EXPECT_EQ(result->files, std::vector<std::string>{"App.xcodeproj"});
  // The unit the export does not hold is reported, not recorded as written.
  EXPECT_EQ(result->unplaced,
            std::vector<std::string>{MakeIOSXLIFFKey("App.xcodeproj", kStrings, "unknown")});

  // The bundle's files are read from the fake's record because the folder handed to the import is
  // already deleted by now.
  std::map<std::string, std::string> bundle = fixture.xcodebuild.imported_bundle();
  ASSERT_TRUE(bundle.contains("contents.json"));
  EXPECT_THAT(bundle["contents.json"], HasSubstr("\"targetLocale\": \"de\""));
  ASSERT_TRUE(bundle.contains("Localized Contents/de.xliff"));
  bool well_formed = false;
  std::map<std::string, int> targets =
      TargetsPerUnit(bundle["Localized Contents/de.xliff"], &well_formed);
  EXPECT_TRUE(well_formed);
  // "farewell" got no translation and must stay without a target. Comparing the whole map also
  // proves that "unknown" did not add a unit.
  EXPECT_EQ(targets, (std::map<std::string, int>{
                         {"farewell", 0}, {"greeting", 1}, {"items.one", 1}, {"items.other", 1}}));
  // The import is the latest run at this point, and its last argument is the path of the working
  // copy.
  const std::vector<std::string> import_call = fixture.xcodebuild.calls().back();
  EXPECT_EQ(import_call[0], "-importLocalizations");
  // The working copy is gone; the cached export is untouched.
  EXPECT_FALSE(std::filesystem::exists(import_call.back()));

  // Imported translations show in the next export: German now holds them.
  auto held = adapter.GetExistingKeys({"App.xcodeproj"}, "de");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->size(), 3u);
}

// Covers two points of refusal: no entry belongs to this project, and the entries belong to it but
// match nothing in the export. Neither may reach the import.
TEST(XcodeImportTest, RefusesEntriesOfNoUnitOrAnotherProject) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter;
  auto none = adapter.UpdateStrings(
      "App.xcodeproj", "de",
      {StringEntry{.key = MakeIOSXLIFFKey("Other.xcodeproj", kStrings, "greeting"), .value = "x"}});
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error().Text(),
              testing::StartsWith("no XLIFF-formatted iOS translation keys were provided for "
                                  "App.xcodeproj"));
  // XLIFF 2.0 has no "trans-unit" elements, so even a correct key finds nothing to rewrite.
  fixture.xcodebuild.export_mode = Fake::ExportMode::kXliff20;
  auto unmatched =
      adapter.UpdateStrings("App.xcodeproj", "de", {Translation(kStrings, "greeting", "Hallo")});
  ASSERT_FALSE(unmatched.has_value());
  EXPECT_THAT(unmatched.error().Text(),
              testing::StartsWith("no matching XLIFF translation units found for App.xcodeproj"));
  EXPECT_EQ(fixture.xcodebuild.import_runs(), 0);
}

// The order matters: the snapshot is prepared first, so that it knows the files as they were
// before the import changes them.
TEST(XcodeImportTest, FailedImportIsRolledBack) {
  XcodeProjectFixture fixture;
  fixture.dir().Write("Localizable.xcstrings", "{\n  \"sourceLanguage\" : \"en\"\n}\n");
  const std::string pbxproj = fixture.Read("App.xcodeproj/project.pbxproj");
  const std::string catalog = fixture.Read("Localizable.xcstrings");
  // The fake edits the project and then reports failure, which leaves the half-done state that a
  // rollback has to undo.
  fixture.xcodebuild.import_mode = Fake::ImportMode::kChangesThenFails;
  IOSAdapter adapter;
  adapter.SetExportLanguages("en", {"de"});
  auto prepared = adapter.PrepareUpdate("App.xcodeproj", "de", {});
  // The outer value means no error occurred, the inner one that this path needs a snapshot at all.
  ASSERT_TRUE(prepared.has_value() && prepared->has_value());
  EXPECT_EQ((*prepared)->scope_id, "ios-xcode:App.xcodeproj");
  // A second prepare for the same project shares the active snapshot; releasing it keeps the
  // first one registered.
  auto again = adapter.PrepareUpdate("./App.xcodeproj", "de", {});
  ASSERT_TRUE(again.has_value() && again->has_value());
  (*again)->release();

  auto imported =
      adapter.UpdateStrings("App.xcodeproj", "de", {Translation(kStrings, "greeting", "Hallo")});
  ASSERT_FALSE(imported.has_value());
  EXPECT_THAT(imported.error().Text(),
              testing::StartsWith("xcodebuild -importLocalizations failed for App.xcodeproj: exit "
                                  "status 65\n"));
  // These two checks prove that the failed import left changes behind. Without them the rollback
  // checks below could pass with nothing to undo.
  ASSERT_TRUE(std::filesystem::exists(fixture.dir().Path("de.lproj/Localizable.strings")));
  ASSERT_NE(fixture.Read("App.xcodeproj/project.pbxproj"), pbxproj);

  ASSERT_TRUE((*prepared)->rollback().has_value());
  EXPECT_FALSE(std::filesystem::exists(fixture.dir().Path("de.lproj/Localizable.strings")));
  // Rollback deletes the file the import created but leaves its folder in place.
  EXPECT_TRUE(std::filesystem::is_directory(fixture.dir().Path("de.lproj")));
  EXPECT_EQ(fixture.Read("App.xcodeproj/project.pbxproj"), pbxproj);
  EXPECT_EQ(fixture.Read("Localizable.xcstrings"), catalog);
  (*prepared)->release();  // after a rollback, nothing more to do
}

TEST(XcodeSnapshotTest, RecordsWhatAnImportMayTouch) {
  // "strings" and "stringsdict" files count only below an ".lproj" folder, at whatever depth.
  // String catalogs count anywhere, as do the project and workspace files, while a plist inside an
  // ".lproj" folder does not.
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
  // Restore tells new files apart by their write time, so this one is set two hours back to look
  // like a file that existed before the snapshot.
  std::filesystem::last_write_time(
      fixture.dir().Path("old.lproj/Older.strings"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  // This file is new and recently written, yet it survives the restore below, because the Pods
  // folder is outside what the snapshot covers.
  fixture.dir().Write("Pods/P/en.lproj/Pod2.strings", "\"p\" = \"p\";\n");
  // The spill has to come while the file still exists. File and folder are removed next, and
  // Restore must bring back both.
  ASSERT_TRUE((*snapshot)->EnsureSpilled("./en.lproj/Localizable.strings").has_value());
  std::filesystem::remove(fixture.dir().Path("en.lproj/Localizable.strings"));
  std::filesystem::remove_all(fixture.dir().Path("en.lproj"));
  ASSERT_TRUE((*snapshot)->Restore().has_value());
  EXPECT_EQ(fixture.Read("en.lproj/Localizable.strings"), "\"greeting\" = \"Hello\";\n");
  EXPECT_FALSE(std::filesystem::exists(fixture.dir().Path("later.lproj/New.strings")));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir().Path("old.lproj/Older.strings")));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir().Path("Pods/P/en.lproj/Pod2.strings")));
  // A restore ends the snapshot, so a later request to spill is an error and not a silent success.
  auto released = (*snapshot)->EnsureAllSpilled();
  ASSERT_FALSE(released.has_value());
  EXPECT_EQ(released.error().Text(), "snapshot already released");
}

TEST(XcodeSnapshotTest, ResourcePathsNeedNoSnapshot) {
  IOSAdapter adapter;
  for (const char* path : {"App/en.lproj/L.strings", "App/L.xcstrings"}) {
    auto none = adapter.PrepareUpdate(path, "de", {});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << path;
  }
  // A scope id without an active snapshot has nothing to save, which counts as success.
  EXPECT_TRUE(adapter.EnsureXcodeSnapshotSpilled("ios-xcode:None.xcodeproj", "x").has_value());
}

}  // namespace
}  // namespace velkorin::frameworks::apple
