/*
 * Drives the Flutter adapter and its free helper functions against real files in a temporary
 * folder, comparing results exactly, down to line numbers, error text and output bytes. Reading
 * tests write a catalog, extract it and compare whole entries; writing tests build entries in
 * memory, write them and read the target back. The target path derives from the source path plus a
 * language code, so most file tests first decide where the source lies. The fixture gives each
 * test its own folder, adapter and warning capture, so nothing carries over between tests, though
 * calls within one test do share files and warnings.
 */
#include "frameworks/flutter/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/flutter/flutter_test_support.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::flutter {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Leaves file, line and has_icu_format at their defaults: the writer tests get key, value, comment
// and placeholders across, and the expected output depends on those alone.
StringEntry Entry(std::string key, std::string value, std::string comment = "",
                  std::vector<PlaceholderInfo> placeholders = {}) {
  // Designated initializers may skip fields but must follow declaration order, so reordering the
  // fields of StringEntry breaks this and the expected list in the first test.
  return StringEntry{.key = std::move(key),
                     .value = std::move(value),
                     .comment = std::move(comment),
                     .placeholders = std::move(placeholders)};
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask strips the file type bits that stat reports along with the permissions; without it a
  // regular file would never equal 0644.
  return st.st_mode & 0777;
}

class FlutterAdapterTest : public ::testing::Test {
 protected:
  FlutterAdapterTest() : adapter_(dir_.path()) {}

  // Must stay declared before adapter_, because members are initialized in declaration order and
  // the constructor passes dir_.path() to the adapter.
  test_util::TempDir dir_;
  FlutterAdapter adapter_;
  test_util::CapturedWarnings warnings_;
};

TEST_F(FlutterAdapterTest, ReadsMembersMetadataLinesAndPlaceholders) {
  const std::string path = dir_.Write("lib/l10n/app_en.arb", R"({
  "@@locale": "en",
  "b": "Bee",
  "a": "Hello {name}, you have {count, plural, one{# message} other{# messages}}",
  "@a": {
    "description": "Greeting",
    "placeholders": {"name": {"type": "String", "example": "Ana"}, "count": null}
  },
  "Zebra": "  z  ",
  "@@x": {"description": "describes @x, no entry"},
  "blank": "   ",
  "number": 5,
  "object": {"x": "y"},
  "nothing": null,
  "only": "{plural}",
  "bad": "Bad {thing}",
  "@bad": {"description": "ignored", "placeholders": {"thing": {"example": 5}}},
  "folded": "{none} left",
  "@folded": {"DESCRIPTION": "case folded", "Placeholders": {"none": {"EXAMPLE": "0"}}}
}
trailing text that no reader looks at
)");
  auto entries = adapter_.ExtractFromFile(path);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  // Entries come back in byte order of their keys, not file order, so "Zebra" precedes "a". Blank,
  // numeric, object and null values yield no entry, and neither do keys starting with "@". For
  // "bad", the numeric example makes the whole metadata object void: its description is lost too,
  // yet {thing} is still found in the value. A null placeholder declaration, as for "count",
  // merely leaves the example empty, and "{plural}" counts as no placeholder.
  const std::vector<StringEntry> want = {
      {.key = "Zebra", .value = "  z  ", .file = path, .line = 9},
      {.key = "a",
       .value = "Hello {name}, you have {count, plural, one{# message} other{# messages}}",
       .file = path,
       .line = 4,
       .comment = "Greeting",
       .placeholders = {{"{name}", "Ana", "name"}, {"{count}", "", "count"}},
       .has_icu_format = true},
      {.key = "b", .value = "Bee", .file = path, .line = 3},
      {.key = "bad",
       .value = "Bad {thing}",
       .file = path,
       .line = 16,
       .placeholders = {{"{thing}", "", "thing"}}},
      {.key = "folded",
       .value = "{none} left",
       .file = path,
       .line = 18,
       .comment = "case folded",
       .placeholders = {{"{none}", "0", "none"}}},
      {.key = "only", .value = "{plural}", .file = path, .line = 15},
  };
  EXPECT_EQ(*entries, want);
}

