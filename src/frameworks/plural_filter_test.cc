/*
 * Checks which plural entries survive the filter for a given language, which forms a target group
 * needs, and which warnings the drops cause. Tests build short entry lists with Form, filter them,
 * and compare the outcome flattened by Forms. The record of reported pairs belongs to the whole
 * process, so a test creates its CapturedWarnings before the first call that can drop a form and
 * then reads the captured lines.
 */
#include "frameworks/plural_filter.h"

#include <gtest/gtest.h>

#include <thread>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks {
namespace {

using Warnings = std::vector<std::string>;

// The value is a fixed "v" because Forms compares only key and form.
StringEntry Form(std::string key, std::string form) {
  return StringEntry{.key = std::move(key), .value = "v", .plural_form = std::move(form)};
}

// Flattens entries to "key:form" in list order, so one comparison covers both content and order;
// an entry without a form ends in a bare colon, as in "plain:".
std::vector<std::string> Forms(const std::vector<StringEntry>& entries) {
  std::vector<std::string> forms;
  for (const StringEntry& e : entries) forms.push_back(e.key + ":" + e.plural_form);
  return forms;
}

TEST(PluralFilterTest, DropsFormsTheLanguageDoesNotUseAndWarnsOncePerPair) {
  test_util::CapturedWarnings captured;
  const Warnings& warnings = captured.lines;

  // "Other" differs from "other" only in case and must be dropped, since forms are compared
  // exactly.
  const std::vector<StringEntry> entries = {Form("plain", ""), Form("n", "one"), Form("n", "few"),
                                            Form("n", "other"), Form("n", "Other")};
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "en")),
            (std::vector<std::string>{"plain:", "n:one", "n:other"}));
  // The warnings come in the order of the dropped entries.
  EXPECT_EQ(warnings, (Warnings{DroppedPluralFormWarning("en", "few"),
                                DroppedPluralFormWarning("en", "Other")}));

  // The result is ignored here: the same two forms are dropped again, but no new line may appear.
  FilterPluralEntriesByCLDR(entries, "en");
  EXPECT_EQ(warnings.size(), 2u) << "a pair is reported once per process";

  // The pair holds the full language tag, so "few" and "Other" are reported again although en-GB
  // shares English's categories: 2 + 2 = 4 lines.
  FilterPluralEntriesByCLDR(entries, "en-GB");
  EXPECT_EQ(warnings.size(), 4u) << "en-GB is a pair of its own";

  // A language outside the table keeps "other" alone, so even "one" goes.
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "tlh")),
            (std::vector<std::string>{"plain:", "n:other"}));
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "ru")),
            (std::vector<std::string>{"plain:", "n:one", "n:few", "n:other"}));
  EXPECT_TRUE(FilterPluralEntriesByCLDR({}, "en").empty());
}

TEST(PluralFilterTest, AllowedFormSets) {
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(AllowedCLDRFormSet("pt-PT"), (Set{"one", "many", "other"}));
  EXPECT_EQ(AllowedCLDRFormSet("zh-Hant-TW"), (Set{"other"}));
  // Letter case and an underscore separator must not hide the base language "ar".
  EXPECT_EQ(AllowedCLDRFormSet("AR_eg"), (Set{"zero", "one", "two", "few", "many", "other"}));
  EXPECT_EQ(AllowedCLDRFormSet("yue"), (Set{"other"}));
}

// An adapter whose groups ending in "_ordinal" count ordinal numbers, and whose "zero" is
// selected in every language (as i18next's are).
class OrdinalAdapter : public test_util::EmptyAdapter, public TargetPluralFormsProvider {
 public:
  // Naming no forms makes NeededTargetPluralForms fall back to the language's CLDR categories.
  std::vector<std::string> RequiredTargetPluralForms(const std::string&) override { return {}; }
  std::vector<std::string> LanguageIndependentPluralForms() override { return {"zero"}; }
  bool IsOrdinalPluralGroup(std::string_view group) override { return group.ends_with("_ordinal"); }
};

// Ordinal groups keep and need the language's ordinal categories (English "2nd" and "3rd" are
// two and few), the others its cardinal ones.
TEST(PluralFilterTest, OrdinalGroupsUseTheOrdinalCategories) {
  using Set = std::set<std::string, std::less<>>;
  test_util::CapturedWarnings captured;
  EXPECT_EQ(AllowedCLDROrdinalFormSet("en-GB"), (Set{"one", "two", "few", "other"}));
  EXPECT_EQ(AllowedCLDROrdinalFormSet("de"), (Set{"other"}));

  const std::vector<StringEntry> entries = {
      Form("place_ordinal", "zero"), Form("place_ordinal", "one"),  Form("place_ordinal", "two"),
      Form("place_ordinal", "few"),  Form("place_ordinal", "many"), Form("place_ordinal", "other"),
      Form("count", "zero"),         Form("count", "two"),          Form("count", "other")};
  auto ordinal = [](std::string_view group) { return group.ends_with("_ordinal"); };
  // "zero" is passed as also kept, yet survives only in "count": the extra forms do not apply to
  // ordinal groups.
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "en-GB", {"zero"}, ordinal)),
            (std::vector<std::string>{"place_ordinal:one", "place_ordinal:two", "place_ordinal:few",
                                      "place_ordinal:other", "count:zero", "count:other"}));
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "de", {"zero"}, ordinal)),
            (std::vector<std::string>{"place_ordinal:other", "count:zero", "count:other"}));
  // Without the test every group is cardinal, as before.
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "en-GB")),
            (std::vector<std::string>{"place_ordinal:one", "place_ordinal:other", "count:other"}));

  OrdinalAdapter adapter;
  // The source has no "many", so a "many" in a result below can only come from the target
  // language.
  const Set source = {"zero", "one", "two", "few", "other"};
  EXPECT_EQ(NeededTargetPluralForms(adapter, "en-GB", source, "place_ordinal"),
            (Set{"one", "two", "few", "other"}));
  EXPECT_EQ(NeededTargetPluralForms(adapter, "en-GB", source, "count"),
            (Set{"zero", "one", "other"}));
  NeededPluralForms forms(adapter);
  // This and the next call share language and source forms. The cache must also tell ordinal from
  // cardinal groups, or "count" would get the ordinal set back.
  EXPECT_EQ(forms.For("it", source, "a.place_ordinal"), (Set{"many", "other"}));
  EXPECT_EQ(forms.For("it", source, "count"), (Set{"zero", "one", "many", "other"}));
  EXPECT_EQ(forms.For("it", source), (Set{"zero", "one", "many", "other"}));
}

TEST(PluralFilterTest, ReportsEachPairOnceAcrossThreads) {
  test_util::CapturedWarnings captured;  // the sink is called under the sink's own lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      // Odd rounds report "few" and even ones "many", so 8 threads make 1600 calls for just two
      // distinct pairs.
      for (int i = 0; i < 200; ++i) ReportDroppedPluralForm("de", i % 2 ? "few" : "many");
    });
  }
  // All threads must have ended before the captured lines are read without a lock.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(captured.lines.size(), 2u);
}

TEST(PluralFilterTest, WarningText) {
  test_util::CapturedWarnings captured;
  ReportDroppedPluralForm("en", "few");
  // The text is spelled out here because the first test builds its expectation with
  // DroppedPluralFormWarning itself and would not notice a changed wording.
  EXPECT_EQ(captured.lines,
            std::vector<std::string>{"Warning: dropping plural form \"few\" from \"en\" output "
                                     "\u2014 not a CLDR plural category for this language\n"});
}

}  // namespace
}  // namespace velkorin::frameworks
