/*
 * Checks catalog updates down to the byte: which values change, which lines are inserted, what is
 * left out with a warning, and which errors leave the file alone. The I18nextUpdateTest tests call
 * the helper directly on catalogs in a temporary folder; other tests go through the React and
 * React Native adapters, which add language checks and a filter for plural forms. Many outputs are
 * also handed to a Python JSON check, often collected first and checked in one run at the end of a
 * test.
 */
#include "frameworks/i18next/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "frameworks/adapter_test_support.h"
#include "frameworks/i18next/adapter.h"
#include "frameworks/i18next/catalog.h"
#include "frameworks/json/json_test_support.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::i18next {
namespace {

// An empty `form` makes a plain key. With a form the catalog member gets a suffix: key "count"
// with form "one" is stored as "count_one" and has the unique id "count.one".
StringEntry Entry(std::string key, std::string value, std::string form = "") {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

// Gives each test its own project folder with an empty source catalog and a helper rooted in that
// folder. The warnings are captured for the length of the test, so a test can compare
// `warnings_.lines` with exact texts.
class I18nextUpdateTest : public ::testing::Test {
 protected:
  // dir_ is declared before helper_ and therefore constructed first; swapping the two members
  // would hand the helper the path of an object that does not exist yet.
  I18nextUpdateTest() : helper_(dir_.path()) { source_ = dir_.Write("locales/en.json", "{}"); }

  std::string Target() { return dir_.Path("locales/de.json"); }

  // The values the reader gets back from the target, by unique id.
  std::map<std::string, std::string> ReadBack() {
    auto entries = helper_.ExtractFromFile(Target());
    // This function returns a value, so a fatal ASSERT cannot be used here; the failure is
    // recorded and an empty map returned, which then also fails a comparison with a non-empty map.
    EXPECT_TRUE(entries.has_value()) << entries.error().Text();
    std::map<std::string, std::string> values;
    if (!entries) return values;
    for (const StringEntry& e : *entries) values[UniqueID(e)] = e.value;
    return values;
  }

  // Keeps a copy of the target for one Python check of all outputs at the end of a test.
  void Keep() {
    outputs_.push_back(dir_.Write("out/" + std::to_string(outputs_.size()) + ".json",
                                  test_util::ReadAll(Target())));
  }

  test_util::TempDir dir_;
  I18nextHelper helper_;
  std::string source_;
  std::vector<std::string> outputs_;
  test_util::CapturedWarnings warnings_;
};

TEST_F(I18nextUpdateTest, EditsOnlyTheValuesAndInsertedLines) {
  struct Case {
    const char* name;
    std::string original;
    std::vector<StringEntry> entries;
    std::string want;
    int64_t updated;
    int64_t added;
  };
  // In the first case "app.title" and "count_one" exist and "count_other" does not, which gives 2
  // updated and 1 added; the former last line gains the comma. New plain keys go in sorted order,
  // not entry order: "a.w" and "a.v" arrive in that order and land as v, w. Two keys below a
  // missing "menu" create the object once and count as 2. The last case sets a value to what it
  // already was: the file stays the same, yet 1 is reported as updated.
  const Case cases[] = {
      {"values in place, new plural form at the end of the root",
       "{\n  \"app\": {\n    \"title\": \"Alt\"\n  },\n  \"count_one\": \"eins\"\n}\n",
       {Entry("app.title", "Neu"), Entry("count", "ein", "one"), Entry("count", "viele", "other")},
       "{\n  \"app\": {\n    \"title\": \"Neu\"\n  },\n  \"count_one\": \"ein\",\n"
       "  \"count_other\": \"viele\"\n}\n",
       2,
       1},
      {"new object below the deepest existing one",
       "{\n  \"app\": {\n    \"title\": \"T\"\n  }\n}",
       {Entry("app.menu.close", "Zu"), Entry("app.menu.open", "Auf")},
       "{\n  \"app\": {\n    \"title\": \"T\",\n    \"menu\": {\n      \"close\": \"Zu\",\n"
       "      \"open\": \"Auf\"\n    }\n  }\n}",
       0,
       2},
      {"new keys under two objects, inserted bottom up",
       "{\n  \"a\": {\n    \"x\": \"1\"\n  },\n  \"b\": {\n    \"y\": \"2\"\n  }\n}\n",
       {Entry("b.z", "3"), Entry("a.w", "4"), Entry("a.v", "5"), Entry("c", "6")},
       "{\n  \"a\": {\n    \"x\": \"1\",\n    \"v\": \"5\",\n    \"w\": \"4\"\n  },\n"
       "  \"b\": {\n    \"y\": \"2\",\n    \"z\": \"3\"\n  },\n  \"c\": \"6\"\n}\n",
       0,
       4},
      {"empty root on two lines", "{\n}\n", {Entry("k", "v")}, "{\n  \"k\": \"v\"\n}\n", 0, 1},
      {"escapes: quote and line feed escaped, non-ASCII and < as they are",
       "{\n  \"m\": \"x\"\n}",
       {Entry("m", "say \"hi\"\n<b>caf\xc3\xa9</b> & \\"), Entry("n\"\x1f\\", "\xe2\x80\xa8")},
       "{\n  \"m\": \"say \\\"hi\\\"\\n<b>caf\xc3\xa9</b> & \\\\\",\n"
       "  \"n\\\"\\u001f\\\\\": \"\\u2028\"\n}",
       1,
       1},
      {"tabs, CRLF and blank lines",
       "{\r\n\t\"a\": {\r\n\t\t\"x\": \"1\"\r\n\r\n\t},\r\n\t\"b\": \"2\"\r\n}\r\n",
       {Entry("a.y", "3"), Entry("b", "4"), Entry("d.e", "5")},
       "{\r\n\t\"a\": {\r\n\t\t\"x\": \"1\",\r\n\r\n\t\t\"y\": \"3\"\r\n\t},\r\n\t\"b\": \"4\",\r\n"
       "\t\"d\": {\r\n\t\t\"e\": \"5\"\r\n\t}\r\n}\r\n",
       1,
       2},
      {"a one-line array as the last member keeps its line",
       "{\n  \"title\": \"T\",\n  \"tags\": [\"a\", \"b\"]\n}\n",
       {Entry("title", "U"), Entry("z", "Z")},
       "{\n  \"title\": \"U\",\n  \"tags\": [\"a\", \"b\"],\n  \"z\": \"Z\"\n}\n",
       1,
       1},
      {"a one-line array in a nested object keeps its line",
       "{\n  \"o\": {\n    \"list\": [1, {\"k\": \"v\"}]\n  }\n}\n",
       {Entry("o.t", "T")},
       "{\n  \"o\": {\n    \"list\": [1, {\"k\": \"v\"}],\n    \"t\": \"T\"\n  }\n}\n",
       0,
       1},
      {"four-space indent, values that do not change are still counted",
       "{\n    \"a\": \"same\",\n    \"n\": 5\n}",
       {Entry("a", "same")},
       "{\n    \"a\": \"same\",\n    \"n\": 5\n}",
       1,
       0},
  };
  for (const Case& c : cases) {
    // The mode is narrowed to 0600 after the file is written and read back below, to prove that
    // the update keeps the mode of an existing target.
    dir_.Write("locales/de.json", c.original);
    ::chmod(Target().c_str(), 0600);
    auto result = helper_.UpdateStrings(source_, "de", c.entries);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().Text();
    EXPECT_EQ(test_util::ReadAll(Target()), c.want) << c.name;
    EXPECT_EQ(*result, (UpdateResult{c.updated, c.added, {Target()}})) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    Keep();
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs_), "");
  EXPECT_TRUE(warnings_.lines.empty());
}

TEST_F(I18nextUpdateTest, MissingTargetIsWrittenFresh) {
  // The entries arrive unsorted, and the fresh catalog comes out sorted, with "a.x" opened into an
  // object. With no file before, both strings count as added and none as updated.
  auto result = helper_.UpdateStrings(source_, "de", {Entry("b", "2"), Entry("a.x", "1")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{0, 2, {Target()}}));
  EXPECT_EQ(test_util::ReadAll(Target()),
            "{\n  \"a\": {\n    \"x\": \"1\"\n  },\n  \"b\": \"2\"\n}\n");
  auto nothing = helper_.UpdateStrings(source_, "de", {});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, UpdateResult{});
}

