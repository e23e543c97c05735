/*
 * Runs the catalog helper against real files in a temporary folder, covering reading into entries,
 * choice of target path, fresh writes and collection of existing keys, and calls the plural and
 * placeholder functions directly. The fixture roots one helper in that folder and captures
 * warnings, so a test can compare file text, counts and warnings from the same call. Tests that
 * need a source language build their own helpers, because the fixture's helper has none and so
 * uses the simpler path rules. The expected lines, orders and error prefixes are part of what
 * callers see, so a change to them here is a change in behaviour.
 */
#include "frameworks/i18next/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "frameworks/adapter_test_support.h"
#include "frameworks/i18next/tables.h"
#include "frameworks/json/json_test_support.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::i18next {
namespace {

// The plural form is passed apart from the key, as the reader splits it: Entry("a.c", "y", "one")
// stands for the member "a.c_one". File, line and placeholders stay at their defaults.
StringEntry Entry(std::string key, std::string value, std::string form = "") {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

// Entries sorted by id, for catalogs whose order the reader does not promise.
std::vector<std::string> Sorted(std::vector<StringEntry> entries) {
  // std::sort does not keep equal elements in order, so the entries compared this way need
  // distinct ids.
  std::sort(entries.begin(), entries.end(),
            [](const StringEntry& a, const StringEntry& b) { return UniqueID(a) < UniqueID(b); });
  return test_util::Describe(entries);
}

class I18nextCatalogTest : public ::testing::Test {
 protected:
  I18nextCatalogTest() : helper_(dir_.path()) {}
  // Must stay declared above helper_: members are initialised in declaration order, and the
  // helper's constructor argument reads dir_.path().
  test_util::TempDir dir_;
  I18nextHelper helper_;
  test_util::CapturedWarnings warnings_;
};

TEST_F(I18nextCatalogTest, ReadsNestedKeysPluralsLinesAndPlaceholders) {
  const std::string path = dir_.Write("locales/en.json", R"json({
  "app": {
    "menu": {
      "open": "Open {{count}} of {{count}} {{count, number}}",
      "blank": "  "
    },
    "n": 3,
    "t": true,
    "z": null,
    "list": ["a"],
    "empty": {}
  },
  "items": {
    "count_one": "{{ count }} item",
    "count_other": "{{count}} items $t('common.ok') $t(common.ok)",
    "count_few": "few",
    "rank_ordinal_one": "1st"
  },
  "icu": "{n, plural, one {# x} other {# xs}}",
  "open": "top"
} trailing text is not read)json");
  auto entries = helper_.ExtractFromFile(path);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  using P = PlaceholderInfo;
  // A repeated "{{count}}" is listed once, while "{{count, number}}" is a different text with the
  // same id. "{{ count }}" gives no placeholder, since the name must follow the braces directly.
  // The two $t forms differ as patterns but share an id once the quotes are trimmed.
  std::vector<StringEntry> want = {
      {.key = "app.menu.open",
       .value = "Open {{count}} of {{count}} {{count, number}}",
       .file = path,
       .line = 4,
       .placeholders = {P{.pattern = "{{count}}", .id = "count"},
                        P{.pattern = "{{count, number}}", .id = "count"}}},
      {.key = "items.count",
       .value = "{{ count }} item",
       .file = path,
       .line = 14,
       .plural_form = "one"},
      {.key = "items.count",
       .value = "{{count}} items $t('common.ok') $t(common.ok)",
       .file = path,
       .line = 15,
       .placeholders = {P{.pattern = "{{count}}", .id = "count"},
                        P{.pattern = "$t('common.ok')", .id = "common.ok"},
                        P{.pattern = "$t(common.ok)", .id = "common.ok"}},
       .plural_form = "other"},
      {.key = "items.count", .value = "few", .file = path, .line = 16, .plural_form = "few"},
      {.key = "items.rank_ordinal", .value = "1st", .file = path, .line = 17, .plural_form = "one"},
      {.key = "icu",
       .value = "{n, plural, one {# x} other {# xs}}",
       .file = path,
       .line = 19,
       .has_icu_format = true},
      // The line of the bare key "open" wins over the nested one: later lines replace earlier.
      {.key = "open", .value = "top", .file = path, .line = 20},
  };
  EXPECT_EQ(Sorted(*entries), Sorted(want));
}

TEST_F(I18nextCatalogTest, ReadFailures) {
  // "[]" parses but is not an object, while the other two do not parse at all; both kinds of
  // failure must carry the same prefix.
  for (const char* content : {"[]", "not json", ""}) {
    const std::string path = dir_.Write("en.json", content);
    auto entries = helper_.ExtractFromFile(path);
    ASSERT_FALSE(entries.has_value()) << content;
    EXPECT_TRUE(entries.error().Text().starts_with("failed to parse JSON: ")) << content;
  }
  auto null = helper_.ExtractFromFile(dir_.Write("en.json", "null"));
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(null->empty());
  auto missing = helper_.ExtractFromFile(dir_.Path("none.json"));
  ASSERT_FALSE(missing.has_value());
  // The read error has to come through unwrapped, so that a caller can tell a missing catalog from
  // a broken one by its detail type.
  EXPECT_NE(missing.error().As<clierror::NotFoundDetail>(), nullptr);
}

TEST_F(I18nextCatalogTest, TargetPaths) {
  struct Case {
    const char* source;
    const char* language;
    const char* want;
  };
  // With no source language set, just the file's immediate folder is tested against the language
  // pattern. "zh-Hant" matches and is swapped for the target; "i18n", "locales" and the lower-case
  // "pt-br" do not, so the target becomes a language-named file beside the source.
  const Case cases[] = {
      {"public/locales/en/translation.json", "de", "public/locales/de/translation.json"},
      {"src/locales/en.json", "de", "src/locales/de.json"},
      {"src/i18n/messages.json", "de", "src/i18n/de.json"},
      {"pt-br/en.json", "de", "pt-br/de.json"},
      {"locales/zh-Hant/app.json", "ja", "locales/ja/app.json"},
      {"locales/en-US/app.json", "pt-BR", "locales/pt-BR/app.json"},
      {"en/app.json", "fr", "fr/app.json"},
      {"en.json", "fr", "fr.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(helper_.DetermineTargetPath(c.source, c.language), c.want) << c.source;
  }
}

// A namespace in a subfolder of the source language's folder gets the same path below the
// target language's folder, wherever that folder sits above it; only folders inside the project
// count. Without the source language, the rules above hold.
TEST_F(I18nextCatalogTest, NamespaceTargetPathsBelowTheLanguageFolder) {
  struct Case {
    std::string source;
    const char* language;
    std::string want;
  };
  // Folders are tried from the file outwards, so in "en/locales/en/x.json" the inner "en" is
  // replaced. In "en/../locales/x/y.json" the search begins after "..", at offset 6, so the
  // leading "en" does not count and the fallback gives "de.json" beside the source. The absolute
  // path qualifies because it lies below the helper's project root.
  const Case cases[] = {
      {"locales/en/components/auth.json", "de", "locales/de/components/auth.json"},
      {"public/locales/en/a/b/c.json", "pt-BR", "public/locales/pt-BR/a/b/c.json"},
      {"locales/en/translation.json", "de", "locales/de/translation.json"},
      // A subfolder named like a language is no language folder: the source language's is.
      {"locales/en/ui/buttons.json", "de", "locales/de/ui/buttons.json"},
      {"locales/EN_us/x.json", "de", "locales/de/x.json"},
      {"en/locales/en/x.json", "de", "en/locales/de/x.json"},
      {"src/locales/en.json", "de", "src/locales/de.json"},
      {"en/../locales/x/y.json", "de", "locales/x/de.json"},
      {dir_.Path("locales/en/ns/app.json"), "fr", dir_.Path("locales/fr/ns/app.json")},
  };
  I18nextHelper helper(dir_.path());
  helper.SetSourceLanguage("en");
  I18nextHelper en_us(dir_.path());
  en_us.SetSourceLanguage("en-US");
  for (const Case& c : cases) {
    // "EN_us" equals "en-US" once case and "_" are folded, but not "en", as the lengths must
    // agree; that case needs the other helper.
    const I18nextHelper& h = c.source.find("EN_us") != std::string::npos ? en_us : helper;
    EXPECT_EQ(h.DetermineTargetPath(c.source, c.language), c.want) << c.source;
  }
  EXPECT_EQ(helper_.DetermineTargetPath("locales/en/components/auth.json", "de"),
            "locales/en/components/de.json");
}

TEST_F(I18nextCatalogTest, WritesFreshCatalogSortedWithFinalLineFeed) {
  const std::string source = dir_.Write("locales/en/translation.json", "{}");
  // The entries are given out of order on purpose: the values pass through a sorted map. The
  // folder locales/de does not exist yet, so the write also has to create it.
  auto written = helper_.WriteStrings(
      source, "de",
      {Entry("z", "w & <i>\"q\"\n\xc3\xa9"), Entry("a.c", "y", "one"), Entry("a.b", "x")});
  ASSERT_TRUE(written.has_value()) << written.error().Text();
  EXPECT_EQ(*written, 3);
  const std::string target = dir_.Path("locales/de/translation.json");
  // The plural form returns to the key as "c_one". Quote and line feed are escaped, while "&", "<"
  // and the UTF-8 letter stay as they are.
  EXPECT_EQ(test_util::ReadAll(target),
            "{\n  \"a\": {\n    \"b\": \"x\",\n    \"c_one\": \"y\"\n  },\n"
            "  \"z\": \"w & <i>\\\"q\\\"\\n\xc3\xa9\"\n}\n");
  EXPECT_TRUE(warnings_.lines.empty());
  EXPECT_EQ(test_util::PythonJSONCheck(target), "");
}

// A key that is also the dotted prefix of another cannot hold a text and nested keys at once:
// the deeper key is left out with a warning naming both, and is not counted as written.
TEST_F(I18nextCatalogTest, KeyThatIsAlsoAPrefixIsWrittenOnce) {
  const std::string source = dir_.Write("locales/en.json", "{}");
  // Six entries give the flat keys a, a.b, a.b.c, ab, m_one and m_one.x. "ab" survives because a
  // prefix counts only up to a dot, and "m" with form "one" collides with "m_one.x" only after its
  // suffix is joined on. Three keys remain.
  auto written = helper_.WriteStrings(
      source, "de",
      {Entry("a.b", "deeper"), Entry("a", "text"), Entry("a.b.c", "deepest"), Entry("ab", "x"),
       Entry("m_one.x", "under a plural key"), Entry("m", "one", "one")});
  ASSERT_TRUE(written.has_value()) << written.error().Text();
  EXPECT_EQ(*written, 3);
  const std::string target = dir_.Path("locales/de.json");
  EXPECT_EQ(test_util::ReadAll(target),
            "{\n  \"a\": \"text\",\n  \"ab\": \"x\",\n"
            "  \"m_one\": \"one\"\n}\n");
  EXPECT_EQ(warnings_.lines,
            (std::vector<std::string>{ConflictingKeyWarning(target, "a.b", "a"),
                                      ConflictingKeyWarning(target, "a.b.c", "a"),
                                      ConflictingKeyWarning(target, "m_one.x", "m_one")}));
  EXPECT_EQ(test_util::PythonJSONCheck(target), "");
}

TEST_F(I18nextCatalogTest, ExistingKeys) {
  const std::string source = dir_.Write("locales/en.json", "{}");
  auto none = helper_.GetExistingKeys({source}, "de");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  dir_.Write("locales/de.json", R"({"a": {"b": "x", "c_one": "y", "d": " "}, "e": 1})");
  auto keys = helper_.GetExistingKeys({source}, "de");
  ASSERT_TRUE(keys.has_value());
  // Ids join the plural form with a dot, "a.c.one", unlike the catalog's "c_one". The blank "d"
  // and the number "e" are not counted as existing, so they can still be filled.
  EXPECT_EQ(*keys, (ExistingKeys{"a.b", "a.c.one"}));
  dir_.Write("locales/de.json", "[]");
  auto broken = helper_.GetExistingKeys({source}, "de");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Text().starts_with("failed to extract strings from " +
                                                dir_.Path("locales/de.json") +
                                                ": failed to parse JSON: "));
  // The language is checked before a path is built from it, so this error appears without the
  // target being read.
  EXPECT_EQ(helper_.GetExistingKeys({source}, "d").error().Text(),
            "invalid language code for path: \"d\"");
}

// The one-pass reader and the document reader it leaves unusual files to give the same
// entries; lines are those of the keys.
TEST_F(I18nextCatalogTest, OnePassReaderAgreesWithDocumentReader) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> expected;  // key=value@line
  };
  const std::vector<Case> cases = {
      {"pretty",
       "{\n  \"a\": {\n    \"b\": \"x\",\n    \"c_one\": \"y\"\n  },\n  \"d\": \"z\"\n}\n",
       {"a.b=x@3", "a.c/one=y@4", "d=z@6"}},
      {"minified", R"({"a":{"b":"x"},"d":"\u00e9\n"})", {"a.b=x@1", "d=\u00e9\n@1"}},
      {"key above its value", "{\"a\":\n\n \"x\"}", {"a=x@1"}},
      // A repeated name: the last value, at the first one's place (as JSON.parse keeps it).
      {"repeated name",
       "{\n  \"a\": \"1\",\n  \"b\": \"2\",\n  \"a\": \"3\"\n}",
       {"a=3@4", "b=2@3"}},
      {"null", "null", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("case.json", c.text);
    auto entries = helper_.ExtractFromFile(path);
    ASSERT_TRUE(entries.has_value()) << entries.error().Text();
    std::vector<std::string> got;
    for (const StringEntry& e : *entries) {
      got.push_back(e.key + (e.plural_form.empty() ? "" : "/" + e.plural_form) + "=" + e.value +
                    "@" + std::to_string(e.line));
    }
    // Compared without sorting, so the order of the entries is checked too.
    EXPECT_EQ(got, c.expected);
  }
  // A lone surrogate is refused as the document reader refuses it.
  const std::string lone = dir_.Write("lone.json", R"({"a": "\ud800"})");
  auto refused = helper_.ExtractFromFile(lone);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Text().starts_with("failed to parse JSON")) << refused.error().Text();
}