TEST_F(FlutterAdapterTest, LineNumbersCountRootMembersOnly) {
  // A metadata object's own "description" member must not pass for the catalog key.
  const std::string text =
      "{\r\n  \"description\": \"Store text\",\r\n  \"@title\": {\r\n"
      "    \"description\": \"nested\"\r\n  },\r\n  \"title\": \"T\"\r\n}\r\n";
  EXPECT_THAT(BuildFlutterLineNumberMap(text),
              UnorderedElementsAre(Pair("description", 2), Pair("title", 6)));
  const std::string path = dir_.Write("crlf.json", text);
  auto entries = adapter_.ExtractFromFile(path);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 2u);
  // Index 0 is "description" and index 1 is "title", by key order. The nested description ends up
  // as the comment of "title", not as a string of its own.
  EXPECT_EQ((*entries)[0].line, 2);
  EXPECT_EQ((*entries)[1].line, 6);
  EXPECT_EQ((*entries)[1].comment, "nested");
}

TEST_F(FlutterAdapterTest, ReaderFailures) {
  struct Case {
    const char* name;
    std::string content;
  };
  // A byte order mark is a parse failure in the reader, even though SplitJSONRootMembers steps
  // over one. Valid JSON whose top level is an array or a string fails with the same message
  // prefix as malformed text.
  const Case kCases[] = {
      {"empty file", ""},
      {"byte order mark", "\xef\xbb\xbf{\"a\": \"b\"}"},
      {"top-level array", "[{\"a\": \"b\"}]"},
      {"top-level string", "\"a\""},
      {"malformed", "{\"a\": \"b\",}"},
  };
  for (const Case& c : kCases) {
    // Names the failing row in the output; all rows reuse bad.json, so the path alone would not
    // tell them apart.
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("bad.json", c.content);
    auto entries = adapter_.ExtractFromFile(path);
    ASSERT_FALSE(entries.has_value());
    EXPECT_THAT(entries.error().Text(), StartsWith("failed to parse JSON: "));
    // The multi-file call puts the path in front of the same parse error, so a caller passing many
    // files can tell which one failed.
    auto all = adapter_.ExtractStrings({path});
    ASSERT_FALSE(all.has_value());
    EXPECT_THAT(all.error().Text(),
                StartsWith("failed to extract strings from " + path + ": failed to parse JSON"));
  }
  // A top-level null is the exception among non-object values: it reads as an empty catalog, not
  // as an error.
  auto null_catalog = adapter_.ExtractFromFile(dir_.Write("null.json", "null"));
  ASSERT_TRUE(null_catalog.has_value());
  EXPECT_THAT(*null_catalog, IsEmpty());

  auto missing = adapter_.ExtractFromFile(dir_.Path("missing.arb"));
  ASSERT_FALSE(missing.has_value());
  // A missing file keeps its typed detail, so callers can tell it from a broken catalog without
  // matching on message text.
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST_F(FlutterAdapterTest, ExtractStringsConcatenatesInPathOrder) {
  // The folder names run against the argument order on purpose: sorting by path would put
  // a/en.json first and fail the checks below.
  const std::string first = dir_.Write("b/en.json", R"({"z": "Z"})");
  const std::string second = dir_.Write("a/en.json", R"({"a": "A"})");
  auto entries = adapter_.ExtractStrings({first, second});
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].file, first);
  EXPECT_EQ((*entries)[1].file, second);
  EXPECT_THAT(adapter_.GetDefaultPaths(),
              ElementsAre("lib/l10n/app_en.arb", "assets/translations/en.json"));
}

