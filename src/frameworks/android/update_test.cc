/*
 * Tests how translated entries are written into Android strings.xml text, on two levels. The lower
 * level calls UpdateStringsText and CheckStringsText on literal texts and compares the whole
 * output, so a changed byte outside the intended edits shows up as a failure. The upper level runs
 * AndroidAdapter in a temporary project made the working directory, going through extraction,
 * existing keys, update and read-back. Several tests feed one result into the next run, to show
 * that a repeated update adds nothing and shifts nothing. Where RunTool or ReadWithPython give a
 * result, the written file is also judged by a reader independent of the adapter.
 */
#include "frameworks/android/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "frameworks/adapter_test_support.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/android_test_support.h"
#include "frameworks/android/escape.h"
#include "frameworks/plural_filter.h"
#include "tests/support/project/project.h"

namespace velkorin::frameworks::android {
namespace {

using android::test_util::FixtureDir;
using android::test_util::ReadWithPython;
using android::test_util::RunTool;
using frameworks::test_util::ReadAll;
using frameworks::test_util::TempDir;
using testsupport::ScopedChdir;

// Leaves the array index and plural form at their defaults, which is what makes an entry a plain
// string. The arguments are taken by value so that they can be moved into the entry.
StringEntry Str(std::string key, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value)};
}
// The index is the zero-based position in the array: index 0 is the first item. An index beyond
// the array's end is allowed and makes the update fill the gap.
StringEntry Item(std::string key, int32_t index, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value), .array_index = index};
}
// Designated initializers must follow the order in which the struct declares its fields, so the
// value stands before the form here although the parameters come the other way round.
StringEntry Form(std::string key, std::string form, std::string value) {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

// Shows both meanings of "added" at once: "b" is a whole new element, and the "other" form is a
// new item of an element that already exists, so the count is 2. "b" lands after the plurals, not
// beside "a", because new elements go behind the last one in the file.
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

// Each case is one text, one list of entries and the complete expected text. Neither source facts
// nor reference forms are passed, so gaps are filled with empty items and new elements get no
// extra attributes.
TEST(AndroidUpdateTest, EditCases) {
  // One row of the table. To add an edge case, add a row; the loop below needs no change.
  struct Case {
    // Printed with a failed expectation, as the loop itself does not say which row it is on.
    const char* name;
    std::string text;
    std::vector<StringEntry> entries;
    // Compared as a whole and not by searching for parts, so lost white space, a moved comment or
    // a changed quote character fails the case too.
    std::string want;
    // Counts values written into items or strings that were already there, also when the old value
    // was blank or the element was self-closing. The namespace declaration put into the root is
    // not counted: the xliff case expects 1 and 0.
    int64_t updated;
    // Filler items are not counted. In the array case, indexes 0, 2 and 4 meet three existing
    // items: 0 and 2 are replaced, an empty item is put at 3 and "W" at 4, which gives updated 2
    // and added 1.
    int64_t added;
  };
  // The counts follow distinct keys, not entries. In the last row six entries name four keys: "b"
  // and "a" come twice and their later value "2" wins, "m" and "b" exist (updated 2), "a" and "z"
  // are new (added 2). In the row with new arrays, five entries give added 5, although the array
  // also receives an empty item at index 0, since its only entry has index 1.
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
      {"string beside an array of the same name, spaces kept",
       "<resources>\n<string-array name=\"a\"><item>arr</item></string-array>\n<string name=\"a\"> "
       " "
       "old  </string>\n<string name=\"a\" product=\"tablet\">second</string>\n"
       "<string name='q'>   </string>\n</resources>",
       {Str("a", "new"), Str("q", "Q")},
       "<resources>\n<string-array name=\"a\"><item>arr</item></string-array>\n<string name=\"a\"> "
       " "
       "new  </string>\n<string name=\"a\" product=\"tablet\">second</string>\n"
       "<string name='q'>   Q   </string>\n</resources>",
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
      // The white space before "/>" goes with it: no stray blank before the new ">".
      {"self-closing elements become full ones without taking later text",
       "<resources>\n<string name=\"k\"/>\n<plurals name=\"p\"><item quantity=\"one\" "
       "/></plurals>\n"
       "<string-array name=\"e\" />\n<string name=\"later\">keep</string>\n</resources>\n",
       {Str("k", "K"), Form("p", "one", "1"), Item("e", 0, "E")},
       "<resources>\n<string name=\"k\">K</string>\n<plurals name=\"p\"><item quantity=\"one\""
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
      {"the last entry of a key wins; new strings go in key order",
       "<resources>\n    <string name=\"m\">old</string>\n    <string name=\"b\">old</string>\n"
       "</resources>\n",
       {Str("z", "Z"), Str("b", "1"), Str("a", "1"), Str("m", "M"), Str("a", "2"), Str("b", "2")},
       "<resources>\n    <string name=\"m\">M</string>\n    <string name=\"b\">2</string>\n"
       "    <string name=\"a\">2</string>\n    <string name=\"z\">Z</string>\n</resources>\n",
       2,
       2},
  };
  // An ASSERT leaves the whole test, so a row whose update fails stops the rows after it; a mere
  // mismatch in text or counts lets the loop go on.
  for (const Case& c : cases) {
    auto updated = android::UpdateStringsText(c.text, c.entries);
    ASSERT_TRUE(updated.has_value()) << c.name << ": " << updated.error().Text();
    EXPECT_EQ(updated->text, c.want) << c.name;
    EXPECT_EQ(updated->updated, c.updated) << c.name;
    EXPECT_EQ(updated->added, c.added) << c.name;
  }
}

// A resource defined twice breaks the build, and an edit could reach only one of the two: such a
// target is refused whatever the update would write (a string and an array may share a name,
// and so may two products of one string).
TEST(AndroidUpdateTest, ResourceDefinedTwiceIsRefused) {
  // The rows differ in how the name is repeated. An item element with type "string" counts as the
  // same kind as a string element, so the second row is a duplicate although the tags differ.
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"string",
       "<resources><string name=\"a\">x</string><string name=\"a\">y</string></resources>"},
      {"string and string item",
       "<resources><string name=\"a\">x</string><item type=\"string\" name=\"a\">y</item>"
       "</resources>"},
      {"plurals",
       "<resources><plurals name=\"a\"><item quantity=\"other\">x</item></plurals>"
       "<plurals name=\"a\"><item quantity=\"other\">y</item></plurals></resources>"},
  };
  for (const auto& c : kCases) {
    // The entry writes "b", a key none of the texts has, so the failure can only come from the
    // scan of the existing elements and not from an edit of "a".
    auto failed = android::UpdateStringsText(c.text, {Str("b", "z")});
    ASSERT_FALSE(failed.has_value()) << c.name;
    EXPECT_EQ(failed.error().Text(), "resource \"a\" is defined twice") << c.name;
  }
}