// The hand-written scan for interpolations finds what the expression finds.
TEST_F(I18nextCatalogTest, InterpolationsAsTheExpressionFindsThem) {
  // "{{{a}}}" matches from its second brace, as "{{a}}". "{{a}x}" has no match because the first
  // "}" must be followed by another, whereas "{{ab{cd}}" matches whole. The value with "ä" is not
  // ASCII, so it takes the expression's branch instead of the scan.
  for (const char* value :
       {"{{a}}", "{{{a}}}", "{{a b}}", "{{ a}}", "{{a}", "{{a}x}", "{{_1, number}} {{b2}}{{c",
        "{{a}}{{a}}", "x{{9a}}{{z}}", "{{ab{cd}}", "{{a}} {{ä}} {{b}}", "{{}}{{x"}) {
    SCOPED_TRACE(value);
    std::vector<std::string> expected;
    re2::StringPiece input(value), whole, name;
    // The added outer group captures the whole match, which moves the name to the second group.
    // Each call advances input past its match, which ends the loop.
    while (RE2::FindAndConsume(&input, "(" + Tables().i18next_interpolation_pattern.pattern() + ")",
                               &whole, &name)) {
      const std::string text(whole);
      // The function under test lists each distinct text once in order of first sight, so the
      // expected list must do the same.
      if (std::find(expected.begin(), expected.end(), text) == expected.end()) {
        expected.push_back(text);
      }
    }
    std::vector<std::string> got;
    for (const PlaceholderInfo& p : ExtractI18nextPlaceholders(value)) got.push_back(p.pattern);
    EXPECT_EQ(got, expected);
  }
}

// The suffix match is case-sensitive and needs the underscore, so "count_Other" and a bare "other"
// have no form. For "rank_ordinal_two" only "two" is the form; "_ordinal" stays with the key.
TEST_F(I18nextCatalogTest, PluralSuffixes) {
  EXPECT_EQ(ExtractPluralForm("count_other"), "other");
  EXPECT_EQ(ExtractPluralForm("rank_ordinal_two"), "two");
  EXPECT_EQ(ExtractPluralForm("count_Other"), "");
  EXPECT_EQ(ExtractPluralForm("other"), "");
  EXPECT_EQ(RemovePluralSuffix("a.count_zero"), "a.count");
  EXPECT_EQ(RemovePluralSuffix("a.count"), "a.count");
  EXPECT_EQ(I18nextFlatKey(Entry("a.count", "x", "few")), "a.count_few");
}

}  // namespace
}  // namespace velkorin::frameworks::i18next