// A key that needs a text and nested keys at one path is never written twice or dropped while
// counted: it is reported, left out and not counted.
TEST_F(I18nextUpdateTest, KeysThatAreAlsoPrefixesAreLeftOutWithAWarning) {
  dir_.Write("locales/de.json",
             "{\n  \"a\": \"text\",\n  \"obj\": {\n    \"inner\": \"i\"\n  },\n  \"n\": 1\n}\n");
  // Six entries, two of them placed. "a.b" and "n.x" would need an object where the file has a
  // text and a number, "obj" would replace an object with a text, and "new.deeper" loses to "new",
  // which sorts before it and is already placed as a text. What the file holds wins over the
  // entries.
  auto result =
      helper_.UpdateStrings(source_, "de",
                            {Entry("a.b", "below a text"), Entry("obj", "text over an object"),
                             Entry("n.x", "below a number"), Entry("new", "t"),
                             Entry("new.deeper", "below a new text"), Entry("obj.more", "fine")});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{0, 2, {Target()}}));
  EXPECT_EQ(test_util::ReadAll(Target()),
            "{\n  \"a\": \"text\",\n  \"obj\": {\n    \"inner\": \"i\",\n    \"more\": \"fine\"\n"
            "  },\n  \"n\": 1,\n  \"new\": \"t\"\n}\n");
  // The warnings follow the sorted flat keys, not the order of the entries: "obj" is second in the
  // call and last here. Each one names the key left out and the member in its way.
  EXPECT_EQ(warnings_.lines,
            (std::vector<std::string>{ConflictingKeyWarning(Target(), "a.b", "a"),
                                      ConflictingKeyWarning(Target(), "n.x", "n"),
                                      ConflictingKeyWarning(Target(), "new.deeper", "new"),
                                      ConflictingKeyWarning(Target(), "obj", "obj.inner")}));
  EXPECT_EQ(test_util::PythonJSONCheck(Target()), "");
}