TEST(FlutterTargetNameTest, ReplacesTheLanguagePiece) {
  struct Case {
    const char* source;
    const char* language;
    const char* want;
  };
  // Hyphens in the requested code become underscores in the name. A trailing region goes together
  // with its language, so "app_es_419" turns into "app_de" rather than "app_es_de". With no
  // language piece, as in "messages.arb", the whole stem is replaced. The extension is kept as
  // written, and a name without one works as well.
  const Case kCases[] = {
      {"app_en.arb", "pt-BR", "app_pt_BR.arb"},
      {"en.json", "pt-BR", "pt_BR.json"},
      {"intl_en_US.arb", "pt-BR", "intl_pt_BR.arb"},
      {"app_en_US.arb", "pt-BR", "app_pt_BR.arb"},
      {"app_es_419.arb", "de", "app_de.arb"},
      // The last piece is no region, so "app" is part of the name, not a language.
      {"my_app_en.arb", "pt-BR", "my_app_pt_BR.arb"},
      {"my_app_en.arb", "de", "my_app_de.arb"},
      {"messages.arb", "pt-BR", "pt_BR.arb"},
      {"_en.arb", "pt-BR", "_pt_BR.arb"},
      {"app_en", "fr", "app_fr"},
      {"APP_EN.ARB", "pt-BR", "APP_pt_BR.ARB"},
      {"strings_en.json", "zh-Hant-TW", "strings_zh_Hant_TW.json"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ReplaceLanguageInFilename(c.source, c.language), c.want) << c.source;
  }
  EXPECT_EQ(FlutterTargetPath("lib/l10n/app_en.arb", "de"), "lib/l10n/app_de.arb");
  EXPECT_EQ(FlutterTargetPath("app_en.arb", "de"), "app_de.arb");
  EXPECT_TRUE(IsARBPath("lib/l10n/app_en.arb"));
  // The check is case-sensitive, which decides the output format: a source ending in ".ARB" is
  // written as flat JSON.
  EXPECT_FALSE(IsARBPath("lib/l10n/APP_EN.ARB"));
  EXPECT_FALSE(IsARBPath("assets/en.json"));
}

TEST(FlutterWriterTest, ARBIsByteExact) {
  // Placeholders are given as text, example, name. In "plain" one has no example and the other no
  // name, so neither gives anything to record and no "@plain" member is written.
  std::map<std::string, StringEntry> messages = FlutterMessagesByKey(std::vector<StringEntry>{
      Entry("greeting", "Olá {name}", "Greets the user", {{"{name}", "Ana", "name"}}),
      Entry("b<&>", "<b>Fish & chips</b> \"quoted\"\n"),
      Entry("plain", "x", "", {{"{count}", "", "count"}, {"{n}", "5", ""}}),
  });
  auto arb = GenerateARB(messages, "pt-BR");
  ASSERT_TRUE(arb.has_value());
  // The locale comes first, then the keys in map order, each followed by its metadata on a single
  // compact line. Markup characters such as < and & stay as they are, while quotes and newlines
  // are escaped.
  EXPECT_EQ(*arb,
            "{\n"
            "  \"@@locale\": \"pt_BR\",\n"
            "  \"b<&>\": \"<b>Fish & chips</b> \\\"quoted\\\"\\n\",\n"
            "  \"greeting\": \"Olá {name}\",\n"
            "  \"@greeting\": {\"description\":\"Greets the user\","
            "\"placeholders\":{\"name\":{\"example\":\"Ana\"}}},\n"
            "  \"plain\": \"x\"\n"
            "}");
}

TEST(FlutterWriterTest, FlatJSONIsByteExactAndKeysUseTheJSONEncoder) {
  // Keys are written by the JSON string encoder: a control character becomes \u001f, DEL and
  // invalid UTF-8 stay JSON (Go's %q would give \x1f, \x7f and \xff, which JSON cannot read).
  std::map<std::string, StringEntry> messages = FlutterMessagesByKey(std::vector<StringEntry>{
      Entry("b", "<i>&</i>"),
      Entry("a\x1f\x7f", "tab\there"),
      Entry("bad\xff", "x"),
      Entry("@@locale", "dropped: never a message"),
      Entry("b", "later entry wins"),
  });
  auto text = GenerateFlutterJSON(messages);
  ASSERT_TRUE(text.has_value());
  // The byte 0xff comes out as the three bytes of U+FFFD, and the repeated key "b" appears once
  // with its last value.
  EXPECT_EQ(*text,
            "{\n"
            "  \"a\\u001f\x7f\": \"tab\\there\",\n"
            "  \"b\": \"later entry wins\",\n"
            "  \"bad\xef\xbf\xbd\": \"x\"\n"
            "}");
}

