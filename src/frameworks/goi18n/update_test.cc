/*
 * Checks how UpdateStrings changes a go-i18n target file and what it reports back, working on real
 * files in a temporary directory. A test writes a source and usually a target, runs the update
 * directly or through a translation pass, then compares the resulting text or decoded values and
 * the counts. Two paths are covered: edits of single lines that leave the rest of the text alone,
 * and a rewrite of the whole file for layouts where such edits do not work. Written files also go
 * through a separate Python JSON check in many tests, so an expected text that is not valid JSON
 * is noticed too.
 */
#include "frameworks/goi18n/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/json/json_test_support.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::goi18n {
namespace {

// An empty form, the default, makes a singular entry; a CLDR category name makes one form of a
// plural message. Entry("n", "kilka", "few") is therefore the few form of message n, with the
// unique id n.few.
StringEntry Entry(std::string key, std::string value, std::string form = "") {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

// Gives each test its own temporary directory with an adapter rooted there. The source starts as
// an empty array, which is enough where a test needs it just to locate the target; tests about
// delimiters or translation passes replace it.
class GoI18nUpdateTest : public ::testing::Test {
 protected:
  GoI18nUpdateTest() : adapter_(test_util::Services(), dir_.path()) {
    source_ = dir_.Write("locales/en.json", "[]");
  }

  // Mirrors the place of the source: beside locales/en.json, language pl gives locales/pl.json.
  // This is also the path the update results are expected to name.
  std::string Target(std::string_view language = "de") {
    return dir_.Path("locales/" + std::string(language) + ".json");
  }

  // The values the reader gets back from the target, by unique id.
  std::map<std::string, std::string> ReadBack(std::string_view language = "de") {
    auto entries = adapter_.ExtractFromFile(Target(language));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a map. Execution goes on after a failure, hence the early
    // return before entries is dereferenced.
    EXPECT_TRUE(entries.has_value()) << entries.error().Text();
    std::map<std::string, std::string> values;
    if (!entries) return values;
    for (const StringEntry& e : *entries) values[UniqueID(e)] = e.value;
    return values;
  }

  // Members are constructed in declaration order, so dir_ has to come before adapter_, whose
  // initialiser already calls dir_.path(). In the other order the adapter would be given the path
  // of an object not yet built.
  test_util::TempDir dir_;
  GoI18nAdapter adapter_;
  std::string source_;
  test_util::CapturedWarnings quiet_;
};

// An array and not a pointer, because a case below uses sizeof to cut the text. The last
// characters before the terminating NUL are a line feed, the bracket and a line feed; another
// ending would break that arithmetic.
constexpr char kTwoMessages[] = R"([
  {
    "id": "a",
    "translation": "A"
  },
  {
    "id": "c",
    "translation": "C"
  }
]
)";