// One helper serves every source of a project: each source's own member names place its keys,
// through the check, an update and a fresh write alike.
TEST_F(I18nextUpdateTest, EachSourcePlacesItsKeysByItsOwnMemberNames) {
  const std::string dotted =
      dir_.Write("locales/en/a.json", "{\n  \"nav\": {\n    \"home.title\": \"Home\"\n  }\n}\n");
  const std::string nested =
      dir_.Write("locales/en/b.json",
                 "{\n  \"nav\": {\n    \"home\": {\n      \"title\": \"Home\"\n    }\n  }\n}\n");
  // In byte order "nav.home" comes before "nav.home.title". In the nested layout the text "home"
  // therefore takes the place first, and it is the title that finds no object to go into.
  const std::vector<StringEntry> entries = {Entry("nav.home.title", "Start"),
                                            Entry("nav.home", "beside")};
  // Beside the dotted name "home.title" a text "home" has its place; in the nested source it
  // would stand where the object "home" is. So it goes whether the sources were read as sources
  // first (which notes that the nested one has no dotted names) or not.
  for (const bool extracted_first : {false, true}) {
    // A new helper for each pass, so what one has noted about the sources cannot carry over into
    // the next pass.
    const I18nextHelper helper(dir_.path());
    if (extracted_first) {
      ASSERT_TRUE(helper.ExtractSource(dotted).has_value());
      ASSERT_TRUE(helper.ExtractSource(nested).has_value());
    }
    // The targets stay on disk between rounds and passes. Only the very first round meets missing
    // files; the later ones check and update existing catalogs, and the answer has to be the same.
    for (int round = 0; round < 2; ++round) {
      auto checked_dotted = helper.CheckUpdate(dotted, "de", entries);
      ASSERT_TRUE(checked_dotted.has_value());
      EXPECT_EQ(*checked_dotted, std::vector<std::string>{}) << extracted_first;
      auto checked_nested = helper.CheckUpdate(nested, "de", entries);
      ASSERT_TRUE(checked_nested.has_value());
      EXPECT_EQ(*checked_nested, std::vector<std::string>{"nav.home.title"}) << extracted_first;
      ASSERT_TRUE(helper.UpdateStrings(dotted, "de", entries).has_value());
      ASSERT_TRUE(helper.UpdateStrings(nested, "de", entries).has_value());
    }
    EXPECT_EQ(
        test_util::ReadAll(dir_.Path("locales/de/a.json")),
        "{\n  \"nav\": {\n    \"home\": \"beside\",\n    \"home.title\": \"Start\"\n  }\n}\n");
    EXPECT_EQ(test_util::ReadAll(dir_.Path("locales/de/b.json")),
              "{\n  \"nav\": {\n    \"home\": \"beside\"\n  }\n}\n");
  }
}

// The check before a write names what the write leaves out, with the same warnings, for a
// missing target (checked on the keys alone) as for one that exists; a member whose name holds
// a dot is placed as the source has it.
TEST_F(I18nextUpdateTest, CheckNamesWhatTheUpdateLeavesOut) {
  // Replaces the fixture's empty source, because the member name "home.title" is what lets
  // "nav.home" and "nav.home.title" stand side by side.
  source_ =
      dir_.Write("locales/en.json", "{\n  \"nav\": {\n    \"home.title\": \"Home\"\n  }\n}\n");
  // Three of the nine entries cannot be placed. "a.b" and "new.deeper" sit below texts from the
  // same list, though they come before those texts in it, and "c_one.z" sits below "c_one", the
  // member name that key "c" takes with form "one". The other six are written.
  const std::vector<StringEntry> entries = {
      Entry("a.b", "below a text"),    Entry("a", "text"),
      Entry("new.deeper", "deep"),     Entry("new", "t"),
      Entry("nav.home.title", "H"),    Entry("nav.home", "beside"),
      Entry("c", "x", "one"),          Entry("c", "y", "other"),
      Entry("c_one.z", "below a form")};
  // The empty string stands for no target at all, not for an empty file.
  for (const char* target : {"", "{\n  \"kept\": \"k\"\n}\n"}) {
    // Clears what the previous round wrote; in the first round there is no such file, and
    // std::filesystem::remove then returns false without an error.
    std::filesystem::remove(Target());
    if (*target != '\0') dir_.Write("locales/de.json", target);
    warnings_.lines.clear();
    auto checked = helper_.CheckUpdate(source_, "de", entries);
    ASSERT_TRUE(checked.has_value()) << checked.error().Text();
    const std::vector<std::string> check_warnings = warnings_.lines;
    // The ids come in the order of the entries: in sorted order "c_one.z" would stand before
    // "new.deeper".
    EXPECT_EQ(*checked, (std::vector<std::string>{"a.b", "new.deeper", "c_one.z"})) << target;
    warnings_.lines.clear();
    auto written = helper_.UpdateStrings(source_, "de", entries);
    ASSERT_TRUE(written.has_value()) << written.error().Text();
    EXPECT_EQ(warnings_.lines, check_warnings) << target;
    std::map<std::string, std::string> want = {{"a", "text"},           {"new", "t"},
                                               {"nav.home.title", "H"}, {"nav.home", "beside"},
                                               {"c.one", "x"},          {"c.other", "y"}};
    if (*target != '\0') want.emplace("kept", "k");
    EXPECT_EQ(ReadBack(), want) << target;
    Keep();
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs_), "");
}

