/*
 * Runs the iOS adapter over resource tables, string catalogs and Xcode projects without a fake
 * xcodebuild, and checks both its answers and the files it leaves on disk. The small tests pin
 * single rules, such as which paths a write goes to, which keys end up in XML and when a warning
 * is raised. The fixture passes then chain the calls as a translation run does: extract the
 * entries, group them by file, update each file and look up what is held. In them Python's own
 * parsers read the written files, so an error shared by the adapter's reader and writer cannot
 * hide itself.
 */
#include "frameworks/apple/adapter.h"

#include <gtest/gtest.h>

#include <map>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/catalog.h"
#include "frameworks/apple/stringsdict.h"
#include "frameworks/apple/xcode/xliff.h"
#include "frameworks/plural_filter.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"

namespace velkorin::frameworks::apple {
namespace {

using xcode::MakeIOSXLIFFKey;

StringEntry Plain(std::string key, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value)};
}
// A non-empty form makes the entry a plural one, which is what sends it to a .stringsdict instead
// of a .strings table in the cases below.
StringEntry Form(std::string key, std::string form, std::string value) {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

TEST(IOSAdapterTest, WritePathsBesideTheSourceTables) {
  // The entries decide the kinds of file. Plain strings go to .strings and plural forms to
  // .stringsdict, with the source's own kind listed first: a plain k and a "one" form from
  // Localizable.strings give the .strings and then the .stringsdict, while Plurals.stringsdict
  // gives the same pair the other way round.
  struct Case {
    // The language folder takes the place of the source's .lproj folder, Base.lproj included. A
    // table outside such a folder gets a new one, and a parent named Resources is dropped:
    // Resources/Localizable.strings leads to de.lproj/Localizable.strings. A catalog holds its
    // languages itself and is its own target.
    const char* source;
    const char* language;
    std::vector<StringEntry> entries;
    // An empty list is a valid answer, not an error. English has no "few" form, so that entry
    // leaves nothing to write; a project is written through xcodebuild and not by path; and
    // without entries even the language "../x" yields no path to refuse.
    std::vector<std::string> want;
  } cases[] = {
      {"App/en.lproj/Localizable.strings",
       "de",
       {Plain("k", "v")},
       {"App/de.lproj/Localizable.strings"}},
      {"App/en.lproj/Localizable.strings",
       "de",
       {Plain("k", "v"), Form("p", "one", "x")},
       {"App/de.lproj/Localizable.strings", "App/de.lproj/Localizable.stringsdict"}},
      {"App/en.lproj/Plurals.stringsdict",
       "pt-BR",
       {Plain("k", "v"), Form("p", "other", "x")},
       {"App/pt-BR.lproj/Plurals.stringsdict", "App/pt-BR.lproj/Plurals.strings"}},
      {"App/Base.lproj/Main.strings", "de", {Plain("k", "v")}, {"App/de.lproj/Main.strings"}},
      {"Resources/Localizable.strings", "de", {Plain("k", "v")}, {"de.lproj/Localizable.strings"}},
      {"Localizable.strings", "de", {Plain("k", "v")}, {"de.lproj/Localizable.strings"}},
      {"App/en.lproj/Localizable.strings", "en", {Form("p", "few", "x")}, {}},
      {"App/Resources/L.xcstrings", "de", {Plain("k", "v")}, {"App/Resources/L.xcstrings"}},
      {"App.xcodeproj", "de", {Plain("k", "v")}, {}},
      {"App/en.lproj/L.strings", "../x", {}, {}},
  };
  test_util::CapturedWarnings warnings;
  IOSAdapter adapter(test_util::Services());
  for (const Case& c : cases) {
    auto paths = adapter.GetWritePaths(c.source, c.language, c.entries);
    ASSERT_TRUE(paths.has_value()) << c.source << ": " << paths.error().Text();
    EXPECT_EQ(*paths, c.want) << c.source << " " << c.language;
  }
  // With an entry to write, the language becomes part of a folder name and is checked. "zh_Hans"
  // has an underscore where a hyphen belongs, and "../x" would lead out of the source's folder.
  for (const char* bad : {"zh_Hans", "../x"}) {
    auto refused = adapter.GetWritePaths("App/en.lproj/L.strings", bad, {Plain("k", "v")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().Text().find("invalid language code for path"), std::string::npos);
  }
}

TEST(IOSAdapterTest, XcodeProjectsFailAtOnceWithoutXcode) {
  test_util::TempDir dir;
  testsupport::ScopedChdir chdir(dir.path());
  // The project exists on disk, so the failure below comes from xcodebuild being unavailable and
  // not from a missing path.
  dir.Write("App.xcodeproj/project.pbxproj", "{}\n");
  IOSAdapter adapter(test_util::Services());
  auto extracted = adapter.ExtractStrings({"App.xcodeproj"});
  ASSERT_FALSE(extracted.has_value());
  EXPECT_NE(extracted.error().Text().find("App.xcodeproj: xcodebuild -exportLocalizations failed "
                                          "for App.xcodeproj: xcodebuild is only available on "
                                          "macOS"),
            std::string::npos);
  EXPECT_FALSE(adapter.GetExistingKeys({"App.xcworkspace"}, "de").has_value());
  const StringEntry translation{.key = MakeIOSXLIFFKey("App.xcodeproj", "a.strings", "k"),
                                .value = "v"};
  auto written = adapter.UpdateStrings("App.xcodeproj", "de", {translation});
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().Text().find("xcodebuild is only available on macOS"),
            std::string::npos);
  // A write into a project is prepared by a snapshot of it; resource paths need none.
  auto prepared = adapter.PrepareUpdate("App.xcodeproj", "de", {translation});
  // Preparing works although xcodebuild cannot run, so taking the snapshot does not depend on it.
  // The handle is released here because no rollback follows.
  ASSERT_TRUE(prepared.has_value() && prepared->has_value());
  (*prepared)->release();
  auto none = adapter.PrepareUpdate("App/en.lproj/L.strings", "de", {Plain("k", "v")});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(IOSAdapterTest, ExportLanguagesAndDefaults) {
  IOSAdapter adapter(test_util::Services());
  EXPECT_TRUE(adapter.ExportLanguagesForXcodebuild().empty());
  // The source language comes first and the targets follow in their given order, without empty
  // names, the source itself or repeats: de, "", en, fr, de becomes en, de, fr.
  std::vector<std::string> targets = {"de", "", "en", "fr", "de"};
  adapter.SetExportLanguages("en", targets);
  // Changing the caller's list afterwards must not reach the adapter, which has to keep a copy;
  // "ja" is therefore absent from the result.
  targets.push_back("ja");
  EXPECT_EQ(adapter.ExportLanguagesForXcodebuild(), (std::vector<std::string>{"en", "de", "fr"}));
  EXPECT_EQ(adapter.GetDefaultPaths(), (std::vector<std::string>{"Base.lproj/Localizable.strings",
                                                                 "en.lproj/Localizable.strings"}));
  EXPECT_TRUE(adapter.DrainExtractionWarnings().empty());
}

// Where a translation is written decides which characters it may hold: plural dictionaries and
// XLIFF are XML, tables and catalogs are not.
TEST(IOSAdapterTest, PluralsFormatsAndProjectStringsAreWrittenIntoXML) {
  IOSAdapter adapter(test_util::Services());
  // The key is looked at before the plural flag. A catalog key stays outside XML even for a plural
  // form, since a catalog is JSON, and the format key of a plural dictionary is XML even without a
  // form, since it is stored in that dictionary. A file prefix before "::" changes nothing.
  const struct {
    std::string key;
    bool plural_form;
    bool xml;
  } cases[] = {
      {"title", false, false},
      {"files", true, true},
      {"App/en.lproj/A.strings::files", true, true},
      {MakeStringsDictFormatKey("files"), false, true},
      {"App/en.lproj/A.stringsdict::" + MakeStringsDictFormatKey("files"), false, true},
      {MakeIOSXLIFFKey("App.xcodeproj", "en.lproj/Main.strings", "title"), false, true},
      {MakeCatalogFileKey("App/L.xcstrings", "files", {}), true, false},
      {MakeCatalogFileKey("App/L.xcstrings", "title", {}), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter.WritesXML(c.key, c.plural_form), c.xml) << c.key;
}

// A catalog's strings of Interface Builder objects without a text are left out with one warning
// for the catalog, however often it is read.
TEST(IOSAdapterTest, ObjectStringsWithoutTextWarnOncePerCatalog) {
  test_util::TempDir dir;
  // Two keys have the shape of an object id followed by a property and hold no text. "Done" is
  // just as empty, but there the key itself is the text, so it is the one entry that remains.
  const std::string catalog = dir.Write(
      "App/Main.xcstrings",
      R"({"sourceLanguage": "en", "strings": {"1tx-W0-xDw.title": {}, "abc-de-fgh.text": {},)"
      R"( "Done": {}}, "version": "1.0"})");
  IOSAdapter adapter(test_util::Services());
  for (int read = 0; read < 2; ++read) {
    auto entries = adapter.ExtractStrings({catalog});
    ASSERT_TRUE(entries.has_value()) << entries.error().Text();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].value, "Done");
  }
  // Drained after both reads, so a warning raised per read would show up here as two. The 2 in the
  // message counts the skipped strings, not the reads.
  std::vector<PartialExtractionWarning> warnings = adapter.DrainExtractionWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].path, catalog);
  EXPECT_EQ(warnings[0].err.Text(),
            "2 strings of Interface Builder objects skipped, as no Main.storyboard or Main.xib "
            "stands beside the catalog to give their texts");
}

