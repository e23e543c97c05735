/*
 * Pins the content of the embedded plural table, the fallback of its lookups, and the messages
 * with which the decoder refuses malformed documents. Most expectations name real languages and
 * exact formulas, so an edit to the embedded JSON may need a matching edit here. The refusal test
 * instead builds small documents around one made-up language, "xx", and leaves the process-wide
 * table alone. Lookups decode the table on first use, so the tests do not depend on the order they
 * run in.
 */
#include "frameworks/gettext/plurals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "frameworks/gettext/embedded_files.h"

namespace velkorin::frameworks::gettext {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The first category of each slot, in slot order and with repeats kept. front() relies on the
// decoder having refused slots without categories.
std::vector<std::string> Primaries(const GettextLocaleSpec& locale_rule) {
  std::vector<std::string> out;
  for (const GettextSlot& slot : locale_rule.slots) out.push_back(slot.cldr_forms.front());
  return out;
}

TEST(GettextPluralsTest, EmbeddedTableDecodesWithTheTableShape) {
  ASSERT_TRUE(InitGettextPlurals().has_value());
  const GettextPluralTable& table = GettextPlurals();
  // An exact count, so adding or dropping a language in the JSON fails here until the number is
  // changed.
  EXPECT_EQ(table.size(), 112u);
  std::vector<const GettextLocaleSpec*> rules;
  for (const auto& [language, locale_rule] : table) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(language.size() == 2 || language.size() == 3);
    // The second step of a lookup searches for a lower-cased code without region or script. A key
    // such as "PT" could never be reached by that step.
    EXPECT_EQ(GettextBaseLocale(language), language) << "keys are bare lower-case codes";
    // Required forms are the distinct primary categories, in slot order.
    std::vector<std::string> distinct;
    for (const std::string& form : Primaries(locale_rule)) {
      if (std::find(distinct.begin(), distinct.end(), form) == distinct.end()) {
        distinct.push_back(form);
      }
    }
    // The decoder does not compare the required categories with the slots, so this is where the
    // embedded table is held to that relation, order included.
    EXPECT_EQ(locale_rule.required_cldr_forms, distinct);
    // Rules are compared by value, over formula, slots and required categories together. The
    // pointers stay good because the table is never changed or freed.
    if (std::none_of(rules.begin(), rules.end(), [&](auto* r) { return *r == locale_rule; })) {
      rules.push_back(&locale_rule);
    }
  }
  EXPECT_EQ(rules.size(), 25u) << "the 112 languages share 25 rules";
}

TEST(GettextPluralsTest, LatvianAndSlovenianRowsFollowTheirFormulas) {
  // lv: slot 0 takes 1, 21, 31 ... (one), slot 1 every other count but 0 (other), slot 2 is 0.
  const GettextLocaleSpec& lv = GetGettextLocaleSpec("lv");
  // For 21, 21%10 is 1 and 21%100 is not 11, giving slot 0; 11 fails the second test and gives
  // slot 1; 0 falls through to slot 2.
  EXPECT_EQ(lv.formula, "(n%10==1 && n%100 != 11 ? 0 : n != 0 ? 1 : 2)");
  EXPECT_THAT(Primaries(lv), ElementsAre("one", "other", "zero"));
  EXPECT_THAT(lv.required_cldr_forms, ElementsAre("one", "other", "zero"));
  // sl: slot 1 takes counts ending in 01, slot 2 in 02, slot 3 in 03 and 04, slot 0 the rest.
  const GettextLocaleSpec& sl = GetGettextLocaleSpec("sl");
  // 101%100 is 1, giving slot 1; 104 gives slot 3; 5 matches no test and gives slot 0, which is
  // why that slot's primary is "other".
  EXPECT_EQ(sl.formula, "(n%100==1 ? 1 : n%100==2 ? 2 : n%100==3||n%100==4 ? 3 : 0)");
  EXPECT_THAT(Primaries(sl), ElementsAre("other", "one", "two", "few"));
  EXPECT_EQ(GettextCLDRFormToIndex("lv", "zero"), 2);
  EXPECT_EQ(GettextCLDRFormToIndex("sl", "one"), 1);
  EXPECT_EQ(GettextIndexToCLDRForm("sl", 0), "other");
}