// Layouts the line edits cannot handle are rewritten whole from the decoded catalog; the result
// is valid JSON holding every old and new value.
TEST_F(I18nextUpdateTest, LayoutsTheLineEditsCannotHandleAreRewrittenWhole) {
  // `before` lists the texts of the original that the reader must still find afterwards, by unique
  // id. Numbers and arrays are not read as entries and so do not appear in it.
  struct Case {
    const char* name;
    std::string original;
    std::map<std::string, std::string> before;
  };
  const Case cases[] = {
      {"minified",
       R"({"app":{"title":"T","n":[1,{"x":"y"}]},"k":"v"})",
       {{"app.title", "T"}, {"k", "v"}}},
      {"member on the brace line",
       "{\"app\": {\"title\": \"T\",\n    \"x\": \"X\"\n  }\n}\n",
       {{"app.title", "T"}, {"app.x", "X"}}},
      {"inline empty object", "{\n  \"app\": {},\n  \"k\": \"v\"\n}\n", {{"k", "v"}}},
      {"two members on a line",
       "{\n  \"k\": \"v\", \"app\": {\n    \"title\": \"T\"\n  }\n}\n",
       {{"app.title", "T"}, {"k", "v"}}},
      {"object inside an array",
       "{\n  \"list\": [\n    {\n      \"a\": \"b\"\n    }\n  ],\n"
       "  \"app\": {\n    \"title\": \"T\"\n  }\n}\n",
       {{"app.title", "T"}}},
      {"a number where the text goes", "{\n  \"app\": {\n    \"title\": 7\n  }\n}\n", {}},
  };
  for (const Case& c : cases) {
    dir_.Write("locales/de.json", c.original);
    // The same four entries go into each layout: one for an existing or missing title, one that
    // opens a new object, one plural form and one key at the root.
    auto result = helper_.UpdateStrings(source_, "de",
                                        {Entry("app.title", "Titel"), Entry("app.menu.open", "Auf"),
                                         Entry("count", "eins", "one"), Entry("zz", "Z")});
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().Text();
    std::map<std::string, std::string> want = c.before;
    want["app.title"] = "Titel";
    want["app.menu.open"] = "Auf";
    want["count.one"] = "eins";
    want["zz"] = "Z";
    EXPECT_EQ(ReadBack(), want) << c.name << "\n" << test_util::ReadAll(Target());
    // Whether the title counts as updated or added depends on the layout, as it is missing where
    // "app" is empty; the sum of the two is 4 either way.
    EXPECT_EQ(result->updated + result->added, 4) << c.name;
    Keep();
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs_), "");

  // The rewrite keeps the members' order, other values, the indent unit, the line ends, the byte
  // order mark and the absence of a final line feed.
  dir_.Write("locales/de.json",
             "\xef\xbb\xbf{\"b\": \"1\", \"a\": {\"n\": 1.5e3, \"t\": true},\r\n"
             "\t\"c\": null}");
  // The only line break in this input is CRLF followed by one tab, and the rewritten file takes
  // both its line ends and its indent from there. The number 1.5e3 keeps its spelling, and "<&>"
  // goes in unescaped.
  ASSERT_TRUE(helper_.UpdateStrings(source_, "de", {Entry("a.x", "<&>")}).has_value());
  EXPECT_EQ(
      test_util::ReadAll(Target()),
      "\xef\xbb\xbf{\r\n\t\"b\": \"1\",\r\n\t\"a\": {\r\n\t\t\"n\": 1.5e3,\r\n\t\t\"t\": true,"
      "\r\n\t\t\"x\": \"<&>\"\r\n\t},\r\n\t\"c\": null\r\n}");
}

TEST_F(I18nextUpdateTest, FailuresLeaveTheTargetUntouched) {
  struct Case {
    const char* name;
    std::string original;
    std::string want;
  };
  const Case cases[] = {
      {"empty file", "", "failed to parse JSON object in " + Target()},
      {"no opening brace", "[\"a\"]\n", "failed to parse JSON object in " + Target()},
      {"not valid JSON", "{\n  \"a\": \"x\",\n}\n",
       "failed to parse JSON object in " + Target() + ": invalid JSON at line 3, column 1: "},
      {"a member named twice", "{\n  \"a\": \"x\",\n  \"a\": \"y\"\n}\n",
       "failed to parse JSON object in " + Target() + ": duplicate key \"a\" in JSON object"},
      {"an array holding the object", "[\n  {\n    \"a\": \"x\"\n  }\n]\n",
       "failed to parse JSON object in " + Target() + ": the top-level value is not an object"},
      {"two members read as one key",
       "{\n  \"a.b\": \"x\",\n  \"a\": {\n    \"b\": \"y\"\n  }\n}\n",
       "cannot update " + Target() + ": two members of the catalog read as key \"a.b\""},
  };
  for (const Case& c : cases) {
    dir_.Write("locales/de.json", c.original);
    auto result = helper_.UpdateStrings(source_, "de", {Entry("a.b", "z"), Entry("c", "w")});
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error().Text().starts_with(c.want)) << result.error().Text();
    EXPECT_EQ(test_util::ReadAll(Target()), c.original) << c.name;
  }
}

TEST_F(I18nextUpdateTest, NodeTreesRenderSortedAndNested) {
  JSONNode root;
  InsertJSONNode(root, {"b"}, "2");
  InsertJSONNode(root, {"a", "y"}, "1");
  InsertJSONNode(root, {"a", "x", "deep"}, "0");
  // An empty path names no member: the call adds nothing, as the count of three leaves below
  // confirms.
  InsertJSONNode(root, {}, "ignored");
  // Inserted as b, a.y, a.x.deep and rendered sorted; a comma follows each member except the last
  // of its object.
  EXPECT_EQ(RenderJSONNodeLines(root, "  ", "  "),
            (std::vector<std::string>{"  \"a\": {", "    \"x\": {", "      \"deep\": \"0\"",
                                      "    },", "    \"y\": \"1\"", "  },", "  \"b\": \"2\""}));
  EXPECT_EQ(CountJSONLeaves(root), 3);
  EXPECT_EQ(CountJSONLeaves(JSONNode{}), 0);
}

