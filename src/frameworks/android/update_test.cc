#include "frameworks/android/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "frameworks/android/adapter.h"
#include "frameworks/android/test_util.h"
#include "frameworks/plural_filter.h"
#include "frameworks/test_util.h"

namespace velkorin::frameworks::android {
namespace {

using android::test_util::FixtureDir;
using android::test_util::RunTool;
using android::test_util::ScopedChdir;
using frameworks::test_util::ReadAll;
using frameworks::test_util::TempDir;

StringEntry Str(std::string key, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value)};
}
StringEntry Item(std::string key, int64_t index, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value), .array_index = index};
}
StringEntry Form(std::string key, std::string form, std::string value) {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

TEST(AndroidUpdateTest, DocumentedExample) {
  auto updated =
      android::UpdateStringsText(R"(<resources>
    <string name="a">A</string>
    <plurals name="p">
        <item quantity="one">x</item>
    </plurals>
</resources>
)",
                                 {Str("a", "A2"), Str("b", "B"), Form("p", "other", "y")});
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->text, R"(<resources>
    <string name="a">A2</string>
    <plurals name="p">
        <item quantity="one">x</item>
        <item quantity="other">y</item>
    </plurals>
    <string name="b">B</string>
</resources>
)");
  EXPECT_EQ(updated->updated, 1);
  EXPECT_EQ(updated->added, 2);
}

TEST(AndroidUpdateTest, EditCases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<StringEntry> entries;
    std::string want;
    int64_t updated;
    int64_t added;
  };
  const Case cases[] = {
      {"commented-out and CDATA copies are never edited",
       "<resources>\n<!-- <string name=\"a\">old</string> -->\n<string name=\"x\"><![CDATA[<string "
       "name=\"a\">cdata</string>]]></string>\n  <string name=\"a\">live</string>\n</resources>\n"
       "<!-- </resources> -->\n",
       {Str("a", "new"), Str("b", "B")},
       "<resources>\n<!-- <string name=\"a\">old</string> -->\n<string name=\"x\"><![CDATA[<string "
       "name=\"a\">cdata</string>]]></string>\n  <string name=\"a\">new</string>\n<string "
       "name=\"b\">B</string>\n</resources>\n<!-- </resources> -->\n",
       1,
       1},
      {"first of two, string beside an array of the same name, spaces kept",
       "<resources>\n<string-array name=\"a\"><item>arr</item></string-array>\n<string name=\"a\"> "
       " "
       "old  </string>\n<string name=\"a\">second</string>\n<string name='q'>   </string>\n"
       "</resources>",
       {Str("a", "new"), Str("q", "Q")},
       "<resources>\n<string-array name=\"a\"><item>arr</item></string-array>\n<string name=\"a\"> "
       " "
       "new  </string>\n<string name=\"a\">second</string>\n<string name='q'>   Q   </string>\n"
       "</resources>",
       2,
       0},
      {"array items replaced in place, a gap filled with empty items",
       "<resources>\n    <string-array name=\"c\">\n        <item>r</item>\n        "
       "<item>g</item>\n"
       "        <item>b</item>\n    </string-array>\n</resources>\n",
       {Item("c", 0, "R"), Item("c", 2, "B"), Item("c", 4, "W")},
       "<resources>\n    <string-array name=\"c\">\n        <item>R</item>\n        "
       "<item>g</item>\n"
       "        <item>B</item>\n        <item></item>\n        <item>W</item>\n    "
       "</string-array>\n</resources>\n",
       2,
       1},
      {"keys with regular-expression characters match only themselves",
       "<resources><string name=\"a.b\">1</string><string name=\"axb\">2</string><string "
       "name=\"c+d\">3</string></resources>",
       {Str("a.b", "one"), Str("c+d", "three")},
       "<resources><string name=\"a.b\">one</string><string name=\"axb\">2</string><string "
       "name=\"c+d\">three</string></resources>",
       2,
       0},
      {"self-closing elements become full ones without taking later text",
       "<resources>\n<string name=\"k\"/>\n<plurals name=\"p\"><item quantity=\"one\" "
       "/></plurals>\n"
       "<string-array name=\"e\"/>\n<string name=\"later\">keep</string>\n</resources>\n",
       {Str("k", "K"), Form("p", "one", "1"), Item("e", 0, "E")},
       "<resources>\n<string name=\"k\">K</string>\n<plurals name=\"p\"><item quantity=\"one\" "
       ">1</item></plurals>\n<string-array name=\"e\">\n    <item>E</item>\n</string-array>\n"
       "<string name=\"later\">keep</string>\n</resources>\n",
       2,
       1},
      {"all keys present: no </resources> needed",
       "<resources><string name=\"a\">x</string>",
       {Str("a", "y")},
       "<resources><string name=\"a\">y</string>",
       1,
       0},
      {"new arrays and plurals after new strings, each in key order",
       "<resources>\n\n  <string name=\"z\">z</string>\n</resources>",
       {Form("p2", "other", "o"), Form("p2", "one", "1"), Item("arr", 1, "b"), Str("s2", "2"),
        Str("s1", "1")},
       // The blank line before the first element is no part of the indent.
       "<resources>\n\n  <string name=\"z\">z</string>\n"
       "  <string name=\"s1\">1</string>\n"
       "  <string name=\"s2\">2</string>\n"
       "  <string-array name=\"arr\">\n      <item></item>\n      <item>b</item>\n"
       "  </string-array>\n"
       "  <plurals name=\"p2\">\n      <item quantity=\"one\">1</item>\n"
       "      <item quantity=\"other\">o</item>\n  </plurals>\n"
       "</resources>",
       0,
       5},
      {"xliff namespace added to a root that lacks it",
       "<?xml version=\"1.0\"?>\n<!-- <resources> -->\n<resources\n  a=\"1\"><string "
       "name=\"n\">x</string></resources>",
       {Str("n", R"(<xliff:g id="c">%d</xliff:g>)")},
       "<?xml version=\"1.0\"?>\n<!-- <resources> -->\n<resources xmlns:xliff=\"urn:oasis:names:"
       "tc:xliff:document:1.2\"\n  a=\"1\"><string name=\"n\"><xliff:g "
       "id=\"c\">%d</xliff:g></string></resources>",
       1,
       0},
      {"xliff namespace already declared",
       "<resources xmlns:xliff='urn:oasis:names:tc:xliff:document:1.2'><string "
       "name=\"n\">x</string></resources>",
       {Str("n", R"(<xliff:g id="c">%d</xliff:g>)")},
       "<resources xmlns:xliff='urn:oasis:names:tc:xliff:document:1.2'><string name=\"n\"><xliff:g "
       "id=\"c\">%d</xliff:g></string></resources>",
       1,
       0},
  };
  for (const Case& c : cases) {
    auto updated = android::UpdateStringsText(c.text, c.entries);
    ASSERT_TRUE(updated.has_value()) << c.name << ": " << updated.error().Text();
    EXPECT_EQ(updated->text, c.want) << c.name;
    EXPECT_EQ(updated->updated, c.updated) << c.name;
    EXPECT_EQ(updated->added, c.added) << c.name;
  }
}