// Covers targets laid out with one member per line. The expected text is the original with values
// swapped and lines inserted, so a change to an untouched byte fails the comparison. Entries are
// often given out of order: the place of a value follows from the file and from CLDR order, not
// from the order of the arguments.
TEST_F(GoI18nUpdateTest, EditsOnlyTheValuesAndInsertedLines) {
  struct Case {
    const char* name;
    const char* language;
    std::string original;
    std::vector<StringEntry> entries;
    std::string want;
    // Counts values that replace one the file already held; added counts those that had no place
    // yet. Turning the string translation "x" into an object with one and other gives 0 and 2, as
    // neither form existed before.
    int64_t updated;
    int64_t added;
  };
  const Case cases[] = {
      {"values in place, new message before the bracket",
       "de",
       kTwoMessages,
       {Entry("c", "C2 & <b>"), Entry("b", "B"), Entry("a", "A2")},
       R"([
  {
    "id": "a",
    "translation": "A2"
  },
  {
    "id": "c",
    "translation": "C2 \u0026 \u003cb\u003e"
  },
  {
    "id": "b",
    "translation": "B"
  }
]
)",
       2,
       1},
      {"missing form inserted before the next form in CLDR order",
       "pl",
       "[\n  {\n    \"id\": \"n\",\n    \"translation\": {\n      \"one\": \"1\",\n"
       "      \"other\": \"x\"\n    }\n  }\n]",
       {Entry("n", "jeden", "one"), Entry("n", "kilka", "few"), Entry("n", "inne", "other")},
       "[\n  {\n    \"id\": \"n\",\n    \"translation\": {\n      \"one\": \"jeden\",\n"
       "      \"few\": \"kilka\",\n      \"other\": \"inne\"\n    }\n  }\n]",
       2,
       1},
      {"missing forms after the last form the object holds go before its closing line",
       "pl",
       "[\n  {\n    \"id\": \"n\",\n    \"translation\": {\n      \"one\": \"1\"\n    }\n  }\n]",
       {Entry("n", "inne", "other"), Entry("n", "kilka", "few")},
       "[\n  {\n    \"id\": \"n\",\n    \"translation\": {\n      \"one\": \"1\",\n"
       "      \"few\": \"kilka\",\n      \"other\": \"inne\"\n    }\n  }\n]",
       0,
       2},
      {"string translation becomes a plural object, keeping its comma",
       "fr",
       "[\n  {\n    \"id\": \"s\",\n    \"translation\": \"x\",\n    \"description\": \"d\"\n"
       "  }\n]\n\n",
       {Entry("s", "t", "other"), Entry("s", "o", "one")},
       "[\n  {\n    \"id\": \"s\",\n    \"translation\": {\n      \"one\": \"o\",\n"
       "      \"other\": \"t\"\n    },\n    \"description\": \"d\"\n  }\n]\n\n",
       0,
       2},
      {"singular value goes into other (replaced)",
       "de",
       "[\n  {\n    \"id\": \"p\",\n    \"translation\": {\n      \"one\": \"1\",\n"
       "      \"other\": \"2\"\n    }\n  }\n]",
       {Entry("p", "S")},
       "[\n  {\n    \"id\": \"p\",\n    \"translation\": {\n      \"one\": \"1\",\n"
       "      \"other\": \"S\"\n    }\n  }\n]",
       1,
       0},
      {"singular value goes into other (inserted)",
       "de",
       "[\n  {\n    \"id\": \"p\",\n    \"translation\": {\n      \"one\": \"1\"\n    }\n  }\n]",
       {Entry("p", "S")},
       "[\n  {\n    \"id\": \"p\",\n    \"translation\": {\n      \"one\": \"1\",\n"
       "      \"other\": \"S\"\n    }\n  }\n]",
       0,
       1},
      {"only the later of two messages with one id",
       "de",
       "[\n  {\n    \"id\": \"d\",\n    \"translation\": \"first\"\n  },\n  {\n    \"id\": \"d\",\n"
       "    \"translation\": \"second\"\n  }\n]",
       {Entry("d", "new")},
       "[\n  {\n    \"id\": \"d\",\n    \"translation\": \"first\"\n  },\n  {\n    \"id\": \"d\",\n"
       "    \"translation\": \"new\"\n  }\n]",
       1,
       0},
      {"an id written with escapes is recognised",
       "de",
       "[\n  {\n    \"id\": \"Tom \\u0026 \\\"J\\\"\",\n    \"translation\": \"x\"\n  }\n]",
       {Entry("Tom & \"J\"", "y")},
       "[\n  {\n    \"id\": \"Tom \\u0026 \\\"J\\\"\",\n    \"translation\": \"y\"\n  }\n]",
       1,
       0},
      {"tabs and CRLF: new lines take the file's indents and line ends",
       "de",
       "[\r\n\t{\r\n\t\t\"id\": \"a\",\r\n\t\t\"translation\": {\r\n\t\t\t\"other\": \"x\"\r\n"
       "\t\t}\r\n\t}\r\n]\r\n",
       {Entry("a", "eins", "one"), Entry("a", "y", "other"), Entry("z", "Z", "one"),
        Entry("z", "Zs", "other")},
       "[\r\n\t{\r\n\t\t\"id\": \"a\",\r\n\t\t\"translation\": {\r\n\t\t\t\"one\": \"eins\",\r\n"
       "\t\t\t\"other\": \"y\"\r\n\t\t}\r\n\t},\r\n\t{\r\n\t\t\"id\": \"z\",\r\n"
       "\t\t\"translation\": {\r\n\t\t\t\"one\": \"Z\",\r\n\t\t\t\"other\": \"Zs\"\r\n\t\t}\r\n"
       "\t}\r\n]\r\n",
       1,
       3},
      {"control characters in a new id are written as JSON escapes",
       "de",
       kTwoMessages,
       {Entry("x\x1f\xf0\x9f\x98\x80\t", "v")},
       std::string(kTwoMessages, sizeof(kTwoMessages) - 4) +
           ",\n  {\n    \"id\": \"x\\u001f\xf0\x9f\x98\x80\\t\",\n    \"translation\": \"v\"\n"
           "  }\n]\n",
       0,
       1},
  };
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    const std::string target = Target(c.language);
    // Written anew for each case, since several share de or pl and would otherwise start from the
    // previous result.
    dir_.Write("locales/" + std::string(c.language) + ".json", c.original);
    ::chmod(target.c_str(), 0640);
    // chmod has set the mode exactly, whatever the umask, so the check after the update can tell
    // whether 0640 survived. A replacement file created with default permissions would commonly
    // end up as 0644.
    auto result = adapter_.UpdateStrings(source_, c.language, c.entries);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().Text();
    EXPECT_EQ(test_util::ReadAll(target), c.want) << c.name;
    EXPECT_EQ(*result, (UpdateResult{c.updated, c.added, {target}})) << c.name;
    // The next case with the same language overwrites the target, so a copy is kept for the Python
    // check. The size is read before the push, which names the copies 0.json, 1.json and so on.
    outputs.push_back(
        dir_.Write("out/" + std::to_string(outputs.size()) + ".json", test_util::ReadAll(target)));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; without it a regular file would
    // not compare equal to 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs), "");
}

