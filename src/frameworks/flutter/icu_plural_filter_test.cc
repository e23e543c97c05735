/*
 * Checks the ICU plural filter on whole messages and its scanning helpers on short strings. The
 * table test compares both the rewritten text and the dropped selectors, because a branch could
 * vanish without being reported or the reverse. Separate tests cover ordinal blocks, values that
 * must come back byte for byte and nesting around kMaxICUNestingDepth. The last test pins the
 * offsets that the rewrite relies on when it cuts a body into header and branches.
 */
#include "frameworks/flutter/icu_plural_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::frameworks::flutter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// `dropped` is compared as a list, so it has to name each selector once and in byte order, as in
// {"one", "two"}.
struct FilterCase {
  const char* name;
  const char* language;
  std::string input;
  std::string want;
  std::vector<std::string> dropped;
};

TEST(ICUPluralFilterTest, FiltersPluralBranches) {
  // Several cases fix where filtering stops. With "offset: 1" the header ends right after the
  // colon, "1" is read as a selector, and since no "{" follows it everything from there is copied,
  // few included. In "few{a} one x{b}" the stop comes later, so few is already gone. In "few{a}
  // one{b other{c}}" the braces of the whole block do not balance, so the outer group never closes
  // and nothing is removed. A dropped branch is reported by its own selector alone, not by those
  // nested inside it.
  const FilterCase kCases[] = {
      {"few dropped for en, =0 kept",
       "en",
       "{count, plural, =0{none} one{# item} few{# items} other{# items}}",
       "{count, plural, =0{none} one{# item} other{# items}}",
       {"few"}},
      {"offset header kept",
       "en",
       "{n, plural, offset:1 =0{nobody} one{you} two{you and one other} other{you and # others}}",
       "{n, plural, offset:1 =0{nobody} one{you} other{you and # others}}",
       {"two"}},
      {"plural inside a select branch",
       "en",
       "{g, select, female{{n, plural, one{# friend} many{# friends} other{# friends}}} "
       "other{{n} friends}}",
       "{g, select, female{{n, plural, one{# friend} other{# friends}}} other{{n} friends}}",
       {"many"}},
      {"case-sensitive selectors",
       "en",
       "{n, plural, ONE{x} other{y}}",
       "{n, plural, other{y}}",
       {"ONE"}},
      {"outer block never closes",
       "en",
       "Total: {n, plural, one{# item} other{# items}",
       "Total: {n, plural, one{# item} other{# items}",
       {}},
      {"no brace at all", "en", "Hello, world", "Hello, world", {}},
      {"leading white space goes with a dropped branch",
       "en",
       "{n,plural,one{a} few{b} other{c}}",
       "{n,plural,one{a} other{c}}",
       {"few"}},
      {"language outside the table keeps =N and other",
       "tlh",
       "{n, plural, =1{one exactly} one{a} two{b} other{c}}",
       "{n, plural, =1{one exactly} other{c}}",
       {"one", "two"}},
      {"blank after offset colon stops filtering",
       "en",
       "{n, plural, offset: 1 one{a} few{b} other{c}}",
       "{n, plural, offset: 1 one{a} few{b} other{c}}",
       {}},
      {"selector without a brace stops filtering, earlier branches filtered",
       "en",
       "{n, plural, few{a} one x{b} other{c}}",
       "{n, plural, one x{b} other{c}}",
       {"few"}},
      {"missing closing brace inside the branches",
       "en",
       "{n, plural, few{a} one{b other{c}}",
       "{n, plural, few{a} one{b other{c}}",
       {}},
      {"nested plural in a dropped branch is not reported",
       "en",
       "{n, plural, few{{m, plural, many{x} other{y}}} other{z}}",
       "{n, plural, other{z}}",
       {"few"}},
      {"German keeps one and other",
       "de",
       "{n, plural, one{# Tag} few{# Tage} other{# Tage}}",
       "{n, plural, one{# Tag} other{# Tage}}",
       {"few"}},
      {"pluralx is no plural keyword",
       "en",
       "{n, pluralx, few{a} other{b}}",
       "{n, pluralx, few{a} other{b}}",
       {}},
      {"plural inside a simple argument's text",
       "en",
       "a {x} b {n, plural, few{f} other{o}} c",
       "a {x} b {n, plural, other{o}} c",
       {"few"}},
  };
  for (const FilterCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from FilterICUPluralCategories, so it runs the language lookup as well as
    // the rewrite.
    ICUFilterResult got = FilterICUPluralCategories(c.input, c.language);
    EXPECT_EQ(got.value, c.want);
    EXPECT_EQ(got.dropped, c.dropped);
  }
}

