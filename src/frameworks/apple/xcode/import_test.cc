// The XLIFF rewrite of the import: targets replaced, inserted and escaped, and service text kept
// as markup only when that is safe; the bundle description's locale.
#include "frameworks/apple/xcode/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frameworks/apple/xcode/xcode_test_support.h"
#include "tests/support/common/files.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using fixtures::TargetsPerUnit;
using ::testing::HasSubstr;

// Runs the import helpers on small literal inputs and compares the text they return or write.
// RewriteXLIFFTargets gets translations keyed by the file's `original`, a NUL and the decoded unit
// id, and its result is checked by fragments, by count and by targets per unit. The bundle
// description is rewritten on disk in temporary folders. Each test builds its own data, so no
// order between them matters.
TEST(XLIFFRewriteTest, TargetsReplacedInsertedAndEscaped) {
  // The second file repeats the unit id "self" but has no `original`, so a match on the id alone
  // would wrongly fill it.
  const std::string document =
      "<xliff version=\"1.2\">\n<file original=\"a.strings\" source-language=\"en\">\n<body>\n"
      "<trans-unit id=\"self\"><source>S</source><target state=\"new\"/></trans-unit>\n"
      "<trans-unit id=\"full\"><source>F</source><target state=\"new\">old</target>"
      "</trans-unit>\n"
      "<trans-unit id=\"none\"><source>N</source></trans-unit>\n"
      "<trans-unit id=\"bare\"></trans-unit>\n"
      "<trans-unit id=\"&#65;mp\"><source>A</source></trans-unit>\n"
      "</body>\n</file>\n<file><body><trans-unit id=\"self\"><source>S</source></trans-unit>"
      "</body></file>\n</xliff>\n";
  // The NUL is appended as a char because a string built from a literal ends at its first NUL,
  // which would cut off the unit id.
  XLIFFTranslations translations = {
      {std::string("a.strings") + '\0' + "self", "eins"},
      {std::string("a.strings") + '\0' + "full", "zwei\n\"drei\""},
      {std::string("a.strings") + '\0' + "none", "a <g id=\"1\" ctype=\"x-b\">b</g> c"},
      {std::string("a.strings") + '\0' + "bare", "never placed"},
      {std::string("a.strings") + '\0' + "Amp", "decoded id"},
  };
  XLIFFRewrite rewritten = RewriteXLIFFTargets(document, "de", translations);
  // Five translations go in and four count: "bare" has no source, so its text is not placed.
  EXPECT_EQ(rewritten.count, 4);
  EXPECT_THAT(rewritten.text, HasSubstr("<file original=\"a.strings\" source-language=\"en\" "
                                        "target-language=\"de\">"));
  EXPECT_THAT(rewritten.text, HasSubstr("<source>S</source><target>eins</target></trans-unit>"));
  EXPECT_THAT(rewritten.text, HasSubstr("<target>zwei&#xA;&#34;drei&#34;</target>"));
  EXPECT_THAT(rewritten.text,
              HasSubstr("<source>N</source><target>a <g id=\"1\" ctype=\"x-b\">b</g> c</target>"));
  EXPECT_THAT(rewritten.text, HasSubstr("<target>decoded id</target>"));
  EXPECT_THAT(rewritten.text, HasSubstr("<file><body><trans-unit id=\"self\"><source>S</source>"
                                        "</trans-unit></body></file>"));
  EXPECT_FALSE(rewritten.placed.contains(std::string("a.strings") + '\0' + "bare"));
  bool well_formed = false;
  // Fragments cannot show a second target in a unit, so targets are counted per unit. Indexing the
  // map yields 0 for a unit it does not hold.
  std::map<std::string, int> targets = TargetsPerUnit(rewritten.text, &well_formed);
  EXPECT_TRUE(well_formed);
  EXPECT_EQ(targets["full"], 1);
  EXPECT_EQ(targets["none"], 1);
  EXPECT_EQ(targets["bare"], 0);
}

