/*
 * Runs the go-i18n adapter on real files in a temporary project. A test typically writes a message
 * file with dir_.Write, calls the adapter on the returned path and compares the entries, the error
 * text or the bytes of the written file. GoI18nAdapterTest supplies the folder, an adapter bound
 * to it and the warnings raised; the two line map tests call BuildGoI18nLineNumberMap directly on
 * text.
 */
#include "frameworks/goi18n/adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "frameworks/adapter_test_support.h"
#include "frameworks/goi18n/tables.h"
#include "frameworks/json/json_test_support.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::goi18n {
namespace {

// The form comes before the comment, so a plain entry with a comment must pass "" as its form.
StringEntry Entry(std::string key, std::string value, std::string form = "",
                  std::string comment = "") {
  return StringEntry{.key = std::move(key),
                     .value = std::move(value),
                     .comment = std::move(comment),
                     .plural_form = std::move(form)};
}

// Members are built in declaration order, so dir_ must stay above adapter_, whose constructor
// takes the folder's path as the project root. googletest makes a new fixture for each test, so no
// files carry over between tests.
class GoI18nAdapterTest : public ::testing::Test {
 protected:
  GoI18nAdapterTest() : adapter_(test_util::Services(), dir_.path()) {}
  test_util::TempDir dir_;
  GoI18nAdapter adapter_;
  test_util::CapturedWarnings warnings_;
};

// Member names match in any letter case ("ID", "Description", "One"). Blank texts and null
// translations give no entry, and the unknown form "x" is skipped although its value is a number.
// A plural message gives one entry per non-blank form.
TEST_F(GoI18nAdapterTest, ReadsMessagesWithPluralsLinesAndPlaceholders) {
  const std::string path = dir_.Write("locales/en.json", R"([
  {
    "description": "Greets",
    "id": "greeting",
    "translation": "Hello, {{.Name | title}}! %d new, 50%%. %v"
  },
  {
    "ID": "items",
    "Description": "Cart",
    "translation": {"One": "{{.Count}} item", "other": "{{.Count}} items", "few": "  ", "x": 1}
  },
  {"id": "blank", "translation": "   "},
  {"id": "nothing", "translation": null},
  {"id": "forms blank", "translation": {"other": ""}},
  {
    "id": "greeting2",
    "translation": "%5.2f and %s and %s"
  },
  {"id": "a\"b", "translation": "escaped id"}
])");
  auto entries = adapter_.ExtractFromFile(path);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  using P = PlaceholderInfo;
  const std::vector<StringEntry> want = {
      {.key = "greeting",
       .value = "Hello, {{.Name | title}}! %d new, 50%%. %v",
       .file = path,
       .line = 4,
       .comment = "Greets",
       .placeholders = {P{.pattern = "{{.Name | title}}", .id = "Name"}, P{.pattern = "%d"}}},
      {.key = "items",
       .value = "{{.Count}} item",
       .file = path,
       .line = 0,  // "ID" is read, but the line map only knows "id" lines
       .comment = "Cart",
       .placeholders = {P{.pattern = "{{.Count}}", .id = "Count"}},
       .plural_form = "one"},
      {.key = "items",
       .value = "{{.Count}} items",
       .file = path,
       .line = 0,
       .comment = "Cart",
       .placeholders = {P{.pattern = "{{.Count}}", .id = "Count"}},
       .plural_form = "other"},
      {.key = "greeting2",
       .value = "%5.2f and %s and %s",
       .file = path,
       .line = 16,
       .placeholders = {P{.pattern = "%5.2f"}, P{.pattern = "%s"}}},
      {.key = "a\"b", .value = "escaped id", .file = path, .line = 0},
  };
  EXPECT_EQ(test_util::Describe(*entries), test_util::Describe(want));
}