// With no target to edit, the file is built from the entries: messages are sorted by id, so a
// precedes b although b was given first, and no line feed follows the bracket. German has the
// cardinal categories one and other, so the few form is dropped and two values are left to count.
TEST_F(GoI18nUpdateTest, MissingTargetIsWrittenWhole) {
  auto result = adapter_.UpdateStrings(
      source_, "de", {Entry("b", "B"), Entry("a", "eins", "one"), Entry("a", "x", "few")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{0, 2, {Target()}}));
  EXPECT_EQ(test_util::ReadAll(Target()), R"([
  {
    "id": "a",
    "translation": {
      "one": "eins"
    }
  },
  {
    "id": "b",
    "translation": "B"
  }
])");

  EXPECT_EQ(test_util::PythonJSONCheck(Target()), "");

  // Nothing left after the plural filter: no file (the text null could never be added to).
  auto none = adapter_.UpdateStrings(source_, "ja", {Entry("a", "x", "one")});
  // Japanese has the single cardinal category other, so the one form is filtered out and no entry
  // remains. That is a success with zero counts and no path, not an error.
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, UpdateResult{});
  EXPECT_FALSE(std::filesystem::exists(Target("ja")));
}

// Layouts the line edits cannot handle are rewritten whole from the decoded messages; the
// result is valid JSON holding every old and new value.
TEST_F(GoI18nUpdateTest, LayoutsTheLineEditsCannotHandleAreRewrittenWhole) {
  struct Case {
    const char* name;
    std::string original;
    std::map<std::string, std::string> before;  // the values the file holds
  };
  // The cases defeat line edits in different ways: several members on one line, no message to copy
  // a layout from, a bracket or member sharing a brace's line, a key in another letter case, or a
  // translation that is null. A file that is empty or holds null counts as having no messages.
  const Case cases[] = {
      {"one-line message", R"([{"id": "a", "translation": "A"}])", {{"a", "A"}}},
      {"empty array", "[]\n", {}},
      {"null, as older versions wrote", "null", {}},
      {"empty file", "", {}},
      {"bracket on the last message's line",
       "[\n  {\n    \"id\": \"a\",\n"
       "    \"translation\": \"A\"\n  }]",
       {{"a", "A"}}},
      {"member on a brace line",
       "[\n  {\"id\": \"a\",\n    \"translation\": \"A\"\n  },\n"
       "  {\n    \"id\": \"c\",\n    \"translation\": {\"one\": \"1\"}\n"
       "  }\n]\n",
       {{"a", "A"}, {"c.one", "1"}}},
      {"id in upper case",
       "[\n  {\n    \"ID\": \"a\",\n    \"translation\": \"A\"\n  }\n]\n",
       {{"a", "A"}}},
      {"translation null", "[\n  {\n    \"id\": \"a\",\n    \"translation\": null\n  }\n]\n", {}},
  };
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    dir_.Write("locales/de.json", c.original);
    auto result =
        adapter_.UpdateStrings(source_, "de",
                               {Entry("a", "A2"), Entry("b", "B"), Entry("c", "eins", "one"),
                                Entry("c", "andere", "other")});
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().Text();
    outputs.push_back(dir_.Write("out/" + std::to_string(outputs.size()) + ".json",
                                 test_util::ReadAll(Target())));
    // The expected map is the old values overlaid with the new ones. Where the file holds c.one
    // with the value 1, that entry becomes eins and c.other appears beside it.
    std::map<std::string, std::string> want = c.before;
    want["a"] = "A2";
    want["b"] = "B";
    want["c.one"] = "eins";
    want["c.other"] = "andere";
    EXPECT_EQ(ReadBack(), want) << c.name << "\n" << test_util::ReadAll(Target());
    // Four entries are sent and German uses all their forms, so the counts must add up to 4. The
    // split depends on the file: an empty array has nothing to update, while a file that holds a
    // has one value to replace.
    EXPECT_EQ(result->updated + result->added, 4) << c.name;
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs), "");

  // The rewrite keeps the file's line ends, final line feed and indent unit.
  dir_.Write("locales/de.json",
             "[\r\n\t{\r\n\t\t\"id\": \"a\",\r\n\t\t\"translation\": \"A\"\r\n"
             "\t}]\r\n");
  // The bracket behind the closing brace forces the rewrite here, and the result gives it a line
  // of its own. Just b is sent; message a has to be carried over from the old file.
  ASSERT_TRUE(adapter_.UpdateStrings(source_, "de", {Entry("b", "B&")}).has_value());
  EXPECT_EQ(test_util::ReadAll(Target()),
            "[\r\n\t{\r\n\t\t\"id\": \"a\",\r\n\t\t\"translation\": \"A\"\r\n\t},\r\n\t{\r\n"
            "\t\t\"id\": \"b\",\r\n\t\t\"translation\": \"B\\u0026\"\r\n\t}\r\n]\r\n");
}