TEST_F(FlutterAdapterTest, WriteStringsWritesARBOrJSONBesideTheSource) {
  const std::string source = dir_.Write("lib/l10n/app_en.arb", "{}");
  ASSERT_TRUE(adapter_.WriteStrings(
      source, "pt-BR",
      {Entry("greeting", "Olá {name}", "Greets the user", {{"{name}", "Ana", "name"}})}));
  const std::string target = dir_.Path("lib/l10n/app_pt_BR.arb");
  EXPECT_EQ(test_util::ReadAll(target),
            "{\n  \"@@locale\": \"pt_BR\",\n  \"greeting\": \"Olá {name}\",\n  \"@greeting\": "
            "{\"description\":\"Greets the user\",\"placeholders\":{\"name\":{\"example\":"
            "\"Ana\"}}}\n}");
  // The mode is compared exactly, so a target left with the tighter permissions of a private
  // temporary file would fail here.
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_VALID_JSON_FILE(target);

  const std::string upper = dir_.Write("APP_EN.ARB", "{}");
  // The upper-case extension survives in the target name, but the content has no "@@locale" member
  // because the path does not count as ARB.
  ASSERT_TRUE(adapter_.WriteStrings(upper, "pt-BR", {Entry("a", "b")}));
  EXPECT_EQ(test_util::ReadAll(dir_.Path("APP_pt_BR.ARB")), "{\n  \"a\": \"b\"\n}");
  EXPECT_VALID_JSON_FILE(dir_.Path("APP_pt_BR.ARB"));

  // A target folder that does not exist yet is made.
  ASSERT_TRUE(adapter_.WriteStrings(dir_.Path("assets/new/en.json"), "de", {Entry("k", "v")}));
  EXPECT_EQ(test_util::ReadAll(dir_.Path("assets/new/de.json")), "{\n  \"k\": \"v\"\n}");
}