TEST(AndroidUpdateTest, MissingResourcesCloseFailsOnlyWhenSomethingIsAppended) {
  // "a" alone could be replaced without a closing tag, as the table above shows. "new" has to be
  // inserted before </resources>, and that one entry fails the call as a whole, with no partly
  // updated text returned.
  auto failed = android::UpdateStringsText("<resources><string name=\"a\">x</string>",
                                           {Str("a", "y"), Str("new", "z")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "missing </resources> in strings.xml");
}

// The check that a run makes before it sends anything fails exactly where the update would.
TEST(AndroidUpdateTest, CheckFailsWhereTheUpdateFails) {
  // Shared by two rows. "list" has items 0 and 1, so index 1 is a replacement and index 3 an
  // addition with a gap at 2. "n" is self-closing, so its first form has to open the element.
  const std::string arrays =
      "<resources>\n  <string-array name=\"list\">\n    <item>a</item>\n    <item>b</item>\n"
      "  </string-array>\n  <plurals name=\"n\"/>\n</resources>\n";
  // There is no column for the expected outcome: the update's own result is the reference. A row
  // may therefore describe a success or a failure, and only a difference between the two functions
  // fails the test.
  const struct {
    const char* name;
    std::string text;
    std::vector<StringEntry> entries;
  } kCases[] = {
      {"defined twice",
       "<resources><string name=\"a\">x</string><string name=\"a\">y</string>",
       {Str("a", "z")}},
      {"no </resources>, nothing appended",
       "<resources><string name=\"a\">x</string>",
       {Str("a", "<b>y</b>")}},
      {"no </resources>, a string appended",
       "<resources><string name=\"a\">x</string>",
       {Str("a", "y"), Str("new", "z")}},
      {"a name no attribute can carry", "<resources></resources>", {Str("bad\x01", "z")}},
      {"the first of two such names in key order",
       "<resources><string name=\"a\">x</string></resources>",
       {Str("zz\x01", "z"), Str("a", "y"), Str("ok", "o"), Str("bb\x02", "b")}},
      {"a form no attribute can carry", arrays, {Form("n", "o\x02", "z")}},
      {"items replaced, added and plural forms opened",
       arrays,
       {Item("list", 1, "B"), Item("list", 3, "D"), Form("n", "one", "1"),
        Str("x", "<xliff:g>y</xliff:g>")}},
      {"a self-closing root opens", "<resources/>", {Str("a", "b"), Item("l", 0, "c")}},
  };
  // Both functions get the same text and entries, each with the default facts and forms.
  for (const auto& c : kCases) {
    auto updated = android::UpdateStringsText(c.text, c.entries);
    auto checked = android::CheckStringsText(c.text, c.entries);
    // Has to hold before the texts are compared: error() is read from both results below, and that
    // is valid only when both have failed.
    ASSERT_EQ(checked.has_value(), updated.has_value()) << c.name;
    if (!updated) {
      // The same message is demanded, not just any failure. With several bad names, as "zz" and
      // "bb" in one row, both functions must settle on the same one to report.
      EXPECT_EQ(checked.error().Text(), updated.error().Text()) << c.name;
    }
  }

  // From here on the same agreement is checked through the adapter, on files. The working
  // directory is switched because the adapter is given paths relative to the project.
  TempDir project;
  // Declared after the project, so it is destroyed first, while the project object still exists.
  ScopedChdir in_project(project.path());
  project.Write("res/values/strings.xml", "<resources/>");
  // The Italian target has no </resources>: replacing "a" works, adding any new string does not.
  // The two calls below use one entry of each sort.
  project.Write("res/values-it/strings.xml", "<resources><string name=\"a\">x</string>");
  AndroidAdapter adapter(frameworks::test_util::Services());
  // Success is an empty list. The language picks the target, here res/values-it, while the path
  // passed in is that of the source.
  EXPECT_EQ(
      *adapter.CheckUpdate("res/values/strings.xml", "it", std::vector<StringEntry>{Str("a", "A")}),
      std::vector<std::string>{});
  auto refused =
      adapter.CheckUpdate("res/values/strings.xml", "it", std::vector<StringEntry>{Str("b", "B")});
  ASSERT_FALSE(refused.has_value());
  // The adapter puts the path of the target, not of the source, in front of the message from the
  // text update.
  EXPECT_EQ(refused.error().Text(),
            "failed to update res/values-it/strings.xml: missing </resources> in strings.xml");
  // A check must leave the file as it was, also after a call that would have replaced "a".
  EXPECT_EQ(ReadAll("res/values-it/strings.xml"), "<resources><string name=\"a\">x</string>");

  // A missing target is written whole: its check needs no entries, but still its path. One in a
  // folder that leads out of the project is refused also then.
  EXPECT_TRUE(adapter.CheckReadsEntries("res/values/strings.xml", "it"));
  EXPECT_FALSE(adapter.CheckReadsEntries("res/values/strings.xml", "de"));
  EXPECT_EQ(*adapter.CheckUpdate("res/values/strings.xml", "de", {}), std::vector<std::string>{});
  TempDir outside;
  // The folder name looks like a normal French target; only following the link shows that it lies
  // outside the project.
  std::filesystem::create_directory_symlink(outside.path(), project.Path("res/values-fr"));
  EXPECT_FALSE(adapter.CheckReadsEntries("res/values/strings.xml", "fr"));
  EXPECT_FALSE(adapter.CheckUpdate("res/values/strings.xml", "fr", {}).has_value());
}

// The French target of the fixture has a BOM, CRLF line endings, comments, a single-quoted
// name, a tools: attribute, a commented-out copy of a key and no final line break.
TEST(AndroidUpdateTest, FixtureTargetChangesOnlyTheEditedTextsAndTheAppendedBlock) {
  // The two relative paths serve both below the fixture folder and in the temporary project, so
  // the same strings copy the files and address them afterwards.
  const std::string source = "app/src/main/res/values/strings.xml";
  const std::string target = "app/src/main/res/values-fr/strings.xml";
  TempDir project;
  project.Write(source, ReadAll(FixtureDir() + "/" + source));
  project.Write(target, ReadAll(FixtureDir() + "/" + target));
  // A mode unlike the usual 0644, so that the check after the update can tell a kept mode from one
  // given to a newly made file.
  ASSERT_EQ(::chmod(project.Path(target).c_str(), 0640), 0);
  ScopedChdir in_project(project.path());

  // Values are given as display text: the bare "&" in "terms" and the apostrophe in "forget_map"
  // must be escaped on writing, while the b and xliff:g tags must stay markup. Index 1 of the
  // array is left out on purpose.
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
  AndroidAdapter adapter(frameworks::test_util::Services());
  // The write path is asked for before the update, and the update must then report the same single
  // file.
  ASSERT_EQ(*adapter.GetWritePaths(source, "fr", entries), std::vector<std::string>{target});
  auto result = adapter.UpdateStrings(source, "fr", entries);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // The counts add up to the eight entries; the empty item at index 1 is in neither. The
  // commented-out "trail_summary" does not count as present, so that string is added.
  EXPECT_EQ(*result, (UpdateResult{.updated = 4, .added = 4, .files = {target}}));

  // Some literals are split in the middle of a word, because a hex escape takes in every hex digit
  // that follows: written in one piece, the "a" of "aises" or the "c" of "cran" would become part
  // of the escape. The appended strings stand after the plurals in key order, with CRLF like the
  // rest, and the text still ends without a line break.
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
  // The mask drops the file type bits and keeps only the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // This check runs only if RunTool gives a result; the test does not fail without one.
  if (auto lint = RunTool("xmllint", {"--noout", target})) {
    EXPECT_TRUE(lint->status.has_value()) << lint->error_output;
  }

  auto keys = adapter.GetExistingKeys({source}, "fr");
  ASSERT_TRUE(keys.has_value()) << keys.error().Text();
  // "difficulty_levels[1]" is missing although the file now has an item there: an empty item does
  // not count as translated, so a later run would still offer that string.
  EXPECT_EQ(*keys, (ExistingKeys{"welcome_title", "terms", "trail_summary", "forget_map",
                                 "difficulty_levels[0]", "difficulty_levels[2]", "hikers_count.one",
                                 "hikers_count.other"}));

  // A second run with the same values changes nothing more.
  ASSERT_TRUE(adapter.UpdateStrings(source, "fr", entries).has_value());
  EXPECT_EQ(ReadAll(target), want);
}

// The text an XML reader gives for a value written as markup: kept tags removed.
std::string WithoutTags(std::string_view value) {
  std::string out;
  // Jumps from each "<" to just behind the next ">" and copies all else: "Tap <b>here</b> now"
  // becomes "Tap here now". The value must close each tag it opens. References are not decoded, as
  // values come here already read.
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '<') {
      i = value.find('>', i) + 1;
    } else {
      out += value[i++];
    }
  }
  return out;
}

