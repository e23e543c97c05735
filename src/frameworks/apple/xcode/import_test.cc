// The XLIFF rewrite of the import: targets replaced, inserted and escaped, and service text kept
// as markup only when that is safe.
#include "frameworks/apple/xcode/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frameworks/apple/xcode/test_support.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using fixtures::TargetsPerUnit;
using ::testing::HasSubstr;

TEST(XLIFFRewriteTest, TargetsReplacedInsertedAndEscaped) {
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
  XLIFFTranslations translations = {
      {std::string("a.strings") + '\0' + "self", "eins"},
      {std::string("a.strings") + '\0' + "full", "zwei\n\"drei\""},
      {std::string("a.strings") + '\0' + "none", "a <g id=\"1\" ctype=\"x-b\">b</g> c"},
      {std::string("a.strings") + '\0' + "bare", "never placed"},
      {std::string("a.strings") + '\0' + "Amp", "decoded id"},
  };
  XLIFFRewrite rewritten = RewriteXLIFFTargets(document, "de", translations);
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
  std::map<std::string, int> targets = TargetsPerUnit(rewritten.text, &well_formed);
  EXPECT_TRUE(well_formed);
  EXPECT_EQ(targets["full"], 1);
  EXPECT_EQ(targets["none"], 1);
  EXPECT_EQ(targets["bare"], 0);
}

TEST(XLIFFRewriteTest, ServiceTextBecomesMarkupOnlyWhenSafe) {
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
  EXPECT_EQ(SetXMLAttrOnStartTag("<file/>", "target-language", "de"),
            "<file target-language=\"de\"/>");
  EXPECT_EQ(ExtractXMLAttrFromString("<u id='a&amp;b'>", "id"), "a&b");
  EXPECT_EQ(ExtractXMLAttrFromString("<u xid=\"1\">", "id"), "");
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