TEST_F(GoI18nAdapterTest, ReadFailures) {
  struct Case {
    const char* content;
    std::string want;  // "" for no entries and no error
  };
  // A null document holds no messages, and text after it is ignored, but an empty file is a parse
  // error. An "id" of the wrong type fails the whole document, while a missing or unusable
  // translation is reported with the id of its entry.
  const Case cases[] = {
      {"", "failed to parse JSON: "},
      {"null", ""},
      {"null trailing text is not read", ""},
      {R"("x")", "failed to parse JSON: the top-level value is not an array"},
      // go-i18n v2's layout is said to be one, with the layout that is read.
      {R"({"hello": "Hello", "cats": {"one": "a cat", "other": "cats"}})",
       "the top-level value is an object, the layout of go-i18n v2 message files (messages by id), "
       "which is not read: message files are read when they hold an array of messages, "
       "[{\"id\": \"hello\", \"translation\": \"Hello\"}]"},
      {R"([{"id": 5, "translation": "x"}])", "failed to parse JSON: member \"id\""},
      {R"([{"id": "x"}])",
       "failed to parse entry \"x\": translation is neither a string nor a valid plural object"},
      {R"([{"id": "x", "translation": 3}])", "failed to parse entry \"x\": translation is neither"},
      {R"([{"id": "x", "translation": {"one": 1}}])", "failed to parse entry \"x\": translation"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Write("en.json", c.content);
    auto entries = adapter_.ExtractFromFile(path);
    // starts_with("") holds for any text, so an empty want could not be checked below; it stands
    // for success instead.
    if (c.want.empty()) {
      ASSERT_TRUE(entries.has_value()) << c.content << ": " << entries.error().Text();
      EXPECT_TRUE(entries->empty()) << c.content;
      continue;
    }
    ASSERT_FALSE(entries.has_value()) << c.content;
    EXPECT_TRUE(entries.error().Text().starts_with(c.want)) << entries.error().Text();
    // Comparing with the error just obtained ties both methods to the same cause, with only the
    // path prefix added.
    auto all = adapter_.ExtractStrings({path});
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().Text(),
              "failed to extract strings from " + path + ": " + entries.error().Text());
  }
  // go-i18n also loads TOML and YAML message files; they are refused as such, not as bad JSON.
  const struct {
    const char* name;
    const char* content;
    const char* kind;
  } other_formats[] = {
      {"active.en.toml", "[greeting]\nother = \"Hello\"\n", "TOML"},
      {"en.TOML", "greeting = \"Hello\"\n", "TOML"},
      {"en.yaml", "greeting: Hello\n", "YAML"},
      {"en.yml", "[]", "YAML"},
  };
  // The extension alone decides: en.yml holds [], which would be a valid empty JSON message file,
  // yet it is refused.
  for (const auto& c : other_formats) {
    const std::string path = dir_.Write(c.name, c.content);
    auto all = adapter_.ExtractStrings({path});
    ASSERT_FALSE(all.has_value()) << c.name;
    EXPECT_EQ(all.error().Text(), "failed to extract strings from " + path +
                                      ": only JSON message files are read, and this is a " +
                                      c.kind + " file");
  }
  EXPECT_EQ(NonJSONMessageFileKind("locales.toml/en.json"), std::nullopt);
  EXPECT_EQ(NonJSONMessageFileKind("en"), std::nullopt);

  auto missing = adapter_.ExtractStrings({dir_.Path("none.json")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "failed to extract strings from " + dir_.Path("none.json") +
                                        ": open " + dir_.Path("none.json") +
                                        ": no such file or directory");
}

TEST_F(GoI18nAdapterTest, LineOfAnIdIsTheLastLineNamingIt) {
  auto lines = BuildGoI18nLineNumberMap("[\n\n  \"id\": \"a\"\n" + std::string(36, '\n') +
                                        "  \"id\" :  \"a\"\n  \"id\": \"b\\u0026c\"\n");
  EXPECT_EQ(lines.at("a"), 40);
  EXPECT_EQ(lines.at("b\\u0026c"), 41);  // escapes kept as written
}

TEST_F(GoI18nAdapterTest, LineMapReadsEachLineAsTheIdLinePatternDoes) {
  // Lines matched by hand (ASCII) and by the expression (other bytes), against the expression.
  std::vector<std::string> lines = {R"(  "id": "a",)",
                                    "\"id\" \t\f\r: \r \"c\"",
                                    "\"id\"\v: \"vertical tab\"",
                                    R"("id": "")",
                                    R"("id": "" "id": "d")",
                                    R"("ID": "upper")",
                                    R"("id": "open)",
                                    R"(x"id""id":"e")",
                                    R"("id": "f\"g")",
                                    R"("id" "h")",
                                    R"("id": 5, "id": "i")",
                                    "\"id\": \"caf\xc3\xa9\"",
                                    "\"id\": \"\xff\" \"id\": \"j\"",
                                    std::string("\"id\":\"\0k\"", 9)};
  std::mt19937 rng(5);
  const char* const kPieces[] = {"\"id\"", "\"", ":", " ",  "\t",      "\f",
                                 "\v",     "\r", "a", "\\", "\xc3\xa9"};
  for (int n = 0; n < 500; ++n) {
    std::string line;
    for (int k = static_cast<int>(rng() % 10); k > 0; --k)
      line += kPieces[rng() % std::size(kPieces)];
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    GoI18nLineMap want;
    re2::StringPiece id;
    if (RE2::PartialMatch(line, Tables().go_i18n_id_line_pattern, &id)) {
      want[std::string(id.data(), id.size())] = 2;
    }
    EXPECT_EQ(BuildGoI18nLineNumberMap("[\n" + line + "\n]"), want) << line;
  }
}