class ReactAdaptersTest : public ::testing::Test {
 protected:
  test_util::TempDir dir_;
  std::vector<std::string> outputs_;
  test_util::CapturedWarnings quiet_;
};

TEST_F(ReactAdaptersTest, DefaultPathsWritePathsAndLanguageChecks) {
  EXPECT_EQ(ReactAdapter().GetDefaultPaths(),
            (std::vector<std::string>{"public/locales/en/translation.json", "src/locales/en.json",
                                      "locales/en.json"}));
  EXPECT_EQ(ReactNativeAdapter().GetDefaultPaths(),
            (std::vector<std::string>{"src/locales/en.json", "locales/en.json",
                                      "assets/locales/en.json"}));
  ReactAdapter adapter(dir_.path());
  const std::string source = dir_.Write("public/locales/en/translation.json", "{\"a\": \"A\"}");
  // With no entries there is nothing to write, so even the bad language code "e" is not an error
  // here.
  auto none = adapter.GetWritePaths(source, "e", {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto paths = adapter.GetWritePaths(source, "de", {Entry("a", "x")});
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, std::vector<std::string>{dir_.Path("public/locales/de/translation.json")});
  // Here "e" has to fail in all four calls. The update fails with an empty list too, so its
  // language check comes before an early return for no entries.
  for (const clierror::Error& err : {adapter.GetWritePaths(source, "e", {Entry("a", "x")}).error(),
                                     adapter.WriteStrings(source, "e", {Entry("a", "x")}).error(),
                                     adapter.UpdateStrings(source, "e", {}).error(),
                                     adapter.GetExistingKeys({source}, "e").error()}) {
    EXPECT_EQ(err.Text(), "invalid language code for path: \"e\"");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("public/locales/e")));

  // Plural forms the language does not use are left out of writes and updates.
  ASSERT_TRUE(adapter.WriteStrings(source, "ja", {Entry("n", "x", "one"), Entry("n", "y", "other")})
                  .has_value());
  // Japanese has the single plural category other, so the "one" form is dropped.
  EXPECT_EQ(test_util::ReadAll(dir_.Path("public/locales/ja/translation.json")),
            "{\n  \"n_other\": \"y\"\n}\n");
  // The filter removes the sole entry, and the result equals that of an update without entries: no
  // counts and no file.
  auto updated = adapter.UpdateStrings(source, "ja", {Entry("m", "x", "few")});
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(*updated, UpdateResult{});

  auto extract = adapter.ExtractStrings({source, dir_.Path("missing.json")});
  ASSERT_FALSE(extract.has_value());
  EXPECT_EQ(extract.error().Text(), "failed to extract strings from " + dir_.Path("missing.json") +
                                        ": open " + dir_.Path("missing.json") +
                                        ": no such file or directory");
}

TEST_F(ReactAdaptersTest, RefusesTargetsOutsideTheProjectOrEqualToTheSource) {
  test_util::TempDir elsewhere;
  ReactNativeAdapter adapter(dir_.path());
  const std::string source = dir_.Write("src/locales/en.json", "{\"a\": \"A\"}");
  // The link makes src/locales/fr look like a folder of the project while it leads to another one;
  // a check of the path text alone would accept it.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), dir_.Path("src/locales/fr").c_str()), 0);
  // The layout of the source decides the target: src/locales/en/app.json gives
  // src/locales/fr/app.json, which passes through the link, while src/locales/en.json gives a file
  // named after the language.
  ReactAdapter folder_adapter(dir_.path());
  const std::string folder_source = dir_.Write("src/locales/en/app.json", "{}");
  auto outside = folder_adapter.UpdateStrings(folder_source, "fr", {Entry("a", "b")});
  ASSERT_FALSE(outside.has_value());
  EXPECT_TRUE(outside.error().Text().starts_with("refusing to write " +
                                                 dir_.Path("src/locales/fr/app.json")))
      << outside.error().Text();
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Path("app.json")));
  // Language "en" leads from src/locales/en.json back to the same file, and a write would replace
  // the source.
  auto same = adapter.WriteStrings(source, "en", {Entry("a", "b")});
  ASSERT_FALSE(same.has_value());
  EXPECT_EQ(same.error().Text(),
            "refusing to write " + source + ": it is the source file " + source);
  EXPECT_EQ(test_util::ReadAll(source), "{\"a\": \"A\"}");
}