// Every case of the fidelity fixture through a full write twice, as translate does it: extract,
// a fake translation "[L] " + source for each entry the target lacks, update in place, read the
// target back (our reader, Python's and xmllint); the second pass has nothing left to send.
TEST(AndroidUpdateTest, FidelityFixtureRoundTripsTwice) {
  const std::string fixture = FixtureDir() + "/fidelity/";
  const std::string source = "res/values/strings.xml";
  TempDir project;
  project.Write(source, ReadAll(fixture + "source-strings.xml"));
  project.Write("res/values-fr/strings.xml", ReadAll(fixture + "values-fr-strings.xml"));
  project.Write("res/values-iw/strings.xml", ReadAll(fixture + "values-iw-strings.xml"));
  ScopedChdir in_project(project.path());
  AndroidAdapter adapter(frameworks::test_util::Services());

  auto entries = adapter.ExtractStrings({source});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  std::map<std::string, std::string> source_values;
  // Keyed by UniqueID and not by key, because the items of an array, the forms of a plural and the
  // product variants of a string share one key: "colors[0]", "apples.one", "title#tablet".
  for (const StringEntry& e : *entries) source_values[UniqueID(e)] = e.value;
  // As Android displays them: quoting, white space and escapes read; comments and references
  // are not sent; the product variant has its own id.
  const std::map<std::string, std::string> want_values = {
      {"padded", "  padded  "},        {"wrapped", "A value wrapped over two lines"},
      {"quoted", "Hello world"},       {"percent", "100% sure"},
      {"title", "Phone title"},        {"title#tablet", "Tablet title"},
      {"html", "Tap <b>here</b> now"}, {"markup", "Tap <b>here</b> now"},
      {"commented", "Visible text"},   {"emoji", "Smile \xF0\x9F\x98\x80"},
      {"generic", "Generic item"},     {"colors[0]", "Red"},
      {"colors[2]", "Blue"},           {"apples.one", "One apple"},
      {"apples.other", "%d apples"},
  };
  EXPECT_EQ(source_values, want_values);

  // Three kinds of target: "fr" has a file, "he" has one in the folder with the older code "iw",
  // and "de" has none, so the first pass creates it.
  const std::map<std::string, std::string> targets = {{"fr", "res/values-fr/strings.xml"},
                                                      {"he", "res/values-iw/strings.xml"},
                                                      {"de", "res/values-de/strings.xml"}};
  for (const auto& [language, target] : targets) {
    SCOPED_TRACE(language);
    for (int pass = 0; pass < 2; ++pass) {
      auto existing = adapter.GetExistingKeys({source}, language);
      ASSERT_TRUE(existing.has_value()) << existing.error().Text();
      std::vector<StringEntry> translations;
      for (const StringEntry& e : *entries) {
        // Only what the target lacks is sent, so values already translated, as two in the Hebrew
        // file, must survive the update.
        if (existing->contains(UniqueID(e))) continue;
        StringEntry t = e;
        t.value = "[L] " + e.value;
        translations.push_back(std::move(t));
      }
      if (pass == 1) {
        // The message after << is evaluated only when the expectation fails, so front() is never
        // called on an empty vector.
        EXPECT_TRUE(translations.empty()) << UniqueID(translations.front());
        break;
      }
      // Guards the test itself: were nothing missing on the first pass, the update would not be
      // exercised at all.
      ASSERT_FALSE(translations.empty());
      auto written = adapter.UpdateStrings(source, language, translations);
      ASSERT_TRUE(written.has_value()) << written.error().Text();
      EXPECT_EQ(written->files, std::vector<std::string>{target});
    }
    const std::string text = ReadAll(target);
    if (auto lint = RunTool("xmllint", {"--noout", target})) {
      EXPECT_TRUE(lint->status.has_value()) << lint->error_output << text;
    }

    // Our reader: every value the source sent comes back as "[L] " + source (the Hebrew target
    // kept its one translated value and its first array item).
    auto reread = adapter.ExtractStrings({target});
    ASSERT_TRUE(reread.has_value()) << reread.error().Text();
    std::map<std::string, std::string> target_values;
    for (const StringEntry& e : *reread) target_values[UniqueID(e)] = e.value;
    std::map<std::string, std::string> want_target;
    for (const auto& [id, value] : want_values) want_target[id] = "[L] " + value;
    if (language == "he") {
      want_target["markup"] = "Old <b>text</b>";
      want_target["colors[0]"] = "Old red";
    }
    EXPECT_EQ(target_values, want_target) << text;

    // Python's reader, with Android's display rules of its own: the same text, tags written
    // as markup removed, no duplicate ids, the reference item in place.
    if (auto independent = ReadWithPython(target)) {
      std::map<std::string, std::string> python;
      for (const auto& [id, value] : *independent) {
        // emplace refuses an id that is already there, and so reveals duplicates. The map filled
        // from the adapter's reader above would let a later value silently replace an earlier one.
        EXPECT_TRUE(python.emplace(id, value).second) << "duplicate " << id << "\n" << text;
      }
      std::map<std::string, std::string> want_python;
      for (const auto& [id, value] : want_target) {
        // "html" keeps its tags because they are escaped in the file and thus plain text to an XML
        // reader. In the other values a tag is real markup, which that reader drops.
        want_python[id] = id == "html" ? value : WithoutTags(value);
      }
      // This item was never among the translations. It must have been filled in from the source,
      // so that "Blue" stays at index 2.
      want_python["colors[1]"] = "@string/title";
      EXPECT_EQ(python, want_python) << text;
    }

    // Attributes kept, references and comments as Android needs them.
    EXPECT_NE(text.find(R"(<string name="percent" formatted="false">)"), std::string::npos);
    EXPECT_NE(text.find(R"(<string name="title" product="tablet">)"), std::string::npos);
    EXPECT_NE(text.find("<item>@string/title</item>"), std::string::npos) << text;
    // The tags of "html" must be written back escaped; as real tags they would turn the displayed
    // text into styling.
    EXPECT_NE(text.find("[L] Tap &lt;b&gt;here&lt;/b&gt; now"), std::string::npos) << text;
    // A backslash before the "@" would make the reference ordinary text.
    EXPECT_EQ(text.find("\\@"), std::string::npos) << text;
    EXPECT_EQ(text.find("not for translators"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stale"), std::string::npos) << text;
  }
  // The legacy Hebrew folder was used, no second one made beside it.
  EXPECT_FALSE(std::filesystem::exists("res/values-he"));
  // The blank lines that stood before </resources> must still stand there, after the last element
  // and not in front of newly added ones.
  EXPECT_TRUE(ReadAll("res/values-iw/strings.xml").ends_with("</plurals>\n\n\n</resources>\n"))
      << ReadAll("res/values-iw/strings.xml");
}

// Each run takes the output of the one before, so white space gained or lost by a single update
// would build up over three runs.
TEST(AndroidUpdateTest, RepeatedRunsKeepTheBlankLinesBeforeTheClosingTags) {
  std::string text =
      "<resources>\n    <string name=\"a\">A</string>\n    <string-array name=\"l\">\n"
      "        <item>0</item>\n\n    </string-array>\n\n\n</resources>\n";
  for (int run = 1; run <= 3; ++run) {
    const std::string n = std::to_string(run);
    // Run 1 adds "s1" and item 1, run 2 "s2" and item 2, and so on. The array starts with item 0
    // alone, so each index is exactly the next free one and no filler is needed.
    auto updated = android::UpdateStringsText(text, {Str("s" + n, n), Item("l", run, n)});
    ASSERT_TRUE(updated.has_value()) << updated.error().Text();
    text = updated->text;
  }
  // The new items stand above the array's blank line and the new strings above the two blank lines
  // at the end, in the order of the runs.
  EXPECT_EQ(text,
            "<resources>\n    <string name=\"a\">A</string>\n    <string-array name=\"l\">\n"
            "        <item>0</item>\n        <item>1</item>\n        <item>2</item>\n"
            "        <item>3</item>\n\n    </string-array>\n    <string name=\"s1\">1</string>\n"
            "    <string name=\"s2\">2</string>\n    <string name=\"s3\">3</string>\n\n\n"
            "</resources>\n");
}

TEST(AndroidUpdateTest, AdapterPaths) {
  TempDir project;
  ScopedChdir in_project(project.path());
  const std::string source = "res/values/strings.xml";
  project.Write(source, "<resources/>");
  AndroidAdapter adapter(frameworks::test_util::Services());

  // With no entries the call succeeds before the language code is looked at; the next call shows
  // the same code refused as soon as there is something to write.
  EXPECT_EQ(*adapter.UpdateStrings(source, "../x", {}), UpdateResult{});
  auto bad = adapter.UpdateStrings(source, "../x", {Str("a", "b")});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "invalid language code for path: \"../x\"");

  // A missing target is written whole; plural forms the language lacks are not counted.
  frameworks::test_util::CapturedWarnings quiet;
  auto created = adapter.UpdateStrings(
      source, "ja", {Str("a", "A"), Form("n", "one", "1"), Form("n", "other", "o")});
  ASSERT_TRUE(created.has_value()) << created.error().Text();
  // Three entries went in, but added is 2: "a" and the form "other". A file created from nothing
  // has no updated values.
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
  // Reading the file behind the link afterwards shows that the refusal came before the write, not
  // after it.
  EXPECT_FALSE(adapter.UpdateStrings(source, "de", {Str("a", "A")}).has_value());
  EXPECT_EQ(ReadAll(outside.Path("strings.xml")), "<resources></resources>");

  // A failure leaves the target untouched.
  project.Write("res/values-it/strings.xml", "<resources><string name=\"a\">x</string>");
  // "b" is not in the file, so it has to be appended, which this text without </resources> does
  // not allow.
  auto failed = adapter.UpdateStrings(source, "it", std::vector<StringEntry>{Str("b", "B")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(),
            "failed to update res/values-it/strings.xml: missing </resources> in strings.xml");
  EXPECT_EQ(ReadAll("res/values-it/strings.xml"), "<resources><string name=\"a\">x</string>");
}

}  // namespace
}  // namespace velkorin::frameworks::android

