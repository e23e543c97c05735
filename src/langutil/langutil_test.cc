#include "langutil/langutil.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace velkorin::langutil {
namespace {

std::vector<std::string> Strings(std::span<const std::string_view> list) {
  return {list.begin(), list.end()};
}

TEST(LangutilTest, NormalizeCode) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"pt_br", "pt-BR"},
      {"ZH-hant-tw", "zh-Hant-TW"},
      {"en", "en"},
      {"es_419", "es-419"},
      {"zh_Hans_CN", "zh-Hans-CN"},  // no script is suppressed
      {"iw", "he"},                  // legacy code
      {"in-ID", "id-ID"},
      {"en-BU", "en-MM"},  // deprecated region
      {"cmn", "cmn"},      // no macro-language mapping
      {"no", "no"},
      {"de-1996", "de-1996"},
      {"en-US-u-ca-gregory", "en-US-u-ca-gregory"},
      {"aai", "aai"},         // the tag data lists runs of codes: aaa..aai, aak..aal
      {"aaj", std::nullopt},  // between two runs
      {"aak", "aak"},
      {"qtz", "qtz"},  // private use
      {"sr-Latn-XK", "sr-Latn-XK"},
      {"", std::nullopt},
      {"xx", std::nullopt},        // well-formed, unknown language
      {"en-YY", std::nullopt},     // unknown region
      {"en-Abcd", std::nullopt},   // unknown script
      {"en-abcde", std::nullopt},  // unknown variant
      {"hans", std::nullopt},      // four-letter language
      {"active", std::nullopt},
      {"en-", std::nullopt},
      {"en--US", std::nullopt},
      {"a", std::nullopt},
      {"123", std::nullopt},
      {" en", std::nullopt},
      {"en.json", std::nullopt},
      {std::string_view("en\0US", 5), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeCode(c.in), c.want) << c.in;
    EXPECT_EQ(IsBCP47Code(c.in), c.want.has_value()) << c.in;
  }
}

TEST(LangutilTest, SupportedCodes) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;  // NormalizeSupportedTranslationCode
    CodeProblem problem;
  };
  const Case cases[] = {
      {"pt_BR", "pt-BR", CodeProblem::kNone},
      {"es_419", "es-419", CodeProblem::kNone},
      {"iw", "he", CodeProblem::kNone},
      {"zh-hans", "zh-Hans", CodeProblem::kNone},
      {"no", "no", CodeProblem::kNone},
      {"NB_no", "nb-NO", CodeProblem::kNone},
      // Well-formed, not supported: Yiddish, also by its old code (Android's values-ji).
      {"pt-MZ", std::nullopt, CodeProblem::kUnsupported},
      {"zh-Hant-MO", std::nullopt, CodeProblem::kUnsupported},
      {"yi", std::nullopt, CodeProblem::kUnsupported},
      {"ji", std::nullopt, CodeProblem::kUnsupported},
      {"xx-YY", std::nullopt, CodeProblem::kNotACode},
      {"en-", std::nullopt, CodeProblem::kNotACode},
      {"", std::nullopt, CodeProblem::kNotACode},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeSupportedTranslationCode(c.in), c.want) << c.in;
    EXPECT_EQ(IsValidCode(c.in), c.want.has_value()) << c.in;
    EXPECT_EQ(TranslationCodeProblem(c.in), c.problem) << c.in;
  }
  EXPECT_TRUE(IsSupportedTranslationCode("pt-BR"));
  EXPECT_FALSE(IsSupportedTranslationCode("pt_BR"));  // exact comparison
}

// Every listed code is written canonically: it normalises to itself and is valid.
TEST(LangutilTest, SupportedCodesAreCanonical) {
  std::span<const std::string_view> codes = SupportedTranslationCodes();
  ASSERT_EQ(codes.size(), 140u);
  EXPECT_EQ(std::set<std::string_view>(codes.begin(), codes.end()).size(), 140u);
  for (std::string_view code : codes) {
    EXPECT_EQ(NormalizeCode(code), std::string(code));
    EXPECT_TRUE(IsValidCode(code)) << code;
  }
}

