#include "frameworks/plural_filter.h"

#include <gtest/gtest.h>

#include <thread>

#include "frameworks/test_util.h"

namespace velkorin::frameworks {
namespace {

using Warnings = std::vector<std::string>;

StringEntry Form(std::string key, std::string form) {
  return StringEntry{.key = std::move(key), .value = "v", .plural_form = std::move(form)};
}

std::vector<std::string> Forms(const std::vector<StringEntry>& entries) {
  std::vector<std::string> forms;
  for (const StringEntry& e : entries) forms.push_back(e.key + ":" + e.plural_form);
  return forms;
}

TEST(PluralFilterTest, DropsFormsTheLanguageDoesNotUseAndWarnsOncePerPair) {
  test_util::CapturedWarnings captured;
  const Warnings& warnings = captured.lines;

  const std::vector<StringEntry> entries = {Form("plain", ""), Form("n", "one"), Form("n", "few"),
                                            Form("n", "other"), Form("n", "Other")};
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "en")),
            (std::vector<std::string>{"plain:", "n:one", "n:other"}));
  EXPECT_EQ(warnings, (Warnings{DroppedPluralFormWarning("en", "few"),
                                DroppedPluralFormWarning("en", "Other")}));

  FilterPluralEntriesByCLDR(entries, "en");
  EXPECT_EQ(warnings.size(), 2u) << "a pair is reported once per process";

  FilterPluralEntriesByCLDR(entries, "en-GB");
  EXPECT_EQ(warnings.size(), 4u) << "en-GB is a pair of its own";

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
  EXPECT_EQ(AllowedCLDRFormSet("AR_eg"), (Set{"zero", "one", "two", "few", "many", "other"}));
  EXPECT_EQ(AllowedCLDRFormSet("yue"), (Set{"other"}));
}

TEST(PluralFilterTest, ReportsEachPairOnceAcrossThreads) {
  test_util::CapturedWarnings captured;  // the sink is called under the sink's own lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) ReportDroppedPluralForm("de", i % 2 ? "few" : "many");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(captured.lines.size(), 2u);
}

TEST(PluralFilterTest, WarningText) {
  test_util::CapturedWarnings captured;
  ReportDroppedPluralForm("en", "few");
  EXPECT_EQ(captured.lines,
            std::vector<std::string>{"Warning: dropping plural form \"few\" from \"en\" output "
                                     "\u2014 not a CLDR plural category for this language\n"});
}

}  // namespace
}  // namespace velkorin::frameworks