TEST(IOSAdapterTest, MissingSourceAndFoldersWithSkippedParts) {
  test_util::TempDir dir;
  IOSAdapter adapter(test_util::Services());
  auto missing = adapter.ExtractStrings({dir.Path("en.lproj/None.strings")});
  ASSERT_FALSE(missing.has_value());
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // check. The cause after the colon is left open because it may depend on the system.
  EXPECT_EQ(missing.error().Text().rfind(
                "failed to extract strings from " + dir.Path("en.lproj/None.strings") + ": ", 0),
            0u);
  // Of these files the en and Base tables and the catalog count as sources. The French table is a
  // translation, AppTests is passed over, and notes.txt adds nothing even when named directly,
  // without failing the call.
  dir.Write("R/en.lproj/Main.strings", "\"a\" = \"A\";\n");
  dir.Write("R/fr.lproj/Main.strings", "\"a\" = \"F\";\n");
  dir.Write("R/Base.lproj/Main.strings", "\"b\" = \"B\";\n");
  dir.Write("R/Sub/Doc.xcstrings", R"({"sourceLanguage":"en","strings":{"c":{}}})");
  dir.Write("R/AppTests/en.lproj/T.strings", "\"t\" = \"T\";\n");
  dir.Write("R/notes.txt", "x");
  auto entries = adapter.ExtractStrings({dir.Path("R"), dir.Path("R/notes.txt")});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  std::vector<std::string> keys;
  for (const StringEntry& e : *entries) keys.push_back(e.key);
  // Entries follow the folders in byte order, where capitals sort before small letters: Base.lproj
  // gives b, Sub gives c and en.lproj gives a.
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", "a"}));
}

