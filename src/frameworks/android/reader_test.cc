/*
 * Checks how Android string resources are read, both through AndroidAdapter and through the
 * parsing functions beneath it. Input comes from a shared fixture, from small XML texts written to
 * a temporary directory, or straight from memory, and the tests compare whole entries, ids or
 * error texts. Several tests run two routes over the same text and require equal results, so a
 * change to one route has to be matched in the other. Expected line numbers, texts and the entry
 * count of 14 are tied to the fixture, so editing it means updating them here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

#include "frameworks/adapter_test_support.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/android_test_support.h"

namespace velkorin::frameworks::android {
namespace {

using frameworks::test_util::ReadAll;
using frameworks::test_util::TempDir;

std::string SourceFixture() {
  return android::test_util::FixtureDir() + "/app/src/main/res/values/strings.xml";
}

// Fills in the fields that all fixture entries have and sets the file to the fixture path.
// Placeholders, array index and plural form stay at their defaults, and the caller sets them on
// want.back() right after the push.
StringEntry Entry(std::string key, std::string value, int32_t line, std::string comment = "") {
  StringEntry e{.key = std::move(key), .value = std::move(value), .line = line};
  e.file = SourceFixture();
  e.comment = std::move(comment);
  return e;
}

TEST(AndroidReaderTest, ReadsTheFixtureSource) {
  AndroidAdapter adapter(frameworks::test_util::Services());
  auto entries = adapter.ExtractStrings({SourceFixture()});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();

  using P = PlaceholderInfo;
  // Entries are compared whole and by position, so this list must follow the order of the result,
  // and each line number must match the fixture.
  std::vector<StringEntry> want;
  want.push_back(Entry("welcome_title",
                       R"(Welcome back, <xliff:g id="user_name" example="Sam">%1$s</xliff:g>!)", 9,
                       "Greeting on the welcome screen."));
  // An xliff:g wrapper supplies the example and id of its placeholder. A bare specifier, as in the
  // next entry, has only its pattern, and the escaped percent in "100%%" yields no placeholder.
  want.back().placeholders = {P{.pattern = "%1$s", .example = "Sam", .id = "user_name"}};
  want.push_back(Entry("trail_summary", "%1$s of %2$d trails done (100%%)", 10));
  want.back().placeholders = {P{.pattern = "%1$s"}, P{.pattern = "%2$d"}};
  // Inline tags stay in the value as written, while the ampersand is expected decoded: XML text
  // cannot hold it bare outside CDATA.
  want.push_back(Entry("terms", "Read our <b>terms</b> & conditions", 11));
  want.push_back(Entry("forget_map", "Don't forget your map", 12));
  want.push_back(Entry("loading", "Loading\xE2\x80\xA6", 13));
  want.push_back(Entry("keep_going", "It's a long way: keep going", 14));
  // The CDATA wrapper is part of the expected value, so the tags inside it remain distinguishable
  // from real markup.
  want.push_back(Entry("start_help", "<![CDATA[Tap <b>Start</b> to begin]]>", 15));
  want.push_back(Entry("two_lines", "First line\nSecond line", 16));
  want.push_back(Entry("debug_label", "Debug build", 18));
  // Items of one array share key, line and comment, and only the zero-based array_index tells them
  // apart.
  for (int64_t i = 0; i < 3; ++i) {
    const char* levels[] = {"Easy", "Moderate", "Hard"};
    want.push_back(Entry("difficulty_levels", levels[i], 21, "Difficulty levels, easiest first."));
    want.back().array_index = i;
  }
  for (const char* form : {"one", "other"}) {
    std::string example = form == std::string("one") ? "1" : "12";
    std::string noun = form == std::string("one") ? "hiker" : "hikers";
    want.push_back(Entry("hikers_count",
                         R"(<xliff:g id="count" example=")" + example + R"(">%d</xliff:g> )" + noun,
                         28, "Number of hikers on a trail."));
    want.back().plural_form = form;
    want.back().placeholders = {P{.pattern = "%d", .example = example, .id = "count"}};
  }
  // Stops here on a size mismatch, because the loop indexes the result by positions of the
  // expected list.
  ASSERT_EQ(entries->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*entries)[i], want[i]) << want[i].key;
}

TEST(AndroidReaderTest, BrokenFilesAreErrors) {
  std::string source = ReadAll(SourceFixture());
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    const char* want_text;  // part of the error text
  };
  const Case cases[] = {
      {"cut inside a string", source.substr(0, source.find("Loading") + 3), "line 13"},
      {"cut between elements", source.substr(0, source.find("<!-- Difficulty")), "no element"},
      {"mismatched end tag", "<resources><string name=\"a\">x</strin></resources>", "mismatched"},
      {"undeclared entity", "<resources><string name=\"a\">&nbsp;</string></resources>",
       "undefined entity"},
      {"entity declaration",
       "<!DOCTYPE r [<!ENTITY e \"boom\">]><resources><string name=\"a\">&e;</string></resources>",
       "entity declaration e"},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><resources><string "
       "name=\"a\">x</string></resources>",
       "encoding \"ISO-8859-1\" declared"},
      {"text after the root", "<resources/>junk", "junk after"},
  };
  AndroidAdapter adapter(frameworks::test_util::Services());
  for (const Case& c : cases) {
    std::string path = dir.Write("values/strings.xml", c.content);
    auto entries = adapter.ExtractStrings({path});
    ASSERT_FALSE(entries.has_value()) << c.name;
    // Every syntax error starts the same way, with the path and then a line number. The next check
    // looks for the part specific to the case.
    EXPECT_TRUE(entries.error().Text().starts_with("failed to extract strings from " + path +
                                                   ": XML syntax error on line "))
        << entries.error().Text();
    EXPECT_NE(entries.error().Text().find(c.want_text), std::string::npos)
        << c.name << ": " << entries.error().Text();
  }
  // A missing file is an error of ExtractStrings too.
  EXPECT_FALSE(adapter.ExtractStrings({dir.Path("missing.xml")}).has_value());
}

// Shows which elements become entries and under which id. Ids are compared as an ordered list, so
// document order counts too.
TEST(AndroidReaderTest, ElementRules) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> want_ids;  // UniqueIDs, "=" and the value
  };
  // Only the exact value "false" turns translation off, so "False" still gives e. A string that is
  // blank or lacks a name is dropped, but blank array items are kept so that later ones hold their
  // index: z stays arr[2] after two blanks. A plural item without a quantity gets the bare id p.
  // Namespace prefixes are ignored on elements and attributes alike, so a:translatable="false"
  // drops x, and a:name="first" wins over name="second" because it comes first.
  const Case cases[] = {
      {"empty file", "", {}},
      {"only a declaration and a comment",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->",
       {}},
      {"translatable",
       R"(<resources><string name="a" translatable="false">A</string>
<string-array name="b" translatable="false"><item>B</item></string-array>
<plurals name="c" translatable="false"><item quantity="one">C</item></plurals>
<string name="d" translatable="true">D</string><string name="e" translatable="False">E</string>
</resources>)",
       {"d=D", "e=E"}},
      {"no name, empty name, blank values",
       R"(<resources><string>x</string><string name="">y</string><string name="b"> </string>
<string name="n">\n</string><string name="self"/><string-array name="arr"><item/><item> </item>
<item>z</item></string-array><plurals name="p"><item>q</item></plurals></resources>)",
       {"arr[0]=", "arr[1]=", "arr[2]=z", "p=q"}},
      {"nested elements and prefixes",
       R"(<resources><group><string name="g">in group</string></group>
<a:string name="pre">prefixed</a:string><string name="x" a:translatable="false">no</string>
<string-array name="arr"><x><item>deep</item></x></string-array></resources>)",
       {"g=in group", "pre=prefixed", "arr[0]=deep"}},
      {"generic items and the first attribute of a name",
       R"(<resources><item type="string" name="g">generic</item><item type="dimen" name="d">4dp</item>
<item name="t" type="string" translatable="false">no</item>
<string a:name="first" name="second">twice named</string></resources>)",
       {"g=generic", "first=twice named"}},
      {"CRLF and BOM",
       "\xEF\xBB\xBF<resources>\r\n<string name=\"a\">one\r\ntwo</string>\r\n</resources>\r\n",
       // A value wrapped over two lines reads as Android reads it, with one space.
       {"a=one two"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.Write("strings.xml", c.content);
    auto entries = android::ParseStringsXML(path);
    // A file that is empty or has no root element must succeed with no entries, not fail.
    ASSERT_TRUE(entries.has_value()) << c.name << ": " << entries.error().Text();
    std::vector<std::string> ids;
    for (const StringEntry& e : *entries) ids.push_back(UniqueID(e) + "=" + e.value);
    EXPECT_EQ(ids, c.want_ids) << c.name;
  }
}

// A file gives the entries its text gives, read in place (a regular file) or whole first (one
// that is not).
TEST(AndroidReaderTest, AFileReadsAsItsText) {
  const std::string text = ReadAll(SourceFixture());
  TempDir dir;
  // Written before the pipe is made, since mkfifo needs the values directory to exist already.
  const std::string regular = dir.Write("values/strings.xml", text);
  const std::string pipe = dir.Path("values/pipe.xml");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread
  // while this one parses. Done on one thread, the test would hang.
  std::thread writer([&] { std::ofstream(pipe) << text; });
  // What is read from a pipe is gone, so it is parsed once and the result is kept for the loop
  // below.
  auto from_pipe = android::ParseStringsXML(pipe);
  // Joined before any further assertion, because a failing ASSERT returns from the test and
  // destroying a joinable thread ends the process.
  writer.join();
  for (const auto& [path, read] :
       {std::pair{regular, android::ParseStringsXML(regular)}, std::pair{pipe, from_pipe}}) {
    ASSERT_TRUE(read.has_value()) << path << ": " << read.error().Text();
    // Parsed under the same path as the file, since entries carry their file and would otherwise
    // differ.
    auto want = android::ParseStringsXMLContent(text, path);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(*read, *want) << path;
    // Nine strings, three array items and two plural forms. The fixed count also catches both
    // routes going wrong in the same way.
    EXPECT_EQ(read->size(), 14u);
  }
}

TEST(AndroidReaderTest, CommentsAndLines) {
  const char* content = R"(<!-- before resources -->
<resources>
  <!-- first --><!-- second -->
  <string name="a">A</string>
  <!-- for nobody --><group/>
  <string name="b">B</string>
  <string name='c'>C</string>
  <string name="a">again</string>
</resources>)";
  TempDir dir;
  auto entries = android::ParseStringsXML(dir.Write("strings.xml", content));
  ASSERT_TRUE(entries.has_value());
  // The repeated name is not merged: both "a" entries are returned.
  ASSERT_EQ(entries->size(), 4u);
  // Of two comments in a row, the one nearest the element counts.
  EXPECT_EQ((*entries)[0].comment, "second");
  EXPECT_EQ((*entries)[0].line, 8);  // the last line that declares the name
  EXPECT_EQ((*entries)[1].comment, "");
  EXPECT_EQ((*entries)[1].line, 6);
  EXPECT_EQ((*entries)[2].line, 0);  // single quotes give no line
}

TEST(AndroidReaderTest, ExistingKeysReadTheTargetOfTheSameName) {
  TempDir d;
  // The source declares nothing, so every key found below must come from the target file.
  d.Write("res/values/arrays.xml", "<resources/>");
  d.Write("res/values-pt-rBR/arrays.xml",
          R"(<resources><string-array name="colors"><item>vermelho</item><item> </item>
</string-array><plurals name="n"><item quantity="one">um</item></plurals>
<string name="s">S</string></resources>)");
  d.Write("res/values-pt-rBR/strings.xml",
          R"(<resources><string name="other">x</string></resources>)");
  AndroidAdapter adapter(frameworks::test_util::Services());
  auto keys = adapter.GetExistingKeys({d.Path("res/values/arrays.xml")}, "pt-BR");
  ASSERT_TRUE(keys.has_value()) << keys.error().Text();
  // The blank item gives no colors[1]. Strings and plurals count although the file is called
  // arrays.xml, while "other" is absent because it sits in strings.xml.
  EXPECT_EQ(*keys, (ExistingKeys{"colors[0]", "n.one", "s"}));

  // A target file that does not exist yet means no keys, not an error.
  EXPECT_TRUE(adapter.GetExistingKeys({d.Path("res/values/arrays.xml")}, "de")->empty());
  auto bad = adapter.GetExistingKeys({d.Path("res/values/arrays.xml")}, "../x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "invalid language code for path: \"../x\"");

  // A target that exists but cannot be parsed must fail, so that it is not mistaken for one
  // without translations.
  d.Write("res/values-fr/arrays.xml", "<resources><string name=\"a\">x");
  auto broken = adapter.GetExistingKeys({d.Path("res/values/arrays.xml")}, "fr");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Text().starts_with("failed to extract strings from " +
                                                d.Path("res/values-fr/arrays.xml") + ": "));
}

// The ids read straight from the text are those collected from the entries, and a file that
// fails fails alike.
TEST(AndroidReaderTest, KeysReadStraightAreThoseOfTheEntries) {
  // Mixes values that are blank in different spellings, such as character references, quotes and
  // escapes, with repeated names and texts that cannot be read. No outcome is written down here:
  // the two routes only have to agree.
  const char* const files[] = {
      "",
      "<resources/>",
      R"(<resources><string name="a">A</string><string name="blank"> &#32; </string>
<string name="quoted">"  "</string><string name="escaped">\u0020</string>
<string name="nbsp">&#160;</string><string name="markup"><b>B</b></string>
<string name="off" translatable="false">x</string><string name="">x</string></resources>)",
      R"(<resources><string-array name="list"><item>one</item><item> </item><item>"3"</item>
<item/><item>five</item></string-array><plurals name="n"><item quantity="one">1</item>
<item quantity="few">   </item><item>no quantity</item><item quantity="other">&amp;</item>
</plurals><string name="a">first</string><string name="a">again</string></resources>)",
      "<resources><string name=\"a\">x",
      "<?xml version=\"1.0\" encoding=\"latin1\"?><resources/>",
      "<!DOCTYPE r [<!ENTITY e \"x\">]><resources/>",
  };
  const std::string path = "res/values-de/strings.xml";
  for (const char* file : files) {
    // Both sets start with a key of their own, so a route that cleared the set instead of adding
    // to it would differ from the other.
    ExistingKeys from_entries{"kept"};
    const auto collected = CollectExistingKeysFromFile(
        path, [&](const std::string&) { return android::ParseStringsXMLContent(file, path); },
        from_entries);
    ExistingKeys straight{"kept"};
    const auto added = android::AddStringsXMLKeys(file, path, straight);
    ASSERT_EQ(added.has_value(), collected.has_value()) << file;
    // AddStringsXMLKeys reports the bare error, while the collecting route puts the path in front,
    // so the prefix is added before comparing.
    if (!added) {
      EXPECT_EQ("failed to extract strings from " + path + ": " + added.error().Text(),
                collected.error().Text());
      continue;
    }
    EXPECT_EQ(straight, from_entries) << file;
  }
}

TEST(AndroidReaderTest, DefaultPathsAndTargetPaths) {
  EXPECT_EQ(AndroidAdapter(frameworks::test_util::Services()).GetDefaultPaths(),
            std::vector<std::string>{"app/src/main/res/values/strings.xml"});
  // A region becomes "-r" plus the region, a script needs the "b+" form with plus signs, and a
  // path without a values directory gains one.
  EXPECT_EQ(android::TargetPath("app/src/main/res/values/strings.xml", "pt-BR"),
            "app/src/main/res/values-pt-rBR/strings.xml");
  EXPECT_EQ(android::TargetPath("res/values/arrays.xml", "zh-Hans"),
            "res/values-b+zh+Hans/arrays.xml");
  EXPECT_EQ(android::TargetPath("values/strings.xml", "fr"), "values-fr/strings.xml");
  EXPECT_EQ(android::TargetPath("strings.xml", "fr"), "values-fr/strings.xml");
}

// The facts of a source: what each resource says about its writing, the defaults for the rest;
// a resource given twice adds up what both say.
TEST(AndroidReaderTest, SourceFacts) {
  auto facts = ReadSourceFacts(
      "<resources>\n<string name=\"plain\">x</string>\n"
      "<string name=\"t\" product=\"tablet\" formatted=\"false\">%s</string>\n"
      "<string name=\"html\">&lt;b&gt;x&lt;/b&gt;</string>\n"
      "<string-array name=\"list\"><item>a</item><item>@string/plain</item></string-array>\n"
      "<plurals name=\"n\"><item quantity=\"one\">@string/plain</item></plurals>\n"
      "<string name=\"twice\">x</string><string name=\"twice\">&lt;i&gt;</string>\n"
      "<string name=\"again\">&lt;i&gt;</string><string name=\"again\">x</string>\n"
      "<string name=\"mixed\">&lt;b&gt; <i>x</i> 1 &lt; 2</string>\n"
      "<string name=\"markup\"><b>x</b> 1 &lt; 2</string>\n"
      "<plurals name=\"p\"><item quantity=\"one\">&lt;b&gt;one</item>"
      "<item quantity=\"other\"><b>many</b></item></plurals>\n"
      "<string-array name=\"a\"><item><i>y</i></item><item>&lt;i&gt;x</item></string-array>\n"
      "</resources>\n");
  ASSERT_TRUE(facts.has_value()) << facts.error().Text();
  // A resource with nothing but defaults is not recorded, so Find answers for it just as it does
  // for a missing name.
  EXPECT_EQ(facts->Find("plain"), nullptr);
  EXPECT_EQ(facts->Find("missing"), nullptr);
  // A resource with a product is looked up by name, "#" and product.
  const SourceFacts::Resource* t = facts->Find("t#tablet");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->product, "tablet");
  EXPECT_TRUE(t->unformatted);
  const SourceFacts::Resource* list = facts->Find("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items, 2);
  // Keys are zero-based item positions: "a" is item 0, and the reference is item 1.
  EXPECT_EQ(list->reference_items, (std::map<int64_t, std::string>{{1, "@string/plain"}}));
  ASSERT_NE(facts->Find("n"), nullptr);
  EXPECT_EQ(facts->Find("n")->reference_forms.at("one"), "@string/plain");
  // Each value that writes a tag as text has its split, by id; a value written twice keeps the
  // split of the one that has it. A "<" that starts no tag and markup alone need none.
  auto split_of = [&](StringEntry e) -> std::string {
    // Renders a split as one string. No split gives "none", and one without real markup starts
    // with "all text". Each listed tag then follows, with "text" before those written as escaped
    // text: "mixed" gives " text <b> <i> </i>".
    const TagSplit* split = facts->SplitOf(e);
    if (split == nullptr) return "none";
    std::string tags = split->any_markup ? "" : "all text";
    for (const TagSplit::Tag& tag : split->tags) tags += (tag.markup ? " " : " text ") + tag.text;
    return tags;
  };
  const std::pair<StringEntry, std::string> splits[] = {
      {{.key = "html"}, "all text"},
      {{.key = "twice"}, "all text"},
      {{.key = "again"}, "all text"},
      {{.key = "mixed"}, " text <b> <i> </i>"},
      {{.key = "markup"}, "none"},
      {{.key = "plain"}, "none"},
      {{.key = "p", .plural_form = "one"}, "all text"},
      {{.key = "p", .plural_form = "other"}, "none"},
      {{.key = "a", .array_index = 0}, "none"},
      {{.key = "a", .array_index = 1}, "all text"},
  };
  for (const auto& [entry, want] : splits) EXPECT_EQ(split_of(entry), want) << UniqueID(entry);
  // Splits and resources are looked up separately: "html" has a split but no recorded Resource.
  EXPECT_EQ(facts->Find("html"), nullptr);
}

}  // namespace
}  // namespace velkorin::frameworks::android
