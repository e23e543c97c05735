/*
 * Checks grouping, ungrouping, the search for a plural form's source file and the backfill of
 * plural sources. Three small helpers build plain, plural and array entries, and the tests compare
 * the resulting groups or entries field by field. Several inputs are deliberately out of order or
 * repeated, to pin down which value wins and which order comes out.
 */
#include "api/grouping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velkorin::api {
namespace {

using model::StringEntry;
using ::testing::ElementsAre;

// Leaves array_index at its default, which must be negative for the entry to be grouped as a plain
// string.
StringEntry Plain(std::string key, std::string value) {
  StringEntry e;
  e.key = std::move(key);
  e.value = std::move(value);
  return e;
}

StringEntry Plural(std::string key, std::string var, std::string form, std::string value) {
  StringEntry e = Plain(std::move(key), std::move(value));
  e.plural_variable = std::move(var);
  e.plural_form = std::move(form);
  return e;
}

// Leaves the plural form empty, since a set form would send the entry to a plural group instead.
StringEntry Item(std::string key, int64_t index, std::string value) {
  StringEntry e = Plain(std::move(key), std::move(value));
  e.array_index = index;
  return e;
}

TEST(GroupStringsTest, EachEntryJoinsOneGroup) {
  StringEntry tagged = Plural("both", "", "one", "x");
  tagged.array_index = 0;  // a plural form wins over an array index
  StringEntry first = Plain("dup", "1");
  first.comment = "c";
  first.placeholders = {{"%s", "", ""}};
  // A StringItem is built from key, value, comment and placeholders, so the file, line and ICU
  // flag set here must not affect the comparison below.
  first.file = "res/values/strings.xml";
  first.line = 7;
  first.has_icu_format = true;
  auto g = GroupStrings(
      {first, Plain("dup", "2"), tagged, Item("arr", 2, "two"), Item("arr", 0, "zero")});
  // Plain strings are not merged by key, so both "dup" entries survive. The array received indexes
  // 2 and 0, which leaves "" at position 1.
  ASSERT_EQ(g.strings.size(), 2u);
  EXPECT_EQ(g.strings[0], (StringItem{"dup", "1", "c", {{"%s", "", ""}}}));
  EXPECT_EQ(g.strings[1].value, "2");
  ASSERT_EQ(g.plurals.size(), 1u);
  EXPECT_EQ(g.plurals[0].key, "both");
  ASSERT_EQ(g.arrays.size(), 1u);
  EXPECT_THAT(g.arrays[0].items, ElementsAre("zero", "", "two"));
}

TEST(GroupStringsTest, PluralGroupsTakeTheirFirstEntrysDetails) {
  StringEntry one = Plural("items", "count", "one", "%d item");
  one.comment = "first";
  StringEntry other = Plural("items", "count", "other", "%d items");
  other.comment = "ignored";
  other.plural_source = "%d items (src)";
  // The repeated "one" replaces the text "%d item", but its source comes too late because "other"
  // has already supplied one. The first entry had none, so the source need not come from the entry
  // that opened the group.
  StringEntry again = Plural("items", "count", "one", "1 item");
  again.plural_source = "too late";
  auto g = GroupStrings({one, other, again});
  ASSERT_EQ(g.plurals.size(), 1u);
  const PluralItem& p = g.plurals[0];
  EXPECT_EQ(p.comment, "first");
  EXPECT_EQ(p.plural_source, "%d items (src)");
  EXPECT_EQ(p.forms,
            (std::map<std::string, std::string>{{"one", "1 item"}, {"other", "%d items"}}));
}

// In byte order "B" (0x42) comes before "a" (0x61), and "Z" before "z". Plain strings are not
// sorted, so "y" stays ahead of "x".
TEST(GroupStringsTest, GroupsAreOrderedByteWise) {
  auto g = GroupStrings({Plural("k", "b", "one", ""), Plural("k", "a", "one", ""),
                         Plural("a", "", "one", ""), Plural("B", "", "one", ""), Item("z", 0, ""),
                         Item("Z", 0, ""), Plain("y", ""), Plain("x", "")});
  std::vector<std::string> plural_order;
  for (const auto& p : g.plurals) plural_order.push_back(p.key + "/" + p.plural_variable);
  EXPECT_THAT(plural_order, ElementsAre("B/", "a/", "k/a", "k/b"));
  EXPECT_EQ(g.arrays[0].key, "Z");
  EXPECT_EQ(g.strings[0].key, "y");
}

TEST(GroupStringsTest, KindsWithoutMembersAreLeftOut) {
  TranslateRequest r;
  // Assigns only the GroupedStrings base of the request, leaving its own fields empty. The JSON
  // must then have no "plurals" or "arrays" member at all, not empty lists.
  static_cast<GroupedStrings&>(r) = GroupStrings({Plain("a", "b")});
  EXPECT_EQ(ToJSON(r), R"({"framework":"","source_language":"","target_language":"",)"
                       R"("strings":[{"key":"a","value":"b"}]})");
}

// One string, two plural forms and two array items make five entries. The forms sit in a std::map,
// so "few" comes before "one".
TEST(UngroupTranslationsTest, EntriesWithTheirSourceFiles) {
  GroupedTranslations t;
  t.strings = {{"title", "Titel", "comment dropped", {{"%s", "", ""}}}};
  t.plurals = {{"files", "", "", {{"few", "F"}, {"one", "O"}}, {}, "src"}};
  t.arrays = {{"days", "", {"Mo", ""}}};
  SourceMap map = {
      {"title", "a.xml"}, {"files.one", "p.xml"}, {"files.other", "q.xml"}, {"days[0]", "d.xml"}};
  auto entries = UngroupTranslations(t, map);
  // Taken rather than copied, the translations give the same entries.
  EXPECT_EQ(UngroupTranslations(GroupedTranslations(t), map), entries);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].key, "title");
  EXPECT_EQ(entries[0].file, "a.xml");
  EXPECT_EQ(entries[0].array_index, -1);
  // Comment and placeholders are not carried back, although the translated string had both.
  EXPECT_TRUE(entries[0].comment.empty());
  EXPECT_TRUE(entries[0].placeholders.empty());
  // "few" never existed in the source project: it takes the file of "one".
  EXPECT_EQ(entries[1].plural_form, "few");
  EXPECT_EQ(entries[1].file, "p.xml");
  EXPECT_EQ(entries[1].plural_source, "src");
  EXPECT_EQ(entries[2].plural_form, "one");
  EXPECT_EQ(entries[3].value, "Mo");
  EXPECT_EQ(entries[3].file, "d.xml");
  // The empty second item still yields an entry, so array positions are kept; "days[1]" is not in
  // the map, so its file is "".
  EXPECT_EQ(entries[4].array_index, 1);
  EXPECT_EQ(entries[4].value, "");
  EXPECT_EQ(entries[4].file, "");
}