// Ordinal branches name ordinal categories: English needs two and few ("2nd", "3rd"), which the
// cardinal set lacks, so a selectordinal block is never filtered; a cardinal plural nested in
// one of its branches still is.
TEST(ICUPluralFilterTest, LeavesSelectOrdinalAlone) {
  const std::string ordinal = "{n, selectordinal, one{#st} two{#nd} few{#rd} other{#th}}";
  ICUFilterResult got = FilterICUPluralCategories(ordinal, "en");
  EXPECT_EQ(got.value, ordinal);
  EXPECT_THAT(got.dropped, IsEmpty());

  got = FilterICUPluralCategories(
      "{p, selectordinal, two{{n, plural, few{a} other{b}} #nd} other{#th}}", "en");
  EXPECT_EQ(got.value, "{p, selectordinal, two{{n, plural, other{b}} #nd} other{#th}}");
  // The outer "two" is kept and must not be reported, although it is no cardinal category of
  // English.
  EXPECT_THAT(got.dropped, ElementsAre("few"));
}

TEST(ICUPluralFilterTest, UnchangedValueComesBackByteForByte) {
  // The header has to be recognised across a tab and a CRLF, and German uses both branches, so
  // nothing goes. The final 0xFF byte is not valid UTF-8 and shows that the filter works on bytes
  // without decoding them.
  const std::string value = "  {n,\tplural,\r\n one {# Datei}\n other {# Dateien} } \xff";
  ICUFilterResult got = FilterICUPluralCategories(value, "de");
  EXPECT_EQ(got.value, value);
  EXPECT_THAT(got.dropped, IsEmpty());
}

// Nesting beyond the limit is copied unchanged instead of descending without bound; a deep
// value is handled quickly and returned whole.
TEST(ICUPluralFilterTest, DeepNestingIsCopiedUnchanged) {
  // The plural block sits in the innermost of 100000 groups. The rewrite opens the first 64 and
  // copies the next one whole, so the few branch survives and is not reported.
  const int depth = 100000;
  std::string deep(depth, '{');
  deep += "n, plural, few{x} other{y}";
  deep += std::string(depth, '}');
  ICUFilterResult got = FilterICUPluralCategories(deep, "en");
  EXPECT_EQ(got.value, deep);
  EXPECT_THAT(got.dropped, IsEmpty());

  // Just inside the limit the block is still filtered.
  std::string shallow(kMaxICUNestingDepth - 1, '{');
  // With a limit of 64, the 63 outer braces put the block's own "{" at depth 63, the last depth at
  // which a group is examined. One more outer brace would leave few in place.
  shallow += "{n, plural, few{x} other{y}}";
  shallow += std::string(kMaxICUNestingDepth - 1, '}');
  got = FilterICUPluralCategories(shallow, "en");
  EXPECT_EQ(got.value, std::string(kMaxICUNestingDepth - 1, '{') + "{n, plural, other{y}}" +
                           std::string(kMaxICUNestingDepth - 1, '}'));
}

TEST(ICUPluralFilterTest, HeaderAndScanners) {
  EXPECT_EQ(ClassifyICUBlock("count, plural, one{x}"), ICUBlockKind::kPlural);
  EXPECT_EQ(ClassifyICUBlock(" n ,\tselectordinal , one{x}"), ICUBlockKind::kSelectOrdinal);
  EXPECT_EQ(ClassifyICUBlock("g, select, a{x}"), ICUBlockKind::kOther);
  // ClassifyICUBlock insists on an argument name, unlike FindPluralHeaderEnd, which would accept
  // this body.
  EXPECT_EQ(ClassifyICUBlock(", plural, one{x}"), ICUBlockKind::kOther);  // no argument name
  EXPECT_EQ(ClassifyICUBlock("n, plural"), ICUBlockKind::kOther);         // ends early

  // "n, plural," is 10 bytes long, and the blank after it belongs to the first branch.
  EXPECT_EQ(FindPluralHeaderEnd("n, plural, one{x}"), 10u);
  // The 10 bytes of "n, plural,", one blank, the 7 of "offset:" and the 3 of "+12" make 21; the
  // sign counts as part of the number.
  EXPECT_EQ(FindPluralHeaderEnd("n, plural, offset:+12 one{x}"), 21u);
  EXPECT_EQ(FindPluralHeaderEnd("n, select, one{x}"), std::nullopt);

  EXPECT_EQ(ScanIdentifier("ab_9\xc3\xa9", 0), 5u);  // 0xC3 is a Latin-1 letter byte, 0xA9 not
  EXPECT_EQ(FindMatchingBrace("{a{b}c}d", 0), 6u);
  // The inner pair closes but the outer "{" does not, so the depth is still 1 when the text ends.
  EXPECT_EQ(FindMatchingBrace("{a{b}c", 0), std::nullopt);
  EXPECT_EQ(SkipICUWhitespace(" \t\r\n x", 0), 5u);
  // Nothing but white space gives the text's length, so callers must check the offset before they
  // read a byte there.
  EXPECT_EQ(SkipICUWhitespace("  ", 0), 2u);
}

}  // namespace
}  // namespace velkorin::frameworks::flutter