// German has no "few", so "drei" is dropped with a warning. Of the two "other" entries of "c" the
// later one wins, so "alle" replaces "viele".
TEST_F(GoI18nAdapterTest, WritesWholeFileSortedAndEscaped) {
  const std::string source = dir_.Write("locales/en.json", "[]");
  ASSERT_TRUE(adapter_
                  .WriteStrings(source, "de",
                                {Entry("b", "Tom & Jerry <3>", "", "note"), Entry("a", "A"),
                                 Entry("c", "eins", "one"), Entry("c", "drei", "few"),
                                 Entry("c", "viele", "other"), Entry("c", "alle", "other")})
                  .has_value());
  const std::string target = dir_.Path("locales/de.json");
  EXPECT_EQ(test_util::ReadAll(target), R"([
  {
    "id": "a",
    "translation": "A"
  },
  {
    "description": "note",
    "id": "b",
    "translation": "Tom \u0026 Jerry \u003c3\u003e"
  },
  {
    "id": "c",
    "translation": {
      "one": "eins",
      "other": "alle"
    }
  }
])");
  EXPECT_EQ(warnings_.lines, std::vector<std::string>{DroppedPluralFormWarning("de", "few")});
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to 0 and put straight back. A mask of
  // 077 would make the expected mode 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(test_util::PythonJSONCheck(target), "");
}

TEST_F(GoI18nAdapterTest, EveryEntryFilteredOutWritesNoFile) {
  const std::string source = dir_.Write("locales/en.json", "[]");
  ASSERT_TRUE(adapter_.WriteStrings(source, "en-GB", {Entry("n", "few", "few")}).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("locales/en-GB.json")));
  ASSERT_TRUE(adapter_.WriteStrings(source, "de", {Entry("n", "x", "few")}).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("locales/de.json")));
  EXPECT_EQ(warnings_.lines, (std::vector<std::string>{DroppedPluralFormWarning("en-GB", "few"),
                                                       DroppedPluralFormWarning("de", "few")}));
}

TEST_F(GoI18nAdapterTest, PathsKeysAndLanguageChecks) {
  EXPECT_EQ(GoI18nTargetPath("locales/en.json", "pt-BR"), "locales/pt-BR.json");
  EXPECT_EQ(GoI18nTargetPath("messages.active.toml", "de"), "de.json");
  EXPECT_EQ(adapter_.GetDefaultPaths(),
            (std::vector<std::string>{"locales/en.json", "translations/en.json"}));

  const std::string source = dir_.Write("locales/en.json", "[]");
  // Without entries the language is not refused, so "../x" gives an empty list here but an error
  // with one entry below.
  auto none = adapter_.GetWritePaths(source, "../x", {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto paths = adapter_.GetWritePaths(source, "fr", {Entry("a", "b")});
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, std::vector<std::string>{dir_.Path("locales/fr.json")});
  for (auto st : {adapter_.GetWritePaths(source, "../x", {Entry("a", "b")}).error(),
                  adapter_.WriteStrings(source, "../x", {Entry("a", "b")}).error(),
                  adapter_.GetExistingKeys({source}, "../x").error()}) {
    EXPECT_EQ(st.Text(), "invalid language code for path: \"../x\"");
  }

  auto empty = adapter_.GetExistingKeys({source}, "de");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  dir_.Write("locales/de.json", R"([{"id": "a", "translation": "A"},
    {"id": "p", "translation": {"one": "x", "other": " "}}, {"id": "e", "translation": ""}])");
  auto keys = adapter_.GetExistingKeys({source}, "de");
  ASSERT_TRUE(keys.has_value());
  // A plural key is the id and the form joined by a dot, so "p" gives "p.one". The blank "other"
  // and the empty text of "e" give no key.
  EXPECT_EQ(*keys, (ExistingKeys{"a", "p.one"}));
  // Unlike a missing target, one that exists but cannot be read as messages is an error, and the
  // text names the target's path.
  dir_.Write("locales/de.json", "{}");
  auto broken = adapter_.GetExistingKeys({source}, "de");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Text().starts_with("failed to extract strings from " +
                                                dir_.Path("locales/de.json") +
                                                ": the top-level value is an object"));
}

TEST_F(GoI18nAdapterTest, RefusesTargetsOutsideTheProjectOrEqualToTheSource) {
  test_util::TempDir elsewhere;
  const std::string source = dir_.Write("locales/en.json", "[]");
  // The link's own path lies inside the project but leads to another folder, so the check must
  // follow links. Nothing exists at the far end, so a file appearing there would show that the
  // write went through.
  ASSERT_EQ(::symlink(elsewhere.Path("de.json").c_str(), dir_.Path("locales/de.json").c_str()), 0);
  auto outside = adapter_.WriteStrings(source, "de", {Entry("a", "b")});
  ASSERT_FALSE(outside.has_value());
  EXPECT_TRUE(outside.error().Text().starts_with("refusing to write")) << outside.error().Text();
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Path("de.json")));
  // Language "en" maps back to en.json, the source itself, so the update must stop before changing
  // it.
  auto same = adapter_.UpdateStrings(source, "en", {Entry("a", "b")});
  ASSERT_FALSE(same.has_value());
  EXPECT_EQ(same.error().Text(),
            "refusing to write " + source + ": it is the source file " + source);
  EXPECT_EQ(test_util::ReadAll(source), "[]");
}

}  // namespace
}  // namespace velkorin::frameworks::goi18n