TEST(XLIFFRewriteTest, ServiceTextBecomesMarkupOnlyWhenSafe) {
  // One tag that fails turns the whole text plain: in the third case the stray "<" causes the x
  // tag, which is kept in the last case, to be escaped too. A bare "&" is escaped without spoiling
  // the tags beside it.
  struct Case {
    const char* translation;
    const char* want;
  } cases[] = {
      {"<g id=\"1\" ctype=\"b\">x</g>", "<g id=\"1\" ctype=\"b\">x</g>"},
      {"<g id=\"1\" onclick=\"y\">x</g>",
       "&lt;g id=&#34;1&#34; onclick=&#34;y&#34;&gt;x&lt;/g&gt;"},
      {"a < b <x id=\"1\"/>", "a &lt; b &lt;x id=&#34;1&#34;/&gt;"},
      {"<x-evil id=\"1\"/>", "&lt;x-evil id=&#34;1&#34;/&gt;"},
      {"<g id>x</g>", "&lt;g id&gt;x&lt;/g&gt;"},
      {"x</g>", "x&lt;/g&gt;"},
      {"<ph id=\"1\" id=\"2\"/>", "&lt;ph id=&#34;1&#34; id=&#34;2&#34;/&gt;"},
      {"<x id=\"1\"/> & more", "<x id=\"1\"/> &amp; more"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeXMLPreservingXLIFFInline(c.translation), c.want) << c.translation;
  }
  EXPECT_EQ(
      SetXMLAttrOnStartTag("<file original=\"a\" target-language='fr'>", "target-language", "de"),
      "<file original=\"a\" target-language=\"de\">");
  // The new attribute has to land before the slash of a self-closing tag.
  EXPECT_EQ(SetXMLAttrOnStartTag("<file/>", "target-language", "de"),
            "<file target-language=\"de\"/>");
  EXPECT_EQ(ExtractXMLAttrFromString("<u id='a&amp;b'>", "id"), "a&b");
  // An attribute name matches whole, so "xid" does not answer for "id".
  EXPECT_EQ(ExtractXMLAttrFromString("<u xid=\"1\">", "id"), "");
}

// The bundle description is written anew: keys sorted, two blanks, "<", ">" and "&" escaped,
// numbers in their shortest form, one final line feed; its mode stays.
TEST(XCLocContentsTest, SetsTheLocaleAndRewritesTheDescription) {
  struct Case {
    const char* name;
    std::string file;
    std::string before;
    std::string after;
  };
  // The first case has "locale" and both keys change; the second lacks it and gains only
  // "targetLocale", while "developmentRegion" keeps its "en".
  const Case cases[] = {
      {"existing keys set", "Contents.json",
       R"({"version" : "1.0", "targetLocale" : "en", "locale" : "en", )"
       R"("toolInfo" : {"toolName" : "Xcode <15> & co", "n" : 1.0, "k" : []}})",
       "{\n  \"locale\": \"de\",\n  \"targetLocale\": \"de\",\n  \"toolInfo\": {\n"
       "    \"k\": [],\n    \"n\": 1,\n    \"toolName\": \"Xcode \\u003c15\\u003e \\u0026 co\"\n"
       "  },\n  \"version\": \"1.0\"\n}\n"},
      {"target locale added, lower-case file name", "contents.json",
       R"({"developmentRegion":"en"})",
       "{\n  \"developmentRegion\": \"en\",\n  \"targetLocale\": \"de\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir bundle;
    const std::string path = bundle.Write(c.file, c.before);
    // 0640 differs from the 0644 a new file commonly gets, so a rewrite that lost the mode would
    // show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(UpdateXCLocContentsJSON(bundle.path(), "de").has_value());
    EXPECT_EQ(testsupport::ReadFile(path), c.after);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
  }
  // A bundle without a description counts as success.
  testsupport::TempDir empty;
  EXPECT_TRUE(UpdateXCLocContentsJSON(empty.path(), "de").has_value());
  testsupport::TempDir broken;
  // An array is valid JSON, so this case reaches the check for an object.
  broken.Write("Contents.json", "[1]");
  auto refused = UpdateXCLocContentsJSON(broken.path(), "de");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(),
            "failed to parse " + broken.Path("Contents.json") + ": not a JSON object");
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
