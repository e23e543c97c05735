/*
 * Runs the Flutter adapter's string updates against catalogs written into temporary directories
 * and compares the resulting files, largely byte for byte. A typical test writes a source and a
 * German target, passes translated entries to UpdateStrings, then checks the returned counts and
 * paths, the file text and its JSON validity. Shared helpers build entries, read file modes and
 * vary indentation and line ends, while the fixture holds the directory, adapter, source path and
 * captured warnings. Further tests cover refused targets, missing targets, a copied fixture
 * project and nested JSON catalogs taken through two translation passes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/flutter/adapter.h"
#include "frameworks/flutter/flutter_test_support.h"
#include "frameworks/json/json_test_support.h"
#include "frameworks/json/lines.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::flutter {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The defaults leave comment and placeholders empty, which is how a test asks for a new key
// without an "@key" metadata member. Passing either one makes an ARB update write that member, as
// with "title" and "zeta" below.
StringEntry Entry(std::string key, std::string value, std::string comment = "",
                  std::vector<PlaceholderInfo> placeholders = {}) {
  return StringEntry{.key = std::move(key),
                     .value = std::move(value),
                     .comment = std::move(comment),
                     .placeholders = std::move(placeholders)};
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits that stat also puts in st_mode, so the result compares
  // directly with a permission value such as 0600.
  return st.st_mode & 0777;
}

// `text` (written with LF and two-space indentation) with tabs for indentation, CRLF line ends
// and without its final line feed, as a case asks.
struct Layout {
  const char* name;
  bool tabs;
  bool crlf;
  // True leaves the text as given; false removes one line feed from its end.
  bool final_newline;
};

// The steps depend on their order. Tabs and the final newline are handled while line ends are
// still a bare LF; if CRLF came first, pop_back would take just the LF and leave a stray CR at the
// end of the file.
std::string Shape(std::string text, const Layout& layout) {
  if (layout.tabs) {
    std::vector<std::string> lines = SplitLines(text);
    for (std::string& line : lines) {
      // Counts leading spaces in pairs, giving one tab per pair: four spaces make n = 4 and two
      // tabs, while three make n = 2, one tab and a space that stays. Testing n + 1 against the
      // size keeps both reads inside the line, also when it is empty.
      size_t n = 0;
      while (n + 1 < line.size() && line[n] == ' ' && line[n + 1] == ' ') n += 2;
      line = std::string(n / 2, '\t') + line.substr(n);
    }
    text = JoinLines(lines);
  }
  if (!layout.final_newline && text.ends_with('\n')) text.pop_back();
  if (layout.crlf) {
    std::string out;
    for (char c : text) {
      // Puts a CR before the LF that is copied next, so "a\nb" becomes "a\r\nb". The input must
      // not hold CRLF already, or the CR would be doubled.
      if (c == '\n') out += '\r';
      out += c;
    }
    text = out;
  }
  return text;
}

class FlutterUpdateTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_ has to stay declared above adapter_,
  // whose constructor takes its path.
  FlutterUpdateTest() : adapter_(dir_.path()) {}

  // Writes the source and its German target; returns the target's path.
  std::string WriteTarget(std::string_view name, std::string_view content) {
    // The name is the suffix after the language, such as ".arb". The source can be an empty object
    // because the entries come from the caller; its path is what leads the adapter to the target.
    // Calls with the same suffix reuse the same two paths, so a loop over cases starts each round
    // with that case's content.
    source_ = dir_.Write(std::string("lib/l10n/app_en") + std::string(name), "{}");
    return dir_.Write(std::string("lib/l10n/app_de") + std::string(name), content);
  }

  test_util::TempDir dir_;
  FlutterAdapter adapter_;
  // Set by WriteTarget or by the test itself, and needed before UpdateStrings is called with it.
  std::string source_;
  test_util::CapturedWarnings warnings_;
};

TEST_F(FlutterUpdateTest, ExampleHoldsInEveryLayout) {
  const std::string before =
      "{\n"
      "  \"@@locale\": \"de\",\n"
      "  \"greeting\": \"Hallo\"\n"
      "}\n";
  // The greeting changes in place and gains a comma because it is no longer the last member. The
  // new key follows with its metadata, written compactly on one line.
  const std::string after =
      "{\n"
      "  \"@@locale\": \"de\",\n"
      "  \"greeting\": \"Hallo {name}\",\n"
      "  \"title\": \"Titel\",\n"
      "  \"@title\": {\"description\":\"Page title\"}\n"
      "}\n";
  const Layout kLayouts[] = {
      {"two spaces, LF", false, false, true},
      {"tabs", true, false, true},
      {"CRLF", false, true, true},
      {"no final newline", false, false, false},
      {"tabs, CRLF, no final newline", true, true, false},
  };
  // The input and the expected text go through the same Shape call, so the added lines must take
  // up the file's own indentation and line ends, and a missing final newline must stay missing.
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string target = WriteTarget(".arb", Shape(before, layout));
    auto result = adapter_.UpdateStrings(
        source_, "de", {Entry("greeting", "Hallo {name}"), Entry("title", "Titel", "Page title")});
    ASSERT_TRUE(result.has_value()) << result.error().Text();
    // The first number counts replaced values and the second counts added keys: "greeting" was
    // there, "title" was not. The "@title" member is not counted.
    EXPECT_EQ(*result, (UpdateResult{1, 1, {target}}));
    EXPECT_EQ(test_util::ReadAll(target), Shape(after, layout));
    EXPECT_VALID_JSON_FILE(target);
  }
}

TEST_F(FlutterUpdateTest, EditsOnlyTheValuesConcerned) {
  // Several members could mislead an editor that works on lines: a nested "description" with the
  // same name as a root key, a string holding escaped quotes and ending in an escaped backslash, a
  // key containing colons, a blank line, and values that are a number or an object.
  const std::string before = R"({
  "@@locale": "de",
  "description": "Alt",
  "@title": {
    "description": "Seitentitel",
    "placeholders": {
      "count": {"type": "int"}
    }
  },
  "title": "Titel mit \"Zitat\" und \\",

  "count": 3,
  "key:with:colons": "alt",
  "menu": {"open": "Öffnen"}
}
)";
  const std::string target = WriteTarget(".arb", before);
  ::chmod(target.c_str(), 0600);
  // "zeta" is passed before "alpha" so that the expected order of the new keys cannot come from
  // the order of the call. The "title" value holds quotes and a line feed, which must be escaped,
  // and markup characters, which must be written as they are.
  auto result = adapter_.UpdateStrings(
      source_, "de",
      {Entry("description", "Neu"), Entry("title", "Neuer \"Titel\"\n<b>&</b>"),
       Entry("key:with:colons", "neu"), Entry("zeta", "Z", "", {{"{n}", "3", "n"}}),
       Entry("alpha", "A")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // Three keys are already at the root (description, title, key:with:colons) and two are new
  // (alpha, zeta).
  EXPECT_EQ(*result, (UpdateResult{3, 2, {target}}));
  // The nested "description" of the metadata keeps its text; "@title" is left as it was and
  // new keys come in byte order before the closing brace, the member before them given a comma.
  EXPECT_EQ(test_util::ReadAll(target), R"({
  "@@locale": "de",
  "description": "Neu",
  "@title": {
    "description": "Seitentitel",
    "placeholders": {
      "count": {"type": "int"}
    }
  },
  "title": "Neuer \"Titel\"\n<b>&</b>",

  "count": 3,
  "key:with:colons": "neu",
  "menu": {"open": "Öffnen"},
  "alpha": "A",
  "zeta": "Z",
  "@zeta": {"placeholders":{"n":{"example":"3"}}}
}
)");
  // The update must carry over the target's restrictive mode; a replacement file with default
  // permissions would fail here.
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_VALID_JSON_FILE(target);
}

TEST_F(FlutterUpdateTest, ExistingMetadataOfANewKeyIsKept) {
  // "description" is also the name of a member nested in the metadata: that member is never
  // given the catalog key's value; the key is added at the root.
  const std::string target = WriteTarget(".arb", R"({
  "@@locale": "de",
  "@title": {
    "description": "hand-written"
  }
}
)");
  // "title" is missing while "@title" exists. Writing the comment "from source" as metadata would
  // either repeat "@title" or overwrite the hand-written text, so the expected file gains just the
  // plain key.
  auto result = adapter_.UpdateStrings(
      source_, "de", {Entry("title", "Titel", "from source"), Entry("description", "Text")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{0, 2, {target}}));
  EXPECT_EQ(test_util::ReadAll(target), R"({
  "@@locale": "de",
  "@title": {
    "description": "hand-written"
  },
  "description": "Text",
  "title": "Titel"
}
)");
  EXPECT_VALID_JSON_FILE(target);
}

TEST_F(FlutterUpdateTest, FlatJSONGetsNoMetadata) {
  // The paths are written directly because WriteTarget puts its files under lib/l10n with an app_
  // prefix, whereas this catalog is named by language alone.
  source_ = dir_.Write("assets/translations/en.json", "{}");
  const std::string target = dir_.Write("assets/translations/de.json", "{\n  \"a\": \"A\"\n}");
  // The comment on "b" would become an "@b" member in an ARB file; here it must leave no trace.
  // The target has no final newline, and the expected text has none either.
  auto result =
      adapter_.UpdateStrings(source_, "de", {Entry("b", "B", "comment"), Entry("a", "AA")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{1, 1, {target}}));
  EXPECT_EQ(test_util::ReadAll(target), "{\n  \"a\": \"AA\",\n  \"b\": \"B\"\n}");
  EXPECT_VALID_JSON_FILE(target);
}

// Layouts the line editor cannot handle are rewritten whole: every member is kept with its value
// as written (numbers verbatim), the file's line ends and final newline are kept, and the result
// holds each key once.
TEST_F(FlutterUpdateTest, IrregularLayoutsAreRewrittenWhole) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<StringEntry> entries;
    std::string after;
    // Holds the two counts with an empty file list, since the target's path is known only once the
    // loop has written the file.
    UpdateResult counts;
  };
  // The minified case shows what a rewrite may change: members move to lines of their own and gain
  // a space after the colon, but 1.50 does not become 1.5 and no final newline appears. In the
  // shared-line case the nested array keeps even its odd inner line break. The byte order mark
  // must stay at the front of the file.
  const std::vector<Case> kCases = {
      {"minified",
       R"({"@@locale":"de","a":"A","n":1.50,"@a":{"description":"x"}})",
       {Entry("a", "AA"), Entry("b", "B", "Bee")},
       "{\n  \"@@locale\": \"de\",\n  \"a\": \"AA\",\n  \"n\": 1.50,\n"
       "  \"@a\": {\"description\":\"x\"},\n  \"b\": \"B\",\n  \"@b\": "
       "{\"description\":\"Bee\"}\n}",
       {1, 1, {}}},
      {"members sharing a line",
       "{\r\n  \"a\": \"A\", \"b\": \"B\",\r\n  \"c\": {\r\n    \"d\": [1,\r\n 2]\r\n  }\r\n}\r\n",
       {Entry("b", "BB")},
       "{\r\n  \"a\": \"A\",\r\n  \"b\": \"BB\",\r\n  \"c\": {\r\n    \"d\": [1,\r\n 2]\r\n  }\r\n}"
       "\r\n",
       {1, 0, {}}},
      {"value to replace is no string",
       "{\n  \"a\": 5,\n  \"b\": \"B\"\n}\n",
       {Entry("a", "five")},
       "{\n  \"a\": \"five\",\n  \"b\": \"B\"\n}\n",
       {1, 0, {}}},
      {"closing brace on the last member's line",
       "{\n  \"a\": \"A\"}\n",
       {Entry("z", "Z")},
       "{\n  \"a\": \"A\",\n  \"z\": \"Z\"\n}\n",
       {0, 1, {}}},
      {"byte order mark and empty object",
       "\xef\xbb\xbf{}",
       {Entry("k", "v")},
       "\xef\xbb\xbf{\n  \"k\": \"v\"\n}",
       {0, 1, {}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string target = WriteTarget(".arb", c.before);
    auto result = adapter_.UpdateStrings(source_, "de", c.entries);
    ASSERT_TRUE(result.has_value()) << result.error().Text();
    // Works on a copy because the cases are const, and fills in the path so that the whole result
    // can be compared at once.
    UpdateResult want = c.counts;
    want.files = {target};
    EXPECT_EQ(*result, want);
    EXPECT_EQ(test_util::ReadAll(target), c.after);
    EXPECT_VALID_JSON_FILE(target);
  }
}

TEST_F(FlutterUpdateTest, RefusesTargetsItCannotWriteSafely) {
  struct Case {
    const char* name;
    std::string before;
    const char* error;
  };
  // The first two cases fail as JSON through a trailing comma and a second root value. In the
  // kept-member case the update concerns "a" alone, yet the duplicate "x" inside "m" still causes
  // a refusal.
  const Case kCases[] = {
      {"invalid JSON", "{\n  \"a\": \"A\",\n}\n", "it is not valid JSON"},
      {"trailing content", "{\"a\": \"A\"}\n{\"b\": 1}\n", "it is not valid JSON"},
      {"an array", "[\"a\"]\n", "its JSON value is no object"},
      {"a repeated key inside a kept member", "{\"a\": \"A\", \"m\": {\"x\": 1, \"x\": 2}}",
       "duplicate key \"x\""},
      // Readers take a key written twice at its last value; an update would have to drop one.
      {"a repeated root key", "{\n  \"a\": \"old\",\n  \"b\": \"B\",\n  \"a\": \"newer\"\n}\n",
       "duplicate key \"a\" in JSON object"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string target = WriteTarget(".arb", c.before);
    auto result = adapter_.UpdateStrings(source_, "de", std::vector<StringEntry>{Entry("a", "AA")});
    ASSERT_FALSE(result.has_value());
    // The message has to name the target as well as the reason, so that a user can find the file
    // to repair.
    EXPECT_THAT(result.error().Text(), HasSubstr(target));
    EXPECT_THAT(result.error().Text(), HasSubstr(c.error));
    // A refusal must leave the target byte for byte as it was, with no partial write.
    EXPECT_EQ(test_util::ReadAll(target), c.before);
    // The scan's check refuses the target the same way, before anything is sent.
    auto checked = adapter_.CheckUpdate(source_, "de", std::vector<StringEntry>{Entry("a", "AA")});
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().Text(), result.error().Text());
  }
}

TEST_F(FlutterUpdateTest, MissingTargetIsWrittenWhole) {
  source_ = dir_.Write("lib/l10n/app_en.arb", "{}");
  // The hyphen in "pt-BR" becomes an underscore in both the ARB file name and the "@@locale"
  // value. The entries arrive as b, a and are expected in sorted order.
  auto result = adapter_.UpdateStrings(source_, "pt-BR", {Entry("b", "B"), Entry("a", "A")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  const std::string target = dir_.Path("lib/l10n/app_pt_BR.arb");
  EXPECT_EQ(*result, (UpdateResult{0, 2, {target}}));
  EXPECT_EQ(test_util::ReadAll(target),
            "{\n  \"@@locale\": \"pt_BR\",\n  \"a\": \"A\",\n  \"b\": \"B\"\n}");
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_VALID_JSON_FILE(target);

  // A JSON target created from nothing gets no "@@locale" member, unlike the ARB one above.
  const std::string json_source = dir_.Write("translations/en.json", "{}");
  result = adapter_.UpdateStrings(json_source, "fr", {Entry("x", "X")});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(test_util::ReadAll(dir_.Path("translations/fr.json")), "{\n  \"x\": \"X\"\n}");
  EXPECT_VALID_JSON_FILE(dir_.Path("translations/fr.json"));
}

TEST_F(FlutterUpdateTest, NoEntriesOrABadLanguageTouchNothing) {
  const std::string target = WriteTarget(".arb", "{\"a\": \"A\"}");
  // An empty entry list succeeds before the language is looked at, so even a code that could not
  // form a path gives an empty result and no error.
  auto result = adapter_.UpdateStrings(source_, "../../etc", {});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, UpdateResult{});
  // With an entry to write, the code is checked. The underscore spelling is refused although ARB
  // file names use it; callers pass the hyphenated form.
  result = adapter_.UpdateStrings(source_, "de_DE", {Entry("a", "B")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "invalid language code for path: \"de_DE\"");
  EXPECT_EQ(test_util::ReadAll(target), "{\"a\": \"A\"}");
}

TEST_F(FlutterUpdateTest, ValuesArePluralFilteredBeforeTheyAreWritten) {
  const std::string target = WriteTarget(".arb", "{\n  \"n\": \"alt\"\n}\n");
  // German uses the plural categories one and other, so the "few" branch is cut from both values.
  // The second value has no "one" branch, and the filter does not add one.
  auto result =
      adapter_.UpdateStrings(source_, "de",
                             {Entry("n", "{n, plural, one{# Tag} few{# Tage} other{# Tage}}"),
                              Entry("m", "{n, plural, few{# Tage} other{# Tage}}")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(test_util::ReadAll(target),
            "{\n  \"n\": \"{n, plural, one{# Tag} other{# Tage}}\",\n"
            "  \"m\": \"{n, plural, other{# Tage}}\"\n}\n");
  // Both entries lose a "few" branch, yet exactly one warning is expected for this language and
  // form.
  EXPECT_THAT(warnings_.lines, ElementsAre(DroppedPluralFormWarning("de", "few")));
  EXPECT_VALID_JSON_FILE(target);
}

// The fixture's German catalog: hand-edited, with a blank line, multi-line metadata and a key
// named like a metadata member. Untouched lines stay byte for byte.
TEST_F(FlutterUpdateTest, FixtureTargetKeepsUntouchedLines) {
  flutter_test::CopyFixture(dir_.Path("app"));
  // A separate adapter is needed because the project root here is the copied app folder, not the
  // fixture's directory.
  FlutterAdapter adapter(dir_.Path("app"));
  const std::string source = dir_.Path("app/lib/l10n/app_en.arb");
  const std::string target = dir_.Path("app/lib/l10n/app_de.arb");
  const std::string before = test_util::ReadAll(target);

  auto sources = adapter.ExtractStrings({source});
  ASSERT_TRUE(sources.has_value()) << sources.error().Text();
  std::vector<StringEntry> translations;
  // Takes a copy of the entry, since its value is changed before it is pushed. "greeting" gets no
  // new value and so is sent with its source text, which is why the target is later expected to
  // read "Hello {name}!".
  for (StringEntry e : *sources) {
    if (e.key == "description") e.value = "Notizen überall";
    if (e.key == "noteCount")
      e.value = "{count, plural, =0{Keine} one{1 Notiz} other{{count} Notizen}}";
    if (e.key == "place") e.value = "Platz {rank, selectordinal, other{#.}}";
    if (e.key == "greeting" || e.key == "description" || e.key == "noteCount" || e.key == "place") {
      translations.push_back(e);
    }
  }
  auto result = adapter.UpdateStrings(source, "de", translations);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // "description" and "greeting" are replaced in place, while "noteCount" and "place" are added.
  EXPECT_EQ(*result, (UpdateResult{2, 2, {target}}));
  EXPECT_VALID_JSON_FILE(target);

  const std::vector<std::string> old_lines = SplitLines(before);
  const std::vector<std::string> new_lines = SplitLines(test_util::ReadAll(target));
  // The two new keys take a line each and the third extra line is metadata. Replacing a value adds
  // no line.
  ASSERT_EQ(new_lines.size(), old_lines.size() + 3);
  // Stops before the closing brace, the second-to-last element, because the new members are
  // inserted there. Writing the bound as i + 2 avoids an unsigned wrap if the list is very short.
  for (size_t i = 0; i + 2 < old_lines.size(); ++i) {
    if (i == 2) {
      EXPECT_EQ(new_lines[i], "  \"description\": \"Notizen überall\",");
    } else if (i == 8) {
      EXPECT_EQ(new_lines[i], "  \"greeting\": \"Hello {name}!\",");
    } else if (i == old_lines.size() - 3) {
      // This is the last old member; its one change is the comma it needs now that others follow.
      EXPECT_EQ(new_lines[i], old_lines[i] + ",");
    } else {
      EXPECT_EQ(new_lines[i], old_lines[i]) << "line " << i + 1;
    }
  }
  EXPECT_THAT(new_lines[old_lines.size() - 2], StartsWith("  \"noteCount\": "));

  // The target reads back with its new keys; the source is untouched.
  auto keys = adapter.GetExistingKeys({source}, "de");
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->size(), 5u);
  EXPECT_EQ(test_util::ReadAll(source),
            test_util::ReadAll(flutter_test::FixtureDir() + "/lib/l10n/app_en.arb"));
}

TEST_F(FlutterUpdateTest, RefusesATargetOutsideTheProject) {
  test_util::TempDir outside;
  source_ = dir_.Write("lib/l10n/app_en.arb", "{}");
  // The link points to a file that does not exist yet, so a write that followed it would create
  // that file outside the project. The final check, which looks in the outside directory itself,
  // would catch this.
  std::filesystem::create_symlink(outside.Path("app_de.arb"), dir_.Path("lib/l10n/app_de.arb"));
  auto result = adapter_.UpdateStrings(source_, "de", {Entry("a", "A")});
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().Text(), HasSubstr("outside the project"));
  EXPECT_FALSE(std::filesystem::exists(outside.Path("app_de.arb")));
}

// An easy_localization-style catalog nests its keys in objects. They are read as dotted keys and
// written back nested: into a new "pt-BR.json" (the name those packages load), or into an
// existing target of either spelling where it is, by line edits or by a whole rewrite that keeps
// the untouched members' text; a second pass sends nothing.
TEST(FlutterNestedJSONTest, NestedCatalogsRoundTripWithRegionalTargets) {
  // Holds four strings: app.title, app.menu.open, greeting, and a root key literally spelled
  // "a.b". That last one must stay a flat key when written back and not turn into an object "a"
  // holding "b".
  const std::string source_text =
      "{\n  \"app\": {\n    \"title\": \"Shop\",\n    \"menu\": {\n      \"open\": "
      "\"Open\"\n    }\n  },\n  \"greeting\": \"Hello {name}\",\n  \"a.b\": \"Dotted\"\n}\n";
  struct Case {
    const char* name;
    std::string existing_name;  // empty: no target yet
    std::string existing;
    std::string written_name;
    std::string want;  // empty: not compared byte for byte
    // The count expected from the first TranslatePass: four when there is no target, three when
    // the target already has app.title.
    long first_pass;
  };
  // A new target comes out sorted at every level, with "a.b" before "app" because '.' sorts below
  // 'p'. In the underscore case the missing "menu" goes inside the existing "app" object, after
  // "title", and the remaining keys go at the root.
  const Case cases[] = {
      {"new target", "", "", "pt-BR.json",
       "{\n  \"a.b\": \"[L] Dotted\",\n  \"app\": {\n    \"menu\": {\n      \"open\": "
       "\"[L] Open\"\n    },\n    \"title\": \"[L] Shop\"\n  },\n  \"greeting\": \"[L] Hello "
       "{name}\"\n}",
       4},
      {"existing underscore target", "pt_BR.json",
       "{\n  \"app\": {\n    \"title\": \"Loja\"\n  }\n}\n", "pt_BR.json",
       "{\n  \"app\": {\n    \"title\": \"Loja\",\n    \"menu\": {\n      \"open\": "
       "\"[L] Open\"\n    }\n  },\n  \"a.b\": \"[L] Dotted\",\n  \"greeting\": \"[L] Hello "
       "{name}\"\n}\n",
       3},
      {"minified target", "pt-BR.json",
       R"({"app":{"title":"Loja","n":1E2},"v":12345678901234567890123})", "pt-BR.json", "", 3},
  };
  // Declared outside the loop so that it outlives the directory made for each case; the outputs
  // are copied here for one joint check at the end.
  test_util::TempDir kept;
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    test_util::TempDir dir;
    FlutterAdapter adapter(dir.path());
    const std::string source = dir.Write("assets/translations/en.json", source_text);
    if (!c.existing_name.empty()) dir.Write("assets/translations/" + c.existing_name, c.existing);
    std::string error;
    EXPECT_EQ(test_util::TranslatePass(adapter, source, "pt-BR", &error), c.first_pass)
        << c.name << ": " << error;
    // A zero shows that the first pass's output is read back under the same dotted keys, so
    // nothing counts as missing.
    EXPECT_EQ(test_util::TranslatePass(adapter, source, "pt-BR", &error), 0) << c.name << error;
    const std::string target = dir.Path("assets/translations/" + c.written_name);
    // The other spelling of the regional name must not appear, or the project would hold two
    // catalogs for one language.
    const std::string other =
        dir.Path(std::string("assets/translations/") +
                 (c.written_name == "pt-BR.json" ? "pt_BR.json" : "pt-BR.json"));
    EXPECT_FALSE(std::filesystem::exists(other)) << c.name;
    const std::string text = test_util::ReadAll(target);
    if (!c.want.empty()) {
      EXPECT_EQ(text, c.want) << c.name;
    } else {
      // The rewrite adds a space after the colon but must not turn 1E2 into 100, nor round the
      // 23-digit integer, which does not fit in 64 bits.
      EXPECT_NE(text.find(R"("n": 1E2)"), std::string::npos) << text;
      EXPECT_NE(text.find(R"("v": 12345678901234567890123)"), std::string::npos) << text;
    }
    auto read = adapter.ExtractFromFile(target);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    std::map<std::string, std::string> values;
    for (const StringEntry& e : *read) values[e.key] = e.value;
    // Comparing the whole map also proves that the numeric members "app.n" and "v" are not read as
    // strings. An existing "Loja" must survive, so the "[L]" prefix appears on app.title only when
    // the target was new.
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"a.b", "[L] Dotted"},
                          {"app.menu.open", "[L] Open"},
                          {"app.title", c.existing.empty() ? "[L] Shop" : "Loja"},
                          {"greeting", "[L] Hello {name}"}}))
        << c.name;
    // Numbered names keep the copies apart, as two of the cases write a file called pt-BR.json.
    outputs.push_back(kept.Write(std::to_string(outputs.size()) + ".json", text));
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs), "");
  // ARB targets keep the underscore.
  EXPECT_EQ(FlutterTargetPath("l10n/app_en.arb", "pt-BR"), "l10n/app_pt_BR.arb");
}

}  // namespace
}  // namespace velkorin::frameworks::flutter
