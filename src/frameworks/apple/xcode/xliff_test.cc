// The XLIFF reader of an export (units, notes, scopes, inline tags) and the "xliff:" keys.
#include "frameworks/apple/xcode/xliff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// The first "file" names its original and languages; the second names neither and so shows what is
// inherited.
TEST(XLIFFReaderTest, UnitsNotesScopesAndInlineTags) {
  test_util::TempDir dir;
  const std::string path =
      dir.Write("de.xcloc/Localized Contents/de.xliff",
                "<?xml version=\"1.0\"?>\n<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
                "version=\"1.2\">\n<file original=\"A\\B.strings\" source-language=\"en\" "
                "target-language=\"de\"><body>\n"
                "<trans-unit id=\"k\"><source>fish &amp; <x id=\"1\" xml:space=\"preserve\"/>chips"
                "</source><target/><note>first</note><note>  second  </note></trans-unit>\n"
                "<trans-unit id=\"\"><source>dropped</source></trans-unit>\n"
                "</body></file>\n<file><body><trans-unit id=\"k2\"><source>s</source>"
                "<target>  </target></trans-unit></body></file>\n</xliff>\n");
  auto units = ParseIOSXLIFFFile(path, LanguageFromXCLocPath(dir.path(), path));
  ASSERT_TRUE(units.has_value()) << units.error().Text();
  // Three units are written, but the one with the empty id is dropped.
  ASSERT_EQ(units->size(), 2u);
  const XLIFFUnit& k = (*units)[0];
  EXPECT_EQ(k.scope, "A/B.strings");
  // The reference comes back as a plain "&", the empty tag as a start and an end, and the xml:
  // prefix is kept.
  EXPECT_EQ(k.source, "fish & <x id=\"1\" xml:space=\"preserve\"></x>chips");
  EXPECT_EQ(k.note, "first\nsecond");
  // This language comes from the folder name "de.xcloc", the next one from the target-language
  // attribute.
  EXPECT_EQ(k.xcloc_language, "de");
  EXPECT_EQ(k.target_language, "de");
  EXPECT_TRUE(k.has_original);
  // The second file has no "original": it reads with the first one's scope, but is marked.
  EXPECT_EQ((*units)[1].scope, "A/B.strings");
  EXPECT_FALSE((*units)[1].has_original);
  // With no printf scan passed in, only the inline tag can be found.
  std::vector<PlaceholderInfo> placeholders = ExtractXLIFFPlaceholders(k.source, {});
  ASSERT_EQ(placeholders.size(), 1u);
  EXPECT_EQ(placeholders[0].pattern, "<x id=\"1\" xml:space=\"preserve\">");
  EXPECT_EQ(placeholders[0].id, "1");

  // The text ends with its elements still open, which expat reports as an error, and one bad file
  // fails the whole export.
  dir.Write("bad.xcloc/x.xliff", "<xliff><file><trans-unit id=\"a\"><source>open");
  EXPECT_FALSE(ParseXcodeLocalizationExport(dir.path(), "App.xcodeproj").has_value());
}

TEST(XLIFFKeyTest, RoundTripsAndRefusesMalformedKeys) {
  // The project comes back cleaned, while the ":" in the scope survives because each part is
  // encoded.
  auto parsed = ParseIOSXLIFFKey(MakeIOSXLIFFKey("./ios//App.xcodeproj/", "a:b", "x.y"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->project, "ios/App.xcodeproj");
  EXPECT_EQ(parsed->scope, "a:b");
  EXPECT_EQ(parsed->id, "x.y");
  auto empty = ParseIOSXLIFFKey(MakeIOSXLIFFKey("", "s", "i"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->project, "");
  // In turn: too few parts, too many parts, no prefix, and characters outside the Base64 alphabet.
  for (const char* bad : {"xliff:a:b", "xliff:a:b:c:d", "plain", "xliff:!!:a:b"}) {
    EXPECT_FALSE(ParseIOSXLIFFKey(bad).has_value()) << bad;
  }
  EXPECT_TRUE(LanguageCodesEquivalent("zh_hans", "zh-Hans"));
  EXPECT_FALSE(LanguageCodesEquivalent("de", "fr"));
  ASSERT_TRUE(SplitPluralUnitID("items.one").has_value());
  // In turn: no base, no form, a form that is no plural category, and no dot.
  for (const char* plain : {".one", "items.", "items.ones", "items"}) {
    EXPECT_FALSE(SplitPluralUnitID(plain).has_value()) << plain;
  }
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