// The cases go down the search order: the entry's own id beats "one", "other" beats "zero", an
// empty file name is passed over in favour of "few", and ids without the variable come last. Ids
// must match whole, so "k.v.many.x" is no hit.
TEST(SourceFileForPluralFormTest, LookupOrder) {
  StringEntry e = Plural("k", "v", "many", "");
  EXPECT_EQ(SourceFileForPluralForm(e, {{"k.v.many", "own"}, {"k.v.one", "x"}}), "own");
  EXPECT_EQ(SourceFileForPluralForm(e, {{"k.v.other", "other"}, {"k.v.zero", "zero"}}), "other");
  EXPECT_EQ(SourceFileForPluralForm(e, {{"k.v.one", ""}, {"k.v.few", "few"}}), "few");
  EXPECT_EQ(SourceFileForPluralForm(e, {{"k.zero", "no-variable"}}), "no-variable");
  EXPECT_EQ(SourceFileForPluralForm(e, {{"k.v.many.x", "none"}}), "");
}

// The request lists group "a" twice and the later source is used. Group "b" with an empty variable
// gets nothing, because the request has "b" only with variable "v".
TEST(BackfillPluralSourceTest, FillsOnlyEmptySources) {
  std::vector<PluralItem> request = {
      {"a", "", "", {}, {}, "first"}, {"a", "", "", {}, {}, "later"}, {"b", "v", "", {}, {}, "bv"}};
  std::vector<PluralItem> result = {
      {"a", "", "", {}, {}, ""}, {"b", "v", "", {}, {}, "kept"}, {"b", "", "", {}, {}, ""}};
  BackfillPluralSourceFromRequest(request, result);
  EXPECT_EQ(result[0].plural_source, "later");
  EXPECT_EQ(result[1].plural_source, "kept");
  EXPECT_EQ(result[2].plural_source, "");

  // With an empty request the function returns early and leaves the results as they were.
  std::vector<PluralItem> untouched = {{"a", "", "", {}, {}, ""}};
  BackfillPluralSourceFromRequest({}, untouched);
  EXPECT_EQ(untouched[0].plural_source, "");
}

}  // namespace
}  // namespace velkorin::api
