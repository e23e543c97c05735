#include "frameworks/plural_filter.h"

#include <gtest/gtest.h>

#include <thread>

namespace velkorin::frameworks {
namespace {

using Warnings = std::vector<std::pair<std::string, std::string>>;

StringEntry Form(std::string key, std::string form) {
  return StringEntry{.key = std::move(key), .value = "v", .plural_form = std::move(form)};
}

std::vector<std::string> Forms(const std::vector<StringEntry>& entries) {
  std::vector<std::string> forms;
  for (const StringEntry& e : entries) forms.push_back(e.key + ":" + e.plural_form);
  return forms;
}

TEST(PluralFilterTest, DropsFormsTheLanguageDoesNotUseAndWarnsOncePerPair) {
  Warnings warnings;
  ScopedDroppedPluralFormWarning hook(
      [&](std::string_view lang, std::string_view form) { warnings.emplace_back(lang, form); });

  const std::vector<StringEntry> entries = {Form("plain", ""), Form("n", "one"), Form("n", "few"),
                                            Form("n", "other"), Form("n", "Other")};
  EXPECT_EQ(Forms(FilterPluralEntriesByCLDR(entries, "en")),
            (std::vector<std::string>{"plain:", "n:one", "n:other"}));
  EXPECT_EQ(warnings, (Warnings{{"en", "few"}, {"en", "Other"}}));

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
  int calls = 0;  // guarded by the filter's own lock
  ScopedDroppedPluralFormWarning hook([&](std::string_view, std::string_view) { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) ReportDroppedPluralForm("de", i % 2 ? "few" : "many");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls, 2);
}

TEST(PluralFilterTest, DefaultWarningText) {
  ::testing::internal::CaptureStderr();
  DefaultWarnDroppedPluralForm("en", "few");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: dropping plural form \"few\" from \"en\" output \u2014 not a CLDR plural "
            "category for this language\n");
}

}  // namespace
}  // namespace velkorin::frameworks