namespace velkorin::frameworks::android {
namespace {

// References in the attributes of inline tags come back as they went out: the reader keeps a
// tag as written, so a translation of "?a=1&amp;b=2" holds "&amp;", which is written as it is
// (not "&amp;amp;"); "&quot;" and "&lt;" likewise. A bare "&" is still escaped. Fresh and in
// place, twice over: the second pass finds everything translated and changes no byte.
TEST(AndroidUpdateTest, AttributeReferencesRoundTrip) {
  const std::string source = "res/values/strings.xml";
  // A raw string, placed in the source file exactly as it stands. Its references are therefore
  // part of the XML text, and the extracted value must equal this string with none of them
  // decoded.
  const std::string link =
      R"(See <a href="https://example.com/?a=1&amp;b=2&amp;c=&quot;3&quot;" title="&lt;docs&gt;">the docs</a>)";
  TempDir project;
  project.Write(source,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
                "    <string name=\"link\">" +
                    link +
                    "</string>\n"
                    "    <string name=\"bare\">Go <a href=\"?x=1&amp;y=2\">there</a></string>\n"
                    "</resources>\n");
  ScopedChdir in_project(project.path());
  AndroidAdapter adapter(frameworks::test_util::Services());
  auto entries = adapter.ExtractStrings({source});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  // The test relies on the file's order: "link" comes first, and front() is used for it here and
  // again in the last update.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->front().value, link);

  // The empty string stands for no target file. In the other round "link" is replaced inside its
  // element while "bare" is appended, so both ways of writing a value are covered.
  for (const char* existing :
       {"", "<resources>\n    <string name=\"link\">old</string>\n</resources>\n"}) {
    SCOPED_TRACE(*existing ? "in place" : "fresh");
    // Without this the second round would start from the first round's output; the first round
    // needs it gone too, so that the target is really missing.
    std::filesystem::remove_all("res/values-de");
    if (*existing) project.Write("res/values-de/strings.xml", existing);
    std::vector<StringEntry> translations;
    for (const StringEntry& e : *entries) {
      StringEntry t = e;
      // The service may hand the link back as it was sent or with its "&" decoded.
      t.value = e.key == "bare" ? R"(Geh <a href="?x=1&y=2">dorthin</a>)" : "[de] " + e.value;
      translations.push_back(std::move(t));
    }
    auto written = adapter.UpdateStrings(source, "de", translations);
    ASSERT_TRUE(written.has_value()) << written.error().Text();
    const std::string target = "res/values-de/strings.xml";
    const std::string text = ReadAll(target);
    EXPECT_NE(text.find("<string name=\"link\">[de] " + link + "</string>"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(<a href="?x=1&amp;y=2">dorthin</a>)"), std::string::npos) << text;
    // The mark of double escaping, searched for in the whole file so that both strings are
    // covered.
    EXPECT_EQ(text.find("&amp;amp;"), std::string::npos) << text;
    if (auto lint = RunTool("xmllint", {"--noout", target})) {
      EXPECT_TRUE(lint->status.has_value()) << lint->error_output << text;
    }
    // Read back: the same value the update was given for the link; the next pass sends nothing.
    auto reread = adapter.ExtractStrings({target});
    ASSERT_TRUE(reread.has_value()) << reread.error().Text();
    std::map<std::string, std::string> values;
    for (const StringEntry& e : *reread) values[e.key] = e.value;
    EXPECT_EQ(values["link"], "[de] " + link);
    auto keys = adapter.GetExistingKeys({source}, "de");
    ASSERT_TRUE(keys.has_value());
    EXPECT_TRUE(keys->contains("link") && keys->contains("bare"));
    // Sends "link" alone: writing a value that is already there must give the same bytes, and
    // "bare", which is not among the entries, must stay.
    auto again = adapter.UpdateStrings(source, "de", {translations.front()});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(ReadAll(target), text);
  }
}

// A translation is display text and reads back as given: its backslashes are written as
// backslashes, so no escape in it ("\u0000") can turn into a character the file may not carry.
TEST(AndroidUpdateTest, TranslationsReadBackAsGiven) {
  AndroidAdapter adapter(frameworks::test_util::Services());
  for (std::string_view value :
       {"plain text", R"(Nul\u0000 \u0007)", R"(not \\u0000)", R"(Don\'t)"}) {
    EXPECT_EQ(adapter.TranslationAsRead(value), std::nullopt) << value;
    // Only the text part of the formatted value is used, wrapped in the smallest file the parser
    // can read one string from.
    const std::string xml =
        "<resources><string name=\"k\">" + FormatValueText(value).text + "</string></resources>";
    auto read = android::ParseStringsXMLContent(xml, "t.xml");
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().value, value);
  }
}

}  // namespace
}  // namespace velkorin::frameworks::android