// The old file has to be read and accepted before anything is written. Comparing the bytes after
// the failure shows that no partial result is left behind.
TEST_F(GoI18nUpdateTest, FailuresLeaveTheTargetUntouched) {
  struct Case {
    const char* name;
    std::string original;
    std::string want;
  };
  const Case cases[] = {
      {"not valid JSON", "[\n  {\n    \"id\": \"a\",\n    \"translation\": \"A\",\n  }\n]\n",
       "failed to parse JSON in " + Target() + ": invalid JSON at line 5, column 3: "},
      {"a member named twice",
       "[\n  {\n    \"id\": \"a\",\n    \"translation\": \"A\",\n    \"translation\": \"B\"\n"
       "  }\n]\n",
       "failed to parse JSON in " + Target() + ": duplicate key \"translation\" in JSON object"},
      {"not an array", "\"text\"\n",
       "failed to parse JSON in " + Target() + ": the top-level value is not an array of messages"},
      {"the go-i18n v2 layout", "{\n  \"a\": \"A\"\n}\n",
       "cannot update " + Target() +
           ": the top-level value is an object, the layout of go-i18n v2 message files"},
      {"message without translation", "[\n  {\n    \"id\": \"a\"\n  }\n]\n",
       "missing translation field for a"},
  };
  for (const Case& c : cases) {
    dir_.Write("locales/de.json", c.original);
    auto result = adapter_.UpdateStrings(source_, "de", {Entry("a", "x"), Entry("b", "y")});
    ASSERT_FALSE(result.has_value()) << c.name;
    // A prefix is compared because the syntax error goes on with the parser's own wording after
    // the position.
    EXPECT_TRUE(result.error().Text().starts_with(c.want)) << result.error().Text();
    EXPECT_EQ(test_util::ReadAll(Target()), c.original) << c.name;
  }
  auto invalid = adapter_.UpdateStrings(source_, "de_DE", {Entry("a", "x")});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().Text(), "invalid language code for path: \"de_DE\"");
  // Empty input is settled before the language is looked at: the code that has just failed now
  // gives a success with nothing done.
  auto nothing = adapter_.UpdateStrings(source_, "de_DE", {});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, UpdateResult{});
}