// The source files of the fixture project and what Python makes of a target file.
const std::vector<std::string> kSources = {
    "App/en.lproj/Localizable.strings", "App/en.lproj/Localizable.stringsdict",
    "App/Base.lproj/Main.strings", "App/Resources/Settings.xcstrings"};

// Prints every key=value a target file holds, read by Python's own parsers (a small parser of
// the .strings grammar in any of its encodings, plistlib, json).
const char kPythonReader[] = R"py(
import json, plistlib, re, sys
path, lang = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
if path.endswith('.strings'):
    if raw[:2] in (b'\xff\xfe', b'\xfe\xff'): text = raw.decode('utf-16')
    else: text = raw.decode('utf-8-sig')
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    for k, v in re.findall(r'"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;', text):
        print(k + '=' + v)
elif path.endswith('.stringsdict'):
    for k, e in sorted(plistlib.loads(raw).items()):
        for var, d in sorted(e.items()):
            if isinstance(d, dict):
                for form in ('zero', 'one', 'two', 'few', 'many', 'other'):
                    if form in d: print(k + '.' + var + '.' + form + '=' + d[form])
else:
    for k, s in sorted(json.loads(raw)['strings'].items()):
        loc = s.get('localizations', {}).get(lang, {})
        if 'stringUnit' in loc: print(k + '=' + loc['stringUnit']['value'])
        for form, v in sorted(loc.get('variations', {}).get('plural', {}).items()):
            print(k + '.' + form + '=' + v['stringUnit']['value'])
)py";

std::string PythonRead(const testsupport::TestProject& project, const std::string& relative,
                       const std::string& language) {
  // With -c the script's arguments start at sys.argv[1], so the path comes first and the language
  // second. The language matters for catalogs alone, as the other formats hold one language per
  // file.
  testsupport::RunResult r =
      testsupport::RunProgram({"python3", "-c", kPythonReader, project.Path(relative), language});
  // An expectation and not an assertion, since a helper that returns a value cannot use ASSERT;
  // the caller goes on with whatever was printed.
  EXPECT_EQ(r.exit_code, 0) << relative << ": " << r.err;
  return r.out;
}

class FixturePassTest : public ::testing::TestWithParam<std::string> {};