// The fixture apps: the source catalog is read, the target's existing keys found, and the
// missing strings written in place; only the values and inserted lines change.
TEST_F(ReactAdaptersTest, FixtureProjectsRoundTrip) {
  const std::string fixtures = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures";
  struct Case {
    const char* name;
    std::string project;
    std::string source;
    std::string language;
    std::string want;
  };
  // "T:" marks the strings added by the test; lines without it were in the target before and must
  // keep their values, such as the number at "version". Added members follow the existing ones of
  // their object, and missing objects are created: "menu" at the end of "app", "footer" at the end
  // of the root. The second case keeps tabs, CRLF and the missing final line feed.
  const Case cases[] = {
      {"react", "react", "public/locales/en/translation.json", "de",
       "{\n  \"app\": {\n    \"title\": \"Ladenfront\",\n    \"welcome\": \"Willkommen zurück, "
       "{{name}}!\",\n    \"menu\": {\n      \"close\": \"T:Close menu\",\n"
       "      \"open\": \"T:Open menu\"\n    }\n  },\n  \"cart\": {\n"
       "    \"checkout\": \"Zur Kasse\",\n    \"items_one\": \"{{count}} Artikel im Warenkorb\",\n"
       "    \"empty\": \"T:Your cart is empty. $t(app.title) has plenty to offer.\",\n"
       "    \"items_other\": \"T:{{count}} items in your cart\"\n  },\n  \"version\": 2,\n"
       "  \"footer\": {\n    \"legal\": \"T:Prices include VAT & shipping <small print>\"\n"
       "  }\n}\n"},
      {"react native (tabs, CRLF, no final line feed)", "react-native", "src/locales/en.json", "fr",
       "{\r\n\t\"home\": {\r\n\t\t\"title\": \"Mes voyages\",\r\n"
       "\t\t\"trips_one\": \"{{count}} voyage pr\xc3\xa9vu\",\r\n"
       "\t\t\"empty\": \"T:Nothing planned yet \\\"for now\\\"\",\r\n"
       "\t\t\"trips_other\": \"T:{{count}} trips planned\"\r\n\t},\r\n"
       "\t\"settings\": {\r\n\t\t\"language\": \"Langue\",\r\n\t\t\"about\": {\r\n"
       "\t\t\t\"version\": \"T:Version {{version}}\"\r\n\t\t}\r\n\t}\r\n}"},
  };
  for (const Case& c : cases) {
    const std::string root = dir_.Path(c.project);
    // The update writes into the project, so it works on a copy and the fixtures stay as they are.
    std::filesystem::copy(fixtures + "/" + c.project, root,
                          std::filesystem::copy_options::recursive);
    std::unique_ptr<I18nextAdapter> adapter;
    if (c.project == "react") {
      adapter = std::make_unique<ReactAdapter>(root);
    } else {
      adapter = std::make_unique<ReactNativeAdapter>(root);
    }
    const std::string source = root + "/" + c.source;
    auto entries = adapter->ExtractStrings({source});
    ASSERT_TRUE(entries.has_value()) << entries.error().Text();
    auto existing = adapter->GetExistingKeys({source}, c.language);
    ASSERT_TRUE(existing.has_value()) << existing.error().Text();
    std::vector<StringEntry> translations;
    for (StringEntry e : *entries) {
      // Compared by unique id, so a plural key can be half there: "items_one" exists in the German
      // file and only "items_other" is sent.
      if (existing->contains(UniqueID(e))) continue;
      e.value = "T:" + e.value;
      translations.push_back(std::move(e));
    }
    auto paths = adapter->GetWritePaths(source, c.language, translations);
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 1u);
    auto result = adapter->UpdateStrings(source, c.language, translations);
    ASSERT_TRUE(result.has_value()) << result.error().Text();
    // Existing keys were filtered out above, so nothing may count as updated.
    EXPECT_EQ(*result, (UpdateResult{0, static_cast<int64_t>(translations.size()), *paths}))
        << c.name;
    EXPECT_EQ(test_util::ReadAll(paths->front()), c.want) << c.name;
    auto after = adapter->GetExistingKeys({source}, c.language);
    ASSERT_TRUE(after.has_value());
    for (const StringEntry& e : *entries) EXPECT_TRUE(after->contains(UniqueID(e))) << c.name;
    outputs_.push_back(paths->front());
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs_), "");
}

// A member whose name holds "." (the member "home.title" of "nav") is placed as the source has
// it, beside "nav.home", in a fresh target, by the line edits and by a whole rewrite; a second
// pass then finds nothing to send.
TEST(I18nextDottedKeysTest, MembersWithDotsArePlacedAsTheSourceHasThem) {
  // Dots occur inside member names here: "home.title" is one member beside the text "home", and
  // "a.b" is one object holding "c". Split at each dot, "nav.home.title" would need an object
  // where "home" is a text.
  const std::string source_text =
      "{\n  \"nav\": {\n    \"home\": \"Home\",\n    \"home.title\": \"Home page\",\n"
      "    \"a.b\": {\n      \"c\": \"C\"\n    }\n  }\n}\n";
  struct Case {
    const char* name;
    std::optional<std::string> target;  // none: no target yet
    std::string want;                   // empty: not compared byte for byte
  };
  const Case cases[] = {
      {"fresh", std::nullopt,
       "{\n  \"nav\": {\n    \"a.b\": {\n      \"c\": \"[L] C\"\n    },\n"
       "    \"home\": \"[L] Home\",\n    \"home.title\": \"[L] Home page\"\n  }\n}\n"},
      {"line edits", "{\n  \"nav\": {\n    \"home\": \"Start\"\n  }\n}\n",
       "{\n  \"nav\": {\n    \"home\": \"Start\",\n    \"a.b\": {\n      \"c\": \"[L] C\"\n"
       "    },\n    \"home.title\": \"[L] Home page\"\n  }\n}\n"},
      {"whole rewrite", "{\"nav\":{\"home\":\"Start\"}}", ""},
  };
  // Outlives the loop, whereas the folder of a case goes with its `dir` at the end of the
  // iteration, before the Python check runs.
  test_util::TempDir kept;
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    test_util::TempDir dir;
    test_util::CapturedWarnings warnings;
    ReactAdapter adapter(dir.path());
    const std::string source = dir.Write("locales/en.json", source_text);
    if (c.target) dir.Write("locales/de.json", *c.target);
    std::string error;
    // The source has three strings. With a target, "nav.home" is already there as "Start", so two
    // are sent; without one, three are.
    EXPECT_EQ(test_util::TranslatePass(adapter, source, "de", &error), c.target ? 2 : 3)
        << c.name << ": " << error;
    // If a key had been placed where the reader sees another key, this pass would send it again.
    EXPECT_EQ(test_util::TranslatePass(adapter, source, "de", &error), 0) << c.name << error;
    const std::string target = dir.Path("locales/de.json");
    if (!c.want.empty()) {
      EXPECT_EQ(test_util::ReadAll(target), c.want) << c.name;
    }
    auto read = adapter.ExtractStrings({target});
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    std::map<std::string, std::string> values;
    for (const StringEntry& e : *read) values[e.key] = e.value;
    EXPECT_EQ(values,
              (std::map<std::string, std::string>{{"nav.a.b.c", "[L] C"},
                                                  {"nav.home", c.target ? "Start" : "[L] Home"},
                                                  {"nav.home.title", "[L] Home page"}}))
        << c.name;
    EXPECT_TRUE(warnings.lines.empty()) << c.name;
    outputs.push_back(
        kept.Write(std::to_string(outputs.size()) + ".json", test_util::ReadAll(target)));
  }
  EXPECT_EQ(test_util::PythonJSONCheck(outputs), "");
}