TEST(AndroidUpdateTest, MissingResourcesCloseFailsOnlyWhenSomethingIsAppended) {
  auto failed = android::UpdateStringsText("<resources><string name=\"a\">x</string>",
                                           {Str("a", "y"), Str("new", "z")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "missing </resources> in strings.xml");
}

// The French target of the fixture has a BOM, CRLF line endings, comments, a single-quoted
// name, a tools: attribute, a commented-out copy of a key and no final line break.
TEST(AndroidUpdateTest, FixtureTargetChangesOnlyTheEditedTextsAndTheAppendedBlock) {
  const std::string source = "app/src/main/res/values/strings.xml";
  const std::string target = "app/src/main/res/values-fr/strings.xml";
  TempDir project;
  project.Write(source, ReadAll(FixtureDir() + "/" + source));
  project.Write(target, ReadAll(FixtureDir() + "/" + target));
  ASSERT_EQ(::chmod(project.Path(target).c_str(), 0640), 0);
  ScopedChdir in_project(project.path());

  std::vector<StringEntry> entries = {
      Str("welcome_title", R"(Bon retour, <xliff:g id="user_name" example="Sam">%1$s</xliff:g> !)"),
      Str("terms", "Lisez nos <b>conditions</b> & r\xc3\xa8gles"),
      Str("trail_summary", "%1$s sur %2$d sentiers (100%%)"),
      Str("forget_map", "N'oubliez pas votre carte"),
      Item("difficulty_levels", 0, "Facile (balis\xc3\xa9)"),
      Item("difficulty_levels", 2, "Difficile"),
      Form("hikers_count", "one", R"(<xliff:g id="count" example="1">%d</xliff:g> randonneur)"),
      Form("hikers_count", "other", R"(<xliff:g id="count" example="12">%d</xliff:g> randonneurs)"),
  };
  AndroidAdapter adapter;
  ASSERT_EQ(*adapter.GetWritePaths(source, "fr", entries), std::vector<std::string>{target});
  auto result = adapter.UpdateStrings(source, "fr", entries);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(*result, (UpdateResult{.updated = 4, .added = 4, .files = {target}}));

  const std::string want =
      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!-- Traductions fran\xc3\xa7"
      "aises de Trailhead. -->\r\n"
      "<resources xmlns:xliff=\"urn:oasis:names:tc:xliff:document:1.2\" "
      "xmlns:tools=\"http://schemas.android.com/tools\">\r\n"
      "    <!-- \xc3\x89"
      "cran d'accueil -->\r\n"
      "    <string name=\"welcome_title\">Bon retour, <xliff:g id=\"user_name\" "
      "example=\"Sam\">%1$s</xliff:g> !</string>\r\n"
      "    <string name='terms' tools:ignore=\"Typos\">Lisez nos <b>conditions</b> &amp; "
      "r\xc3\xa8gles</string>\r\n"
      "    <!-- <string name=\"trail_summary\">ancienne valeur</string> -->\r\n"
      "    <string-array name=\"difficulty_levels\">\r\n"
      "        <item>Facile (balis\xc3\xa9)</item>\r\n"
      "        <item></item>\r\n"
      "        <item>Difficile</item>\r\n"
      "    </string-array>\r\n"
      "    <plurals name=\"hikers_count\">\r\n"
      "        <item quantity=\"one\"><xliff:g id=\"count\" example=\"1\">%d</xliff:g> "
      "randonneur</item>\r\n"
      "        <item quantity=\"other\"><xliff:g id=\"count\" example=\"12\">%d</xliff:g> "
      "randonneurs</item>\r\n"
      "    </plurals>\r\n"
      "    <string name=\"forget_map\">N\\'oubliez pas votre carte</string>\r\n"
      "    <string name=\"trail_summary\">%1$s sur %2$d sentiers (100%%)</string>\r\n"
      "</resources>";
  EXPECT_EQ(ReadAll(target), want);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (auto lint = RunTool("xmllint", {"--noout", target})) {
    EXPECT_TRUE(lint->status.has_value()) << lint->error_output;
  }

  auto keys = adapter.GetExistingKeys({source}, "fr");
  ASSERT_TRUE(keys.has_value()) << keys.error().Text();
  EXPECT_EQ(*keys, (ExistingKeys{"welcome_title", "terms", "trail_summary", "forget_map",
                                 "difficulty_levels[0]", "difficulty_levels[2]", "hikers_count.one",
                                 "hikers_count.other"}));

  // A second run with the same values changes nothing more.
  ASSERT_TRUE(adapter.UpdateStrings(source, "fr", entries).has_value());
  EXPECT_EQ(ReadAll(target), want);
}

TEST(AndroidUpdateTest, AdapterPaths) {
  TempDir project;
  ScopedChdir in_project(project.path());
  const std::string source = "res/values/strings.xml";
  project.Write(source, "<resources/>");
  AndroidAdapter adapter;

  EXPECT_EQ(*adapter.UpdateStrings(source, "../x", {}), UpdateResult{});
  auto bad = adapter.UpdateStrings(source, "../x", {Str("a", "b")});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "invalid language code for path: \"../x\"");

  // A missing target is written whole; plural forms the language lacks are not counted.
  ScopedDroppedPluralFormWarning quiet([](std::string_view, std::string_view) {});
  auto created = adapter.UpdateStrings(
      source, "ja", {Str("a", "A"), Form("n", "one", "1"), Form("n", "other", "o")});
  ASSERT_TRUE(created.has_value()) << created.error().Text();
  EXPECT_EQ(*created,
            (UpdateResult{.updated = 0, .added = 2, .files = {"res/values-ja/strings.xml"}}));
  EXPECT_EQ(ReadAll("res/values-ja/strings.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n    <string "
            "name=\"a\">A</string>\n    <plurals name=\"n\">\n        <item "
            "quantity=\"other\">o</item>\n    </plurals>\n</resources>\n");

  // A target that leads out of the project is refused before anything is written.
  TempDir outside;
  outside.Write("strings.xml", "<resources></resources>");
  std::filesystem::create_directories("res");
  std::filesystem::create_directory_symlink(outside.path(), "res/values-de");
  EXPECT_FALSE(adapter.UpdateStrings(source, "de", {Str("a", "A")}).has_value());
  EXPECT_EQ(ReadAll(outside.Path("strings.xml")), "<resources></resources>");

  // A failure leaves the target untouched.
  project.Write("res/values-it/strings.xml", "<resources><string name=\"a\">x</string>");
  EXPECT_FALSE(adapter.UpdateStrings(source, "it", {Str("b", "B")}).has_value());
  EXPECT_EQ(ReadAll("res/values-it/strings.xml"), "<resources><string name=\"a\">x</string>");
}

}  // namespace
}  // namespace velkorin::frameworks::android