// go-i18n reads a text with its message's delimiters: a new target message carries the
// source's, or <<.Name>> would be printed as it stands.
TEST_F(GoI18nUpdateTest, NewMessagesCarryTheSourceDelimiters) {
  source_ = dir_.Write("locales/en.json", R"([
  {
    "id": "greeting",
    "leftDelim": "<<",
    "rightDelim": ">>",
    "translation": "Hello <<.Name>>"
  },
  {
    "id": "items",
    "leftDelim": "[[",
    "rightDelim": "]]",
    "translation": {
      "one": "[[.Count]] item",
      "other": "[[.Count]] items"
    }
  },
  {
    "id": "plain",
    "translation": "Plain {{.X}}"
  }
])");
  const std::string kept =
      "[\n  {\n    \"id\": \"plain\",\n    \"translation\": \"Schlicht\"\n  }\n]\n";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing target" : "missing target");
    // A missing file makes remove return false and not throw, so this also works on the first
    // turn, when there is no target yet.
    std::filesystem::remove(Target());
    if (existing) dir_.Write("locales/de.json", kept);
    std::string error;
    // The source holds four values: greeting, items.one, items.other and plain. The existing
    // target already has plain, so three are left to send; a missing target needs all four. The
    // second pass must send none, which shows that the written values are recognised as present.
    EXPECT_EQ(test_util::TranslatePass(adapter_, source_, "de", &error), existing ? 3 : 4) << error;
    EXPECT_EQ(test_util::TranslatePass(adapter_, source_, "de", &error), 0) << error;
    EXPECT_EQ(test_util::PythonJSONCheck(Target()), "");
    const std::string text = test_util::ReadAll(Target());
    EXPECT_NE(text.find(R"("leftDelim": "\u003c\u003c")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("rightDelim": "\u003e\u003e")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("leftDelim": "[[")"), std::string::npos) << text;
    if (existing) {
      // The text is cut just after the closing brace of plain: the position found plus 4, the
      // length of a line feed, two spaces and the brace. Beyond that point the file differs, as a
      // comma now follows the brace.
      EXPECT_TRUE(text.starts_with(kept.substr(0, kept.find("\n  }") + 4))) << text;
    }
    auto values = ReadBack();
    EXPECT_EQ(values["greeting"], "[L] Hello <<.Name>>");
    EXPECT_EQ(values["items.one"], "[L] [[.Count]] item");
  }
}