// A minified target is rewritten whole; the members velkorin does not own keep their text as
// written (a number beyond double precision, an exponent, an escaped slash), and a second pass
// finds nothing to send.
TEST(I18nextRawValuesTest, MinifiedTargetKeepsTheTextOfUntouchedMembers) {
  test_util::TempDir dir;
  ReactAdapter adapter(dir.path());
  const std::string source = dir.Write(
      "locales/en.json",
      "{\n  \"greeting\": \"Hello\",\n  \"nested\": {\n    \"title\": \"Title\"\n  },\n"
      "  \"count_one\": \"{{count}} item\",\n  \"count_other\": \"{{count}} items\"\n}\n");
  // The first number has 23 digits, more than a double can hold exactly, so a catalog decoded to
  // doubles and printed again would change it. "nested" exists without a title, which tests an
  // insertion into an object that must otherwise keep its text.
  dir.Write("locales/de.json",
            R"({"version":12345678901234567890123,"ratio":1E2,"path":"a\/b",)"
            R"("nested":{"big":-0.0e-0,"list":[1.0,"\u00e9"]},"greeting":"Hallo"})");
  std::string error;
  // Sent are "nested.title" and the two forms of "count"; "greeting" is already translated.
  EXPECT_EQ(test_util::TranslatePass(adapter, source, "de", &error), 3) << error;
  EXPECT_EQ(test_util::TranslatePass(adapter, source, "de", &error), 0) << error;
  const std::string target = dir.Path("locales/de.json");
  const std::string text = test_util::ReadAll(target);
  // The fragments show a space after the colon that the minified input lacks: the layout is new,
  // the text of the values is not.
  for (const char* kept :
       {R"("version": 12345678901234567890123)", R"("ratio": 1E2)", R"("path": "a\/b")",
        R"("big": -0.0e-0)", "1.0", R"("\u00e9")", R"("greeting": "Hallo")"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
  }
  auto read = adapter.ExtractStrings({target});
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  std::map<std::string, std::string> values;
  for (const StringEntry& e : *read) values[UniqueID(e)] = e.value;
  // The reader decodes the escape, so "path" is "a/b" here although the file still has the
  // backslash. Numbers and the list give no entries.
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"path", "a/b"},
                                                        {"greeting", "Hallo"},
                                                        {"nested.title", "[L] Title"},
                                                        {"count.one", "[L] {{count}} item"},
                                                        {"count.other", "[L] {{count}} items"}}));
  EXPECT_EQ(test_util::PythonJSONCheck(target), "");
}

// New plural keys come in CLDR order (not byte order) and in the file's own indentation, in
// line edits and in whole rewrites.
TEST_F(I18nextUpdateTest, NewPluralKeysFollowCLDROrderAndTheFilesIndentation) {
  // The entries stand in byte order of their forms, few, many, one, other, two, zero, so a writer
  // that merely sorts would fail here.
  const std::vector<StringEntry> forms = {
      Entry("n.count", "F", "few"),   Entry("n.count", "M", "many"), Entry("n.count", "O", "one"),
      Entry("n.count", "X", "other"), Entry("n.count", "T", "two"),  Entry("n.count", "Z", "zero")};
  dir_.Write("locales/de.json", "{\n\t\"a\": \"A\"\n}\n");
  ASSERT_TRUE(helper_.UpdateStrings(source_, "de", forms).has_value());
  EXPECT_EQ(test_util::ReadAll(Target()),
            "{\n\t\"a\": \"A\",\n\t\"n\": {\n\t\t\"count_zero\": \"Z\",\n"
            "\t\t\"count_one\": \"O\",\n\t\t\"count_two\": \"T\",\n\t\t\"count_few\": \"F\",\n"
            "\t\t\"count_many\": \"M\",\n\t\t\"count_other\": \"X\"\n\t}\n}\n");
  // Forms added to a group the target holds take their CLDR places among its forms, also when
  // the file is rewritten whole.
  dir_.Write("locales/de.json", R"({"a":"A","n":{"count_other":"old"}})");
  // "count_other" is already there, so the five other forms have to go before it, not to the end
  // of the object.
  ASSERT_TRUE(helper_.UpdateStrings(source_, "de", forms).has_value());
  const std::string text = test_util::ReadAll(Target());
  // Holds the position of the previous form; the order is right when the positions never go down.
  // A missing form sets it to npos, the largest value, and a form found after it then fails as
  // well.
  size_t at = 0;
  for (const char* form :
       {"count_zero", "count_one", "count_two", "count_few", "count_many", "count_other"}) {
    const size_t found = text.find(form);
    EXPECT_NE(found, std::string::npos) << form;
    EXPECT_GE(found, at) << form << " in " << text;
    at = found;
  }
}

}  // namespace
}  // namespace velkorin::frameworks::i18next