TEST(GettextPluralsTest, LookupFallsBackToTheBaseLanguageThenTheDefault) {
  struct Case {
    const char* code;
    const char* same_as;  // nullptr: the default rule
  };
  // "tlh" must not be taken for "tl": only "-" and "_" cut a code, so it goes to the default. The
  // empty code has itself as base and ends there as well.
  const Case cases[] = {{"pt-BR", "pt"},  {"PT", "pt"},     {"zh_Hant", "zh"}, {"sr-Latn", "sr"},
                        {"fil", "fil"},   {"tl", "tl"},     {"xx", nullptr},   {"", nullptr},
                        {"tlh", nullptr}, {"de-AT-x", "de"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const GettextLocaleSpec& locale_rule = GetGettextLocaleSpec(c.code);
    if (c.same_as != nullptr) {
      // Addresses are compared because many languages have equal rules; equality alone would not
      // show that the right row was found.
      EXPECT_EQ(&locale_rule, &GettextPlurals().at(c.same_as));
    } else {
      EXPECT_EQ(GettextPluralFormsHeader(c.code), "nplurals=2; plural=(n != 1);");
      EXPECT_THAT(GettextRequiredCLDRForms(c.code), ElementsAre("one", "other"));
      // A table row with the same content as the default would pass the two checks above, so the
      // key's absence is checked too.
      EXPECT_EQ(GettextPlurals().count(c.code), 0u);
    }
  }
  EXPECT_THAT(GetGettextLocaleSpec("pt-BR").slots[1].cldr_forms, ElementsAre("other", "many"));
  EXPECT_EQ(GetGettextLocaleSpec("fil").formula, "(n>1)");
  EXPECT_EQ(GetGettextLocaleSpec("tl").formula, "(n != 1)");
  // These are separate rows, so they are compared by content and not by address.
  EXPECT_EQ(GetGettextLocaleSpec("no"), GetGettextLocaleSpec("nb"));
  EXPECT_EQ(GetGettextLocaleSpec("nn"), GetGettextLocaleSpec("nb"));
}

TEST(GettextPluralsTest, SlotLookups) {
  EXPECT_EQ(GettextCLDRFormToIndex("pt", "many"), 1);
  EXPECT_EQ(GettextCLDRFormToIndex("pt", "few"), std::nullopt);
  EXPECT_EQ(GettextCLDRFormToIndex("cy", "other"), 2) << "slot 2 is the first to accept other";
  EXPECT_EQ(GettextCLDRFormToIndex("jv", "other"), 0);
  // Slot 0 of "ka" accepts "one" while its primary is "other", as the index lookup below shows.
  // The two lookups are therefore not inverses of each other.
  EXPECT_EQ(GettextCLDRFormToIndex("ka", "one"), 0);
  EXPECT_EQ(GettextCLDRFormToIndex("en", "One"), std::nullopt) << "letter case counts";
  EXPECT_EQ(GettextIndexToCLDRForm("cy", 3), "other");
  EXPECT_EQ(GettextIndexToCLDRForm("ka", 0), "other");
  // "en" has slots 0 and 1, so 2 is the first index past the end; -1 tries the other side.
  EXPECT_EQ(GettextIndexToCLDRForm("en", 2), std::nullopt);
  EXPECT_EQ(GettextIndexToCLDRForm("en", -1), std::nullopt);
  EXPECT_THAT(GettextRequiredCLDRForms("ru"), ElementsAre("one", "few", "many"));
  EXPECT_THAT(GettextRequiredCLDRForms("ja"), ElementsAre("other"));
  EXPECT_THAT(GettextRequiredCLDRForms("ar"),
              ElementsAre("zero", "one", "two", "few", "many", "other"));
  // The formula is nested without outer parentheses and must come out unchanged: 1 gives slot 0, 3
  // gives slot 1, 5 gives slot 2.
  EXPECT_EQ(GettextPluralFormsHeader("cs"),
            "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;");
}

TEST(GettextPluralsTest, DecodeRefusesDocumentsOutsideTheTableShape) {
  auto rule = [](const std::string& body) { return R"({"xx": {)" + body + "}}"; };
  // Two well-formed slots, fit for nplurals 2; the case with nplurals 3 uses them to get a count
  // mismatch.
  const std::string good_slots =
      R"("slots": [{"index": 0, "cldr_forms": ["one"]}, {"index": 1, "cldr_forms": ["other"]}])";
  struct Case {
    std::string document;
    const char* message;
  };
  // Two documents break a second rule as well: nplurals 40 comes with no slots, and the empty
  // formula with no required category. Their messages show that the earlier check in DecodeRule
  // decides.
  const Case cases[] = {
      {"{", "invalid JSON"},
      {"[]", "not a JSON object"},
      {rule(R"("nplurals": "2", "formula": "x", )" + good_slots +
            R"(, "required_cldr_forms": ["one"])"),
       "nplurals is not an integer"},
      {rule(R"("nplurals": 40, "formula": "n", "slots": [], "required_cldr_forms": ["one"])"),
       "outside 1 to 32"},
      {rule(R"("nplurals": 3, "formula": "n", )" + good_slots +
            R"(, "required_cldr_forms": ["one"])"),
       "2 slots for nplurals 3"},
      {rule(R"("nplurals": 2, "formula": "n", "slots": [{"index": 0, "cldr_forms": ["one"]},)"
            R"( {"index": 5, "cldr_forms": ["other"]}], "required_cldr_forms": ["one"])"),
       "slot 1 does not have the index 1"},
      {rule(R"("nplurals": 2, "formula": "n", "slots": [{"index": 0, "cldr_forms": ["one"]},)"
            R"( {"index": 1, "cldr_forms": ["several"]}], "required_cldr_forms": ["one"])"),
       "no CLDR plural category"},
      {rule(R"("nplurals": 2, "formula": "", )" + good_slots + R"(, "required_cldr_forms": [])"),
       "formula"},
      {rule(R"("nplurals": 2, "formula": "n", )" + good_slots + R"(, "required_cldr_forms": [])"),
       "required_cldr_forms names no category"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto table = DecodeGettextPluralTable(c.document);
    ASSERT_FALSE(table.has_value());
    // Only a part is matched, since errors inside a rule carry the language in front.
    EXPECT_THAT(table.error().Text(), HasSubstr(c.message));
  }
  auto startup = DecodeStartupGettextPlurals("{\"xx\": ");
  ASSERT_FALSE(startup.has_value());
  EXPECT_THAT(startup.error().Text(),
              ::testing::StartsWith("frameworks: failed to parse embedded gettext_plurals.json: "));
  // No document at all has to be a failure too, not an empty table.
  EXPECT_FALSE(DecodeStartupGettextPlurals(std::nullopt).has_value());

  // The js delimiter is needed because the formula ends in a parenthesis followed by a quote,
  // which would close a plain raw string. The document also shows that required categories may
  // leave out a slot's primary and still decode.
  auto ok = DecodeGettextPluralTable(rule(R"js("nplurals": 2, "formula": "(n != 1)", )js" +
                                          good_slots + R"js(, "required_cldr_forms": ["one"])js"));
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  EXPECT_EQ(ok->at("xx").slots[1].cldr_forms, std::vector<std::string>{"other"});
}

// An unknown name gives an empty optional, the value DecodeStartupGettextPlurals reports as a file
// that is not embedded.
TEST(EmbeddedFileTest, UnknownFileIsNone) { EXPECT_FALSE(EmbeddedFile("none.json")); }

}  // namespace
}  // namespace velkorin::frameworks::gettext