// A form written into a message the target holds gets the source message's delimiters when its
// text uses them (go-i18n would otherwise print "[[.Count]]" as it stands) and the target message
// names no delimiters of its own; forms inserted into a plural object take their CLDR places among
// the forms it holds. The line edits and the whole rewrite (a minified target) give the same
// messages; each result is strict JSON and a second pass sends nothing.
TEST_F(GoI18nUpdateTest, FormsWrittenIntoExistingMessagesGetDelimitersAndCLDROrder) {
  // The English source carries few and many as well, so that the Russian target lacks forms that
  // belong between the one and other it holds.
  source_ = dir_.Write("locales/en.json", R"([
  {
    "id": "items",
    "leftDelim": "[[",
    "rightDelim": "]]",
    "translation": {
      "one": "[[.Count]] item",
      "few": "[[.Count]] items",
      "many": "[[.Count]] items",
      "other": "[[.Count]] items"
    }
  },
  {
    "id": "plain",
    "leftDelim": "[[",
    "rightDelim": "]]",
    "translation": "No fields"
  },
  {
    "id": "own",
    "leftDelim": "[[",
    "rightDelim": "]]",
    "translation": "[[.Name]]"
  }
])");
  struct Case {
    const char* name;
    std::string target;
    std::string want;  // empty: only the decoded messages are compared
  };
  // Both targets hold the same messages, but the expected member order differs. Line edits put the
  // delimiters right after the id, before the translation; the rewrite appends them behind the
  // members already there. In the rewrite few and many go before other, the held form that follows
  // them in CLDR order, and one stays last, where the file had it.
  const Case cases[] = {
      {"line edits",
       "[\n  {\n    \"id\": \"items\",\n    \"translation\": {\n      \"one\": \"1\",\n"
       "      \"other\": \"n\"\n    }\n  },\n  {\n    \"id\": \"plain\",\n"
       "    \"translation\": \"\"\n  },\n  {\n    \"id\": \"own\",\n    \"leftDelim\": \"{%\",\n"
       "    \"rightDelim\": \"%}\",\n    \"translation\": \"\"\n  }\n]\n",
       "[\n  {\n    \"id\": \"items\",\n    \"leftDelim\": \"[[\",\n    \"rightDelim\": \"]]\",\n"
       "    \"translation\": {\n      \"one\": \"1\",\n      \"few\": \"[L] [[.Count]] items\",\n"
       "      \"many\": \"[L] [[.Count]] items\",\n      \"other\": \"n\"\n    }\n  },\n"
       "  {\n    \"id\": \"plain\",\n    \"translation\": \"[L] No fields\"\n  },\n  {\n"
       "    \"id\": \"own\",\n    \"leftDelim\": \"{%\",\n    \"rightDelim\": \"%}\",\n"
       "    \"translation\": \"[L] [[.Name]]\"\n  }\n]\n"},
      {"whole rewrite",
       R"([{"translation":{"other":"n","one":"1"},"id":"items"},{"id":"plain","translation":""},)"
       R"({"id":"own","leftDelim":"{%","rightDelim":"%}","translation":""}])",
       "[\n  {\n    \"translation\": {\n      \"few\": \"[L] [[.Count]] items\",\n"
       "      \"many\": \"[L] [[.Count]] items\",\n      \"other\": \"n\",\n"
       "      \"one\": \"1\"\n    },\n    \"id\": \"items\",\n    \"leftDelim\": \"[[\",\n"
       "    \"rightDelim\": \"]]\"\n  },\n  {\n    \"id\": \"plain\",\n"
       "    \"translation\": \"[L] No fields\"\n  },\n  {\n    \"id\": \"own\",\n"
       "    \"leftDelim\": \"{%\",\n    \"rightDelim\": \"%}\",\n"
       "    \"translation\": \"[L] [[.Name]]\"\n  }\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("locales/ru.json", c.target);
    std::string error;
    // The four values are items.few, items.many, plain and own. An empty translation counts as
    // missing, whereas items.one and items.other are held and keep their values 1 and n.
    EXPECT_EQ(test_util::TranslatePass(adapter_, source_, "ru", &error), 4) << error;
    EXPECT_EQ(test_util::ReadAll(Target("ru")), c.want);
    EXPECT_EQ(test_util::PythonJSONCheck(Target("ru")), "");
    EXPECT_EQ(test_util::TranslatePass(adapter_, source_, "ru", &error), 0) << error;
  }
}

