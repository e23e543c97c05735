/*
 * Pins down what the Android writer produces, first as text built in memory by GenerateXML and
 * then as files AndroidAdapter puts into a temporary project. The disk tests enter that project
 * with ScopedChdir, so relative paths resolve inside it. Written files are read back twice, by the
 * project's own ParseStringsXML and by a Python reader, so that a mistake shared by our writer and
 * reader still shows. Checks that need an outside tool are passed over where the tool is not
 * installed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/android_test_support.h"
#include "frameworks/android/values.h"
#include "frameworks/file_probes.h"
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

// Relative, so the same path names the source under FixtureDir and the copy inside the temporary
// project once a test has changed into it.
constexpr const char* kSource = "app/src/main/res/values/strings.xml";

// Leaves the array index and plural form at their defaults, which GenerateXML groups as a plain
// string element.
StringEntry Str(std::string key, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value)};
}
// An index of 0 or more is what makes GenerateXML treat the entry as an array item.
StringEntry Item(std::string key, int32_t index, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value), .array_index = index};
}
StringEntry Form(std::string key, std::string form, std::string value) {
  return StringEntry{
      .key = std::move(key), .value = std::move(value), .plural_form = std::move(form)};
}

// Expects `path` to be well-formed XML for xmllint (when installed).
void ExpectWellFormed(const std::string& path) {
  // No result means that the tool could not be run, which is not a failure of the writer, so the
  // check is skipped.
  auto run = RunTool("xmllint", {"--noout", path});
  if (!run) return;
  EXPECT_TRUE(run->status.has_value()) << path << ":\n" << run->error_output << ReadAll(path);
}

// The text an XML reader sees in a written value: CDATA sections by their content, kept tags
// removed.
std::string PlainText(std::string_view value) {
  // Needs closed sections and tags in its input, since the positions found are used as they are.
  std::string out;
  for (size_t i = 0; i < value.size();) {
    if (value.substr(i).starts_with("<![CDATA[")) {
      // The opening marker has 9 characters and the closing one 3. For a section holding "x" at i
      // = 0, close is 10, one character is copied from position 9, and the scan goes on at 13.
      size_t close = value.find("]]>", i);
      out.append(value.substr(i + 9, close - i - 9));
      i = close + 3;
    } else if (value[i] == '<') {
      i = value.find('>', i) + 1;
    } else {
      out += value[i++];
    }
  }
  return out;
}

// Items and forms are given out of order on purpose: the writer sorts items by index and writes
// forms in its fixed category order. "eleven" is no plural category, so that order never reaches
// it and its text is left out without an error.
TEST(AndroidWriterTest, GeneratesTheDocumentedLayout) {
  auto text = android::GenerateXML({Str("hello", "Hello"), Item("planets", 1, "Mars"),
                                    Item("planets", 0, "Venus"), Form("days", "other", "%d days"),
                                    Form("days", "one", "%d day"), Form("days", "eleven", "x")});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"(<?xml version="1.0" encoding="utf-8"?>
<resources>
    <string name="hello">Hello</string>
    <string-array name="planets">
        <item>Venus</item>
        <item>Mars</item>
    </string-array>
    <plurals name="days">
        <item quantity="one">%d day</item>
        <item quantity="other">%d days</item>
    </plurals>
</resources>
)");
}

// Indexes 0 and 2 give a count of 3, so position 1 is written as an empty item and "blue" keeps
// its index. Strings come before arrays whatever the entry order, and the xliff prefix is declared
// because a value uses it.
TEST(AndroidWriterTest, KeepsArrayPositionsAndDeclaresXliff) {
  auto text = android::GenerateXML(
      {Item("colors", 2, "blue"), Item("colors", 0, "red"),
       Str("files", R"(<xliff:g id="n" example="5">%d</xliff:g> files)"), Str("a&b", "x")});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"(<?xml version="1.0" encoding="utf-8"?>
<resources xmlns:xliff="urn:oasis:names:tc:xliff:document:1.2">
    <string name="files"><xliff:g id="n" example="5">%d</xliff:g> files</string>
    <string name="a&amp;b">x</string>
    <string-array name="colors">
        <item>red</item>
        <item></item>
        <item>blue</item>
    </string-array>
</resources>
)");
  // XML 1.0 cannot hold U+0002 even as a reference, so there is no way to write this name and the
  // whole generation fails.
  EXPECT_FALSE(android::GenerateXML({Str("bad\x02key", "x")}).has_value());
}

TEST(AndroidWriterTest, WritesTheFixtureBackAsTheGoldenFile) {
  TempDir project;
  std::string source = project.Write(kSource, ReadAll(FixtureDir() + "/" + kSource));
  ScopedChdir in_project(project.path());
  AndroidAdapter adapter(frameworks::test_util::Services());
  auto entries = adapter.ExtractStrings({kSource});
  ASSERT_TRUE(entries.has_value());
  ASSERT_TRUE(adapter.WriteStrings(kSource, "de", *entries).has_value());

  const std::string target = "app/src/main/res/values-de/strings.xml";
  EXPECT_EQ(ReadAll(target), ReadAll(FixtureDir() + "/golden/values-de-strings.xml"));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The process's file mask can only be read by setting it, so it is set to 0 for a moment and
  // then put back.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 leaves 0644, while 077 leaves 0600; a fixed 0644 would fail under a stricter
  // mask.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  ExpectWellFormed(target);

  // Our reader and an independent one read the same values back.
  auto reread = android::ParseStringsXML(target);
  ASSERT_TRUE(reread.has_value()) << reread.error().Text();
  ASSERT_EQ(reread->size(), entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    // Comparing by position also proves that the order of the entries survived the round trip.
    EXPECT_EQ(UniqueID((*reread)[i]), UniqueID((*entries)[i]));
    EXPECT_EQ((*reread)[i].value, (*entries)[i].value);
  }
  auto independent = ReadWithPython(target);
  if (!independent) return;
  ASSERT_EQ(independent->size(), entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    EXPECT_EQ((*independent)[i].first, UniqueID((*entries)[i]));
    // The Python reader reports text without markup, so the expected value is reduced the same way
    // first.
    EXPECT_EQ((*independent)[i].second, PlainText((*entries)[i].value)) << UniqueID((*entries)[i]);
  }
}

TEST(AndroidWriterTest, ServiceTextStaysWellFormedAndReadsBack) {
  // Values as a service might return them: each must come back unchanged.
  const std::vector<std::string> plain_values = {
      "Tom & <Jerry> \"quoted\" 'single'",
      "</string><string name=\"injected\">evil</string>",
      "<![CDATA[never closed",
      "]]> and <!-- not a comment --> and <?pi?>",
      "controls \x01\x08\x0b\x1f end",
      "cr\rlf\nand tab\t",
      "?starts with a question",
      "@starts with an at",
      "backslash \\ alone",
      "<p>not kept</p> <b>open",
      "<font size=12>unquoted</font>",
      "emoji \xF0\x9F\x8C\xB2 and\xC2\xA0nbsp",
  };
  std::vector<StringEntry> entries;
  for (size_t i = 0; i < plain_values.size(); ++i) {
    entries.push_back(Str("v" + std::to_string(i), plain_values[i]));
  }
  // The section closes early and is followed by markup that would end the element and start
  // another if it were written as it stands.
  entries.push_back(Str("cdata", "<![CDATA[x]]></string><string name=\"evil\">y</string>"));
  entries.push_back(
      Str("markup", R"(<b>bold</b> <xliff:g id="n">%d</xliff:g> <a href="?a=1&b=2">l</a>)"));

  TempDir project;
  ScopedChdir in_project(project.path());
  // The source has no strings, so none of these values has a source value to take its tags from.
  project.Write(kSource, "<resources/>");
  ASSERT_TRUE(AndroidAdapter(frameworks::test_util::Services())
                  .WriteStrings(kSource, "fr", entries)
                  .has_value());
  const std::string target = "app/src/main/res/values-fr/strings.xml";
  ExpectWellFormed(target);

  auto reread = android::ParseStringsXML(target);
  ASSERT_TRUE(reread.has_value()) << reread.error().Text();
  ASSERT_EQ(reread->size(), entries.size());
  // The last two entries are left out here, as their markup makes the independent reader see a
  // different text; they have their own expectations below.
  for (size_t i = 0; i < plain_values.size(); ++i) {
    EXPECT_EQ((*reread)[i].value, plain_values[i]);
  }
  auto independent = ReadWithPython(target);
  if (!independent) return;
  ASSERT_EQ(independent->size(), entries.size());
  for (size_t i = 0; i < plain_values.size(); ++i) {
    EXPECT_EQ((*independent)[i].first, "v" + std::to_string(i));
    EXPECT_EQ((*independent)[i].second, plain_values[i]);
  }
  // Android reads the CDATA text like any other: its double quotes are quoting.
  EXPECT_EQ(independent->at(plain_values.size()).second, "x</string><string name=evil>y</string>");
  // The tags of this value were written as real markup, so an XML reader drops them, unlike the
  // unbalanced "b" tag in the plain values, which comes back as text.
  EXPECT_EQ(independent->back().second, "bold %d l");
}

// No source file exists in this project: target paths are worked out from the source's path alone,
// and writing succeeds without one.
TEST(AndroidWriterTest, WriteStringsAndWritePaths) {
  TempDir project;
  ScopedChdir in_project(project.path());
  AndroidAdapter adapter(frameworks::test_util::Services());

  // No entries: nothing written, not even a folder; the language is not looked at.
  ASSERT_TRUE(adapter.WriteStrings(kSource, "../bad", {}).has_value());
  EXPECT_FALSE(FileExists("app"));
  EXPECT_TRUE(adapter.GetWritePaths(kSource, "../bad", {})->empty());

  auto bad = adapter.WriteStrings(kSource, "../bad", {Str("a", "b")});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "invalid language code for path: \"../bad\"");
  // An underscore is refused, while the hyphen in "pt-BR" is accepted and its region becomes
  // "-rBR" in the folder name.
  EXPECT_FALSE(adapter.GetWritePaths(kSource, "en_US", {Str("a", "b")}).has_value());
  EXPECT_EQ(*adapter.GetWritePaths(kSource, "pt-BR", {Str("a", "b")}),
            std::vector<std::string>{"app/src/main/res/values-pt-rBR/strings.xml"});

  // A plural form English does not use is dropped with its warning; the file is still written.
  frameworks::test_util::CapturedWarnings warned;
  // English uses "one" and "other", so the sole entry is removed and an empty resources element
  // remains to be written.
  ASSERT_TRUE(adapter.WriteStrings(kSource, "en", {Form("n", "few", "x")}).has_value());
  EXPECT_EQ(ReadAll("app/src/main/res/values-en/strings.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n</resources>\n");
  EXPECT_EQ(warned.lines, std::vector<std::string>{DroppedPluralFormWarning("en", "few")});

  // A source with another name writes the target of that name.
  ASSERT_TRUE(adapter.WriteStrings("res/values/arrays.xml", "de", {Str("a", "b")}).has_value());
  EXPECT_TRUE(FileExists("res/values-de/arrays.xml"));
  EXPECT_FALSE(FileExists("res/values-de/strings.xml"));
}

}  // namespace
}  // namespace velkorin::frameworks::android