// One pass as translate makes it: extract, find nothing held, write fake translations through
// the in-place update, and find everything the language needs held on the second look.
TEST_P(FixturePassTest, ExtractUpdateAndFindEverythingHeld) {
  const std::string language = GetParam();
  test_util::CapturedWarnings warnings;
  testsupport::TestProject project("apple");
  // The source paths are relative to the project, so the working directory has to be changed
  // before the first call of the adapter.
  testsupport::ScopedChdir cwd(project.dir());
  IOSAdapter adapter(test_util::Services());
  // Taken before anything is written, as the reference for the check that the sources stay as they
  // were.
  const auto before = project.Snapshot();

  auto entries = adapter.ExtractStrings(kSources);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 9u);
  auto held = adapter.GetExistingKeys(kSources, language);
  ASSERT_TRUE(held.has_value()) << held.error().Text();
  EXPECT_TRUE(held->empty());

  std::map<std::string, std::vector<StringEntry>> by_file;
  // Works on copies, so the extracted entries keep their source values. The language prefix, as in
  // "[de] Photos", tells a written translation from a source text that was merely copied.
  for (StringEntry e : *entries) {
    e.value = "[" + language + "] " + e.value;
    by_file[e.file].push_back(e);
  }
  for (int round = 0; round < 2; ++round) {
    for (const auto& [file, translated] : by_file) {
      auto paths = adapter.GetWritePaths(file, language, translated);
      ASSERT_TRUE(paths.has_value());
      auto result = adapter.UpdateStrings(file, language, translated);
      ASSERT_TRUE(result.has_value()) << file << ": " << result.error().Text();
      // The predicted paths must equal the files really written, order included, or a caller
      // relying on the prediction would handle the wrong files.
      EXPECT_EQ(result->files, *paths) << file;
      // The second round finds every value in place.
      if (round == 1) {
        EXPECT_EQ(result->added, 0) << file;
      }
    }
  }

  held = adapter.GetExistingKeys(kSources, language);
  ASSERT_TRUE(held.has_value()) << held.error().Text();
  const auto forms = AllowedCLDRFormSet(language);
  for (const StringEntry& e : *entries) {
    // Plain strings are needed in any language, plural forms just where the language has them. For
    // ja, which has "other" alone, a "one" entry must not be held, so the comparison checks
    // absence as well as presence.
    const bool needed = e.plural_form.empty() || forms.contains(e.plural_form);
    EXPECT_EQ(held->contains(UniqueID(e)), needed) << UniqueID(e);
  }

  const std::string lproj = "App/" + language + ".lproj/";
  // Python prints the strings in file order and leaves escapes as they stand, so the quotes around
  // "here" still carry their backslashes.
  EXPECT_EQ(PythonRead(project, lproj + "Localizable.strings", language),
            "app.title=[" + language + "] Photos\ngreeting=[" + language +
                "] Hello, %@!\nlibrary.empty=[" + language + "] No photos yet \\\"here\\\"\n");
  EXPECT_EQ(PythonRead(project, lproj + "Main.strings", language),
            "abc-12.normalTitle=[" + language + "] Share\n");
  std::string plurals = PythonRead(project, lproj + "Localizable.stringsdict", language);
  EXPECT_NE(plurals.find("photos.count.photos.other=[" + language + "] %d photos"),
            std::string::npos);
  // Both sides are booleans: a "one" form has to be missing for ja and present for de and pt-BR.
  EXPECT_EQ(plurals.find(".one=") == std::string::npos, language == "ja") << plurals;
  std::string catalog = PythonRead(project, "App/Resources/Settings.xcstrings", language);
  EXPECT_NE(catalog.find("Settings=[" + language + "] Settings"), std::string::npos);
  EXPECT_NE(catalog.find("%lld albums.other=[" + language + "] %lld albums"), std::string::npos);

  // The sources are untouched (the catalog holds its targets itself).
  const auto after = project.Snapshot();
  for (const std::string& source : kSources) {
    if (source.ends_with(".xcstrings")) continue;
    EXPECT_EQ(after.at(source), before.at(source)) << source;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, FixturePassTest, ::testing::Values("de", "ja", "pt-BR"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows just letters, digits and underscores in the names
                           // of parameterized tests, so the hyphen is removed and pt-BR becomes
                           // ptBR.
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

TEST(IOSAdapterTest, FolderSourcesFindTheirTargets) {
  test_util::CapturedWarnings warnings;
  testsupport::TestProject project("apple");
  testsupport::ScopedChdir cwd(project.dir());
  IOSAdapter adapter(test_util::Services());
  auto entries = adapter.ExtractStrings({"App"});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 9u);
  std::map<std::string, std::vector<StringEntry>> by_file;
  // The source values are written back unchanged, which is enough here because the lookup below is
  // checked for ids and not for texts.
  for (const StringEntry& e : *entries) by_file[e.file].push_back(e);
  for (const auto& [file, translated] : by_file) {
    ASSERT_TRUE(adapter.UpdateStrings(file, "de", translated).has_value()) << file;
  }
  // The folder is given again rather than its files, so the lookup has to find the new de.lproj
  // tables by itself.
  auto held = adapter.GetExistingKeys({"App"}, "de");
  ASSERT_TRUE(held.has_value());
  // German uses both "one" and "other", so unlike in the pass above no entry may be missing.
  for (const StringEntry& e : *entries) EXPECT_TRUE(held->contains(UniqueID(e))) << UniqueID(e);
}

}  // namespace
}  // namespace velkorin::frameworks::apple