TEST_F(FlutterAdapterTest, WriteStringsChecksBeforeWriting) {
  const std::string source = dir_.Write("lib/l10n/app_en.arb", "{\"a\": \"A\"}");
  // An empty entry list succeeds before the language code is looked at, so even a code that would
  // climb out of the folder gives no error.
  EXPECT_TRUE(adapter_.WriteStrings(source, "../x", {}));  // nothing to write, nothing checked

  // The code must arrive in hyphen form; "pt_BR" is refused although the file name produced for
  // "pt-BR" contains exactly that text.
  auto bad = adapter_.WriteStrings(source, "pt_BR", {Entry("a", "b")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid language code for path: \"pt_BR\"");

  // The source language as target would name the source itself.
  auto same = adapter_.WriteStrings(source, "en", {Entry("a", "b")});
  ASSERT_FALSE(same);
  EXPECT_THAT(same.error().Text(), HasSubstr("it is the source file"));
  // Proves the refusal came before any write: the source still holds its original bytes.
  EXPECT_EQ(test_util::ReadAll(source), "{\"a\": \"A\"}");

  // GetWritePaths follows the same rules as WriteStrings, no entries meaning no paths and no check
  // of the code, but it leaves the disk alone, as the last expectation of this test confirms.
  auto paths = adapter_.GetWritePaths(source, "../x", {});
  ASSERT_TRUE(paths.has_value());
  EXPECT_THAT(*paths, IsEmpty());
  EXPECT_FALSE(adapter_.GetWritePaths(source, "../x", {Entry("a", "b")}).has_value());
  paths = adapter_.GetWritePaths(source, "de", {Entry("a", "b")});
  ASSERT_TRUE(paths.has_value());
  EXPECT_THAT(*paths, ElementsAre(dir_.Path("lib/l10n/app_de.arb")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("lib/l10n/app_de.arb")));
}

TEST_F(FlutterAdapterTest, WriteStringsFiltersPluralsAndWarnsOncePerLanguageAndForm) {
  const std::string source = dir_.Write("l10n/app_en.arb", "{}");
  // German has the plural forms one and other, so the "few" branch must go. English ordinals need
  // one, two, few and other, which is why the ordinal message further down passes untouched and
  // without a warning.
  const std::string value = "{n, plural, one{# Tag} few{# Tage} other{# Tage}}";
  ASSERT_TRUE(adapter_.WriteStrings(source, "de", {Entry("days", value), Entry("more", value)}));
  // This second write carries "days" alone, and the file read back no longer has "more": a call's
  // entries replace the target's earlier messages.
  ASSERT_TRUE(adapter_.WriteStrings(source, "de", {Entry("days", value)}));
  EXPECT_EQ(test_util::ReadAll(dir_.Path("l10n/app_de.arb")),
            "{\n  \"@@locale\": \"de\",\n  \"days\": \"{n, plural, one{# Tag} other{# Tage}}\"\n}");
  ASSERT_TRUE(adapter_.WriteStrings(source, "de-AT", {Entry("days", value)}));
  // English ordinals survive whole.
  const std::string ordinal = "{n, selectordinal, one{#st} two{#nd} few{#rd} other{#th}}";
  ASSERT_TRUE(adapter_.WriteStrings(source, "en-GB", {Entry("place", ordinal)}));
  EXPECT_THAT(test_util::ReadAll(dir_.Path("l10n/app_en_GB.arb")), HasSubstr(ordinal));
  EXPECT_VALID_JSON_FILE(dir_.Path("l10n/app_de.arb"));
  // "few" is dropped three times for "de", across two entries and two calls, yet gives one
  // warning. "de-AT" counts as a language of its own and warns again.
  EXPECT_THAT(warnings_.lines, ElementsAre(DroppedPluralFormWarning("de", "few"),
                                           DroppedPluralFormWarning("de-AT", "few")));
}

TEST_F(FlutterAdapterTest, GetExistingKeysReadsEachSourcesTarget) {
  const std::string arb = dir_.Write("lib/l10n/my_app_en.arb", "{}");
  const std::string json = dir_.Write("assets/en.json", "{}");
  // Its target, other/app_de.arb, is never created; a source without a translation yet adds no
  // keys and causes no error.
  const std::string missing = dir_.Write("other/app_en.arb", "{}");
  dir_.Write("lib/l10n/my_app_de.arb",
             R"({"@@locale": "de", "a": "A", "blank": " ", "@a": {"description": "x"}})");
  dir_.Write("assets/de.json", R"({"b": "B", "n": 3})");

  auto keys = adapter_.GetExistingKeys({arb, json, missing}, "de");
  ASSERT_TRUE(keys.has_value()) << keys.error().Text();
  // The result is the union over all targets. The blank value, the number 3 and the "@" members do
  // not count as existing translations, so just "a" and "b" remain.
  EXPECT_THAT(*keys, UnorderedElementsAre("a", "b"));

  EXPECT_EQ(adapter_.GetExistingKeys({arb}, "d e").error().Text(),
            "invalid language code for path: \"d e\"");

  // Overwrites the valid target from above. A target that exists but cannot be parsed is an error
  // naming the target's path, unlike one that is absent.
  dir_.Write("assets/de.json", "{broken");
  auto broken = adapter_.GetExistingKeys({json}, "de");
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().Text(),
              StartsWith("failed to extract strings from " + dir_.Path("assets/de.json") +
                         ": failed to parse JSON"));
}

}  // namespace
}  // namespace velkorin::frameworks::flutter