namespace velkorin::frameworks::i18next {
namespace {

// "_ordinal" keys keep the target language's ordinal categories (English "1st", "2nd", "3rd",
// "4th": one, two, few, other; German only other; Welsh all six), in a fresh catalog and in
// place, while other plural keys keep its cardinal ones; forms inserted into a group the target
// holds take their CLDR places, in the line edits and in a whole rewrite. Every result is strict
// JSON.
TEST_F(ReactAdaptersTest, OrdinalKeysKeepTheOrdinalCategoriesInCLDROrder) {
  struct Case {
    const char* name;
    std::string language;
    std::optional<std::string> target;  // none: no target yet
    std::string want;
  };
  // All six ordinal forms are in the source, so the language alone decides which are kept. "count"
  // has just one and other, which is why Welsh gets two cardinal forms below although it keeps all
  // six ordinal ones.
  const std::string source_text =
      "{\n  \"place_ordinal_zero\": \"#th\",\n  \"place_ordinal_one\": \"#st\",\n"
      "  \"place_ordinal_two\": \"#nd\",\n  \"place_ordinal_few\": \"#rd\",\n"
      "  \"place_ordinal_many\": \"#th\",\n  \"place_ordinal_other\": \"#th\",\n"
      "  \"count_one\": \"# item\",\n  \"count_other\": \"# items\"\n}\n";
  // The fresh catalog is sorted by member name, hence few, one, other, two. In an existing group a
  // new form goes before a member of a later category: with one and other present, two and few
  // land between them. The minified target has other before one; two and few go before other, and
  // the existing members keep their order.
  const Case cases[] = {
      {"en-GB, fresh", "en-GB", std::nullopt,
       "{\n  \"count_one\": \"[L] # item\",\n  \"count_other\": \"[L] # items\",\n"
       "  \"place_ordinal_few\": \"[L] #rd\",\n  \"place_ordinal_one\": \"[L] #st\",\n"
       "  \"place_ordinal_other\": \"[L] #th\",\n  \"place_ordinal_two\": \"[L] #nd\"\n}\n"},
      {"en-GB, two and few inserted between one and other", "en-GB",
       "{\n  \"count_one\": \"1\",\n  \"count_other\": \"n\",\n  \"place_ordinal_one\": \"1.\",\n"
       "  \"place_ordinal_other\": \"n.\",\n  \"z\": \"Z\"\n}\n",
       "{\n  \"count_one\": \"1\",\n  \"count_other\": \"n\",\n  \"place_ordinal_one\": \"1.\",\n"
       "  \"place_ordinal_two\": \"[L] #nd\",\n  \"place_ordinal_few\": \"[L] #rd\",\n"
       "  \"place_ordinal_other\": \"n.\",\n  \"z\": \"Z\"\n}\n"},
      {"en-GB, minified target rewritten whole in CLDR order", "en-GB",
       R"({"place_ordinal_other":"n.","place_ordinal_one":"1.","count_one":"1","count_other":"n"})",
       "{\n  \"place_ordinal_two\": \"[L] #nd\",\n  \"place_ordinal_few\": \"[L] #rd\",\n"
       "  \"place_ordinal_other\": \"n.\",\n  \"place_ordinal_one\": \"1.\",\n"
       "  \"count_one\": \"1\",\n  \"count_other\": \"n\"\n}"},
      {"de, ordinal other only", "de", "{\n  \"count_one\": \"1\"\n}\n",
       "{\n  \"count_one\": \"1\",\n  \"count_other\": \"[L] # items\",\n"
       "  \"place_ordinal_other\": \"[L] #th\"\n}\n"},
      {"cy, all six", "cy", "{\n}\n",
       "{\n  \"count_one\": \"[L] # item\",\n  \"count_other\": \"[L] # items\",\n"
       "  \"place_ordinal_zero\": \"[L] #th\",\n  \"place_ordinal_one\": \"[L] #st\",\n"
       "  \"place_ordinal_two\": \"[L] #nd\",\n  \"place_ordinal_few\": \"[L] #rd\",\n"
       "  \"place_ordinal_many\": \"[L] #th\",\n  \"place_ordinal_other\": \"[L] #th\"\n}\n"},
  };
  for (const Case& c : cases) {
    // Adds the case name to failures in the loop body, so the checks need not stream it.
    SCOPED_TRACE(c.name);
    test_util::TempDir dir;
    ReactAdapter adapter(dir.path());
    const std::string source = dir.Write("locales/en.json", source_text);
    const std::string target = dir.Path("locales/" + c.language + ".json");
    if (c.target) dir.Write("locales/" + c.language + ".json", *c.target);
    std::string error;
    ASSERT_GT(test_util::TranslatePass(adapter, source, c.language, &error), 0) << error;
    EXPECT_EQ(test_util::ReadAll(target), c.want);
    EXPECT_EQ(test_util::PythonJSONCheck(target), "");
  }
}

}  // namespace
}  // namespace velkorin::frameworks::i18next