// A new plural message in a file without one follows the file's own indentation.
TEST_F(GoI18nUpdateTest, NewPluralMessageFollowsTheFilesIndentation) {
  dir_.Write("locales/de.json", "[\n\t{\n\t\t\"id\": \"a\",\n\t\t\"translation\": \"A\"\n\t}\n]\n");
  // The other form is passed first, but one is written first. The file has no plural object to
  // copy an indent from, so the depth is derived: one tab for the message and two for its members
  // give three for the forms.
  auto result = adapter_.UpdateStrings(source_, "de",
                                       {Entry("n", "viele", "other"), Entry("n", "eins", "one")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(test_util::ReadAll(Target()),
            "[\n\t{\n\t\t\"id\": \"a\",\n\t\t\"translation\": \"A\"\n\t},\n\t{\n\t\t\"id\": "
            "\"n\",\n\t\t\"translation\": {\n\t\t\t\"one\": \"eins\",\n\t\t\t\"other\": "
            "\"viele\"\n\t\t}\n\t}\n]\n");
}

// A minified target is rewritten whole; members velkorin does not own keep their text as
// written (numbers beyond double precision, exponents, escapes), and a second pass sends nothing.
TEST_F(GoI18nUpdateTest, WholeRewriteKeepsTheTextOfUntouchedMembers) {
  source_ = dir_.Write("locales/en.json",
                       "[\n  {\n    \"id\": \"a\",\n    \"translation\": \"A\"\n  },\n  {\n"
                       "    \"id\": \"b\",\n    \"translation\": \"B <x>\"\n  }\n]\n");
  // Decoding and encoding these values again could change their text: the hash has 23 digits, more
  // than a double can hold exactly, 1E2 could come back as 100, and A\/1 as A/1.
  const std::string original =
      R"([{"id":"a","translation":"A\/1","hash":12345678901234567890123,"w":1E2},)"
      R"({"id":"z","translation":"Z","meta":{"n":-0.0e-0,"s":"\u00e9<"}}])";
  dir_.Write("locales/de.json", original);
  std::string error;
  // The target lacks b alone, so one value is sent.
  EXPECT_EQ(test_util::TranslatePass(adapter_, source_, "de", &error), 1) << error;
  EXPECT_EQ(test_util::TranslatePass(adapter_, source_, "de", &error), 0) << error;
  const std::string text = test_util::ReadAll(Target());
  // The space after each colon belongs to the new layout, the value behind it to the old file:
  // "w":1E2 becomes "w": 1E2.
  for (const char* kept : {R"("translation": "A\/1")", R"("hash": 12345678901234567890123)",
                           R"("w": 1E2)", R"("n": -0.0e-0)", R"("s": "\u00e9<")"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
  }
  // Newly written text has its angle brackets escaped, while the kept member s still shows a bare
  // <. The escaping applies to values the update writes, not to text it carries over.
  EXPECT_NE(text.find(R"("translation": "[L] B \u003cx\u003e")"), std::string::npos) << text;
  EXPECT_EQ(test_util::PythonJSONCheck(Target()), "");
}

TEST_F(GoI18nUpdateTest, BlocksOfTheWritersLayout) {
  const std::vector<std::string> lines = SplitLines(
      "[\n  {\n    \"description\": \"d\",\n    \"id\": \"a\",\n    \"translation\": {\n"
      "      \"one\": \"1 {x}\",\n      \"other\": \"2\"\n    }\n  },\n  {\n    \"id\": \"b\",\n"
      "    \"translation\": \"B\"\n  }\n]");
  const auto blocks = ParseGoI18nBlocks(lines);
  ASSERT_EQ(blocks.size(), 2u);
  const GoI18nBlock& a = blocks.at("a");
  EXPECT_EQ(a.start, 1);
  EXPECT_EQ(a.end, 8);
  EXPECT_EQ(a.entry_indent, "  ");
  EXPECT_EQ(a.field_indent, "    ");
  EXPECT_EQ(a.translation_line, -1);
  EXPECT_EQ(a.translation_object_start, 4);
  EXPECT_EQ(a.translation_object_end, 7);
  EXPECT_EQ(a.plural_indent, "      ");
  EXPECT_EQ(a.plural_lines.at("one"), (JSONValueLocation{5, 14, 19}));
  const GoI18nBlock& b = blocks.at("b");
  EXPECT_EQ(b.translation_line, 11);
  EXPECT_FALSE(b.translation_line_has_comma);
  EXPECT_EQ(FindJSONArrayEnd(lines), 13);
  // The unit is what the second indent has beyond the first: four spaces less two gives two. In
  // the last check the second indent is the shorter one, so there is no such remainder, and two
  // spaces are expected.
  EXPECT_EQ(InferIndentUnit("  ", "    "), "  ");
  EXPECT_EQ(InferIndentUnit("\t", "\t\t"), "\t");
  EXPECT_EQ(InferIndentUnit("    ", "  "), "  ");
}

TEST_F(GoI18nUpdateTest, FixtureTargetRoundTrip) {
  const std::string fixture = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/go-i18n";
  // The update writes to its target, so it works on a copy. overwrite_existing is needed because
  // the constructor has already created locales/en.json; without it the copy would throw.
  std::filesystem::copy(
      fixture + "/locales", dir_.Path("locales"),
      std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  source_ = dir_.Path("locales/en.json");
  auto source_entries = adapter_.ExtractStrings({source_});
  ASSERT_TRUE(source_entries.has_value()) << source_entries.error().Text();
  auto existing = adapter_.GetExistingKeys({source_}, "de");
  ASSERT_TRUE(existing.has_value());
  // Ids are compared decoded, with a plain &. Of unread_messages just the one form is held, so its
  // other form counts as missing although the message exists.
  EXPECT_EQ(*existing, (ExistingKeys{"greeting", "unread_messages.one", "terms & conditions"}));

  std::vector<StringEntry> translations;
  // The loop variable is a copy, because its value is changed and then moved away while
  // source_entries stays intact. greeting is translated again although the target holds it, which
  // gives the run a value to update besides those to add.
  for (StringEntry e : *source_entries) {
    if (existing->contains(UniqueID(e)) && e.key != "greeting") continue;
    e.value = "DE:" + e.value;
    translations.push_back(std::move(e));
  }
  auto result = adapter_.UpdateStrings(source_, "de", translations);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // The update is greeting; the three additions are unread_messages.other, farewell and progress.
  // The message translated as AGB is not sent and must come through with its description.
  EXPECT_EQ(*result, (UpdateResult{1, 3, {Target()}}));
  EXPECT_EQ(test_util::ReadAll(Target()), R"([
  {
    "description": "Shown on the home page",
    "id": "greeting",
    "translation": "DE:Hello, {{.Name}}!"
  },
  {
    "id": "unread_messages",
    "translation": {
      "one": "Du hast {{.Count}} ungelesene Nachricht.",
      "other": "DE:You have {{.Count}} unread messages."
    }
  },
  {
    "description": "Footer link",
    "id": "terms \u0026 conditions",
    "translation": "AGB"
  },
  {
    "id": "farewell",
    "translation": "DE:Goodbye"
  },
  {
    "id": "progress",
    "translation": "DE:%d%% done, %s left"
  }
]
)");
  EXPECT_EQ(test_util::PythonJSONCheck(Target()), "");
}

}  // namespace
}  // namespace velkorin::frameworks::goi18n