TEST(LangutilTest, CLDRPluralCategories) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view in;
    V want;
  };
  const Case cases[] = {
      {"pt-PT", {"one", "many", "other"}},
      {"sr-Latn", {"one", "few", "other"}},
      {"zh-Hant-TW", {"other"}},
      {"yue", {"other"}},  // outside the table
      {"AR_eg", {"zero", "one", "two", "few", "many", "other"}},
      {"en", {"one", "other"}},
      {"lv", {"zero", "one", "other"}},
      {"sl", {"one", "two", "few", "other"}},
      // Legacy codes take their categories from the normalised form.
      {"iw", {"one", "two", "other"}},
      {"iw_IL", {"one", "two", "other"}},
      {"mo", {"one", "few", "other"}},
      // A code that does not normalise uses its base as written.
      {"ru-bogus!", {"one", "few", "many", "other"}},
      {"", {"other"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Strings(CLDRPluralCategories(c.in)), c.want) << c.in;
}

TEST(LangutilTest, CldrBaseLanguage) {
  EXPECT_EQ(CldrBaseLanguage("iw"), "iw");  // does not normalise
  EXPECT_EQ(CldrBaseLanguage("PT_br"), "pt");
  EXPECT_EQ(CldrBaseLanguage("zh-Hant-TW"), "zh");
  EXPECT_EQ(CldrBaseLanguage(""), "");
}

TEST(LangutilTest, CldrTableShape) {
  static constexpr std::string_view kOrder[] = {"zero", "one", "two", "few", "many", "other"};
  std::span<const CldrPluralEntry> table = CldrPluralTable();
  ASSERT_EQ(table.size(), 75u);
  std::set<std::string_view> languages;
  std::set<std::vector<std::string>> sets;
  for (const CldrPluralEntry& e : table) {
    EXPECT_TRUE(languages.insert(e.language).second) << "repeated " << e.language;
    ASSERT_FALSE(e.categories.empty()) << e.language;
    EXPECT_EQ(e.categories.back(), "other") << e.language;
    const std::string_view* last = std::begin(kOrder);
    for (std::string_view c : e.categories) {
      const std::string_view* at = std::find(last, std::end(kOrder), c);
      ASSERT_NE(at, std::end(kOrder)) << e.language << " " << c << " out of order";
      last = at + 1;
    }
    sets.insert(Strings(e.categories));
    EXPECT_EQ(Strings(CLDRPluralCategories(e.language)), Strings(e.categories)) << e.language;
  }
  EXPECT_EQ(sets.size(), 9u);
}

// ICU's own plural categories (CLDR data) of `language` of the kind `type`, in CLDR order.
std::vector<std::string> IcuCategories(std::string_view language, UPluralType type) {
  static constexpr std::string_view kOrder[] = {"zero", "one", "two", "few", "many", "other"};
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(std::string(language).c_str());
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, type, status));
  EXPECT_TRUE(U_SUCCESS(status)) << language << ": " << u_errorName(status);
  if (U_FAILURE(status)) return {};
  std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
  EXPECT_TRUE(U_SUCCESS(status)) << language << ": " << u_errorName(status);
  std::set<std::string> icu_keywords;
  while (const char* k = keywords->next(nullptr, status)) icu_keywords.insert(k);
  std::vector<std::string> in_cldr_order;
  for (std::string_view c : kOrder) {
    if (icu_keywords.count(std::string(c))) in_cldr_order.emplace_back(c);
  }
  return in_cldr_order;
}

// The table agrees with ICU's own plural rules (CLDR data) for every listed language.
TEST(LangutilTest, CldrTableAgreesWithIcu) {
  for (const CldrPluralEntry& e : CldrPluralTable()) {
    EXPECT_EQ(Strings(e.categories), IcuCategories(e.language, UPLURAL_TYPE_CARDINAL))
        << e.language;
  }
}

// The ordinal categories agree with ICU's ordinal rules for every language of the plural table
// (English "1st", "2nd", "3rd", "4th" use one, two, few and other; German only other), and the
// ordinal table names no language the plural table lacks.
TEST(LangutilTest, CldrOrdinalCategoriesAgreeWithIcu) {
  std::set<std::string_view> languages;
  for (const CldrPluralEntry& e : CldrPluralTable()) {
    languages.insert(e.language);
    EXPECT_EQ(Strings(CLDROrdinalCategories(e.language)),
              IcuCategories(e.language, UPLURAL_TYPE_ORDINAL))
        << e.language;
  }
  for (const CldrPluralEntry& e : CldrOrdinalTable()) {
    EXPECT_TRUE(languages.contains(e.language)) << e.language;
    EXPECT_GT(e.categories.size(), 1u) << e.language << " belongs to the default";
  }
  EXPECT_EQ(Strings(CLDROrdinalCategories("en-GB")),
            (std::vector<std::string>{"one", "two", "few", "other"}));
  EXPECT_EQ(Strings(CLDROrdinalCategories("de")), std::vector<std::string>{"other"});
  EXPECT_EQ(Strings(CLDROrdinalCategories("tlh")), std::vector<std::string>{"other"});
}

TEST(LangutilTest, IsLanguageFilename) {
  struct Case {
    std::string_view name;
    bool want;
  };
  const Case cases[] = {
      {"en.json", true},           {"pt-BR.arb", true},    {"de", true},  // no extension
      {"messages.en.json", false}, {"en.json.bak", false},  // only one extension is removed
      {"active.json", false},      {".json", false},       {"zh_Hant.json", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLanguageFilename(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace velkorin::langutil
