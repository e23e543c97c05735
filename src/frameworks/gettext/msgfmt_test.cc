// Checks the written PO files with the gettext tools themselves: msgfmt must accept fresh and
// updated files, and for every language of the plural table the compiled catalog must show, for
// each count from 0 to 200, the text of the slot the header formula picks, where that slot's
// text is one that CLDR (through ICU) gives to counts of that slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/writer.h"
#include "frameworks/test_util.h"
#include "platform/process.h"
#include "platform/scoped_override.h"

namespace velkorin::frameworks::gettext {
namespace {

constexpr int kLastCount = 200;

// Prints, per catalog, the language and for every count the slot the catalog's formula picks
// and the text ngettext shows ("-" when the message is untranslated).
constexpr std::string_view kSweepScript = R"py(
import gettext, sys
for arg in sys.argv[1:]:
    lang, path = arg.split("=", 1)
    with open(path, "rb") as f:
        t = gettext.GNUTranslations(f)
    shown = []
    for n in range(201):
        text = t.ngettext("msg", "msgs", n)
        shown.append("%d:%s" % (t.plural(n), text[2:] if text.startswith("T-") else "-"))
    print(lang, " ".join(shown))
)py";

platform::RunResult RunTool(const std::string& program, std::vector<std::string> args) {
  platform::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.output = platform::Command::Output::kCombined;
  return platform::Run(platform::Context::Background(), cmd);
}

void ExpectMsgfmtAccepts(const std::string& path) {
  platform::RunResult run = RunTool("msgfmt", {"--check-format", "-o", "/dev/null", path});
  EXPECT_TRUE(run.status.has_value()) << path << ":\n" << run.output;
}

bool HaveTools() {
  return platform::LookPath("msgfmt").has_value() && platform::LookPath("python3").has_value();
}

// The languages that have plural rules of their own in ICU (the others get the root rule).
std::set<std::string> LanguagesWithICURules() {
  std::set<std::string> languages;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> available(icu::PluralRules::getAvailableLocales(status));
  const char* name = nullptr;
  while (U_SUCCESS(status) && (name = available->next(nullptr, status)) != nullptr) {
    languages.insert(name);
  }
  return languages;
}

struct ICUCategories {
  std::vector<std::string> of_count;  // index n: CLDR category of n
  std::set<std::string> all;
};

ICUCategories CategoriesOf(const std::string& language) {
  ICUCategories out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(language.c_str()), UPLURAL_TYPE_CARDINAL, status));
  EXPECT_TRUE(U_SUCCESS(status)) << language;
  for (int n = 0; n <= kLastCount; ++n) {
    std::string category;
    rules->select(static_cast<int32_t>(n)).toUTF8String(category);
    out.all.insert(category);
    out.of_count.push_back(std::move(category));
  }
  return out;
}

TEST(GettextMsgfmtTest, EveryLanguageShowsTheTextItsFormulaPicks) {
  ASSERT_TRUE(HaveTools()) << "msgfmt and python3 are needed (scripts/setup installs them)";
  platform::ScopedOverride clock(po_time_func(), PoTimeFunc([] { return PoClockReading{}; }));
  test_util::CapturedWarnings quiet;
  test_util::TempDir dir;
  const std::set<std::string> with_rules = LanguagesWithICURules();

  // Every language's file as the writer makes it. Files that differ only in their Language
  // line compile to catalogs that behave the same, so each distinct body is compiled once.
  std::map<std::string, ICUCategories> categories;
  std::map<std::string, std::string> catalog_of_language;
  std::map<std::string, std::string> catalog_of_body;
  std::vector<std::string> sweep_args = {"-c", std::string(kSweepScript)};
  for (const auto& [language, locale_rule] : GettextPlurals()) {
    ICUCategories icu = CategoriesOf(language);
    // The forms the service is asked for: the language's CLDR categories and the required ones.
    std::set<std::string> forms = icu.all;
    forms.insert(locale_rule.required_cldr_forms.begin(), locale_rule.required_cldr_forms.end());
    std::vector<StringEntry> group;
    for (const std::string& form : forms) {
      group.push_back(StringEntry{
          .key = "msg", .value = "T-" + form, .plural_form = form, .plural_source = "msgs"});
    }
    const std::string text = GeneratePO(GroupGettextEntriesByKey(group), language);
    std::string body = text;
    const std::string language_line = "\"Language: " + language + "\\n\"\n";
    ASSERT_NE(body.find(language_line), std::string::npos);
    body.erase(body.find(language_line), language_line.size());
    body.erase(0, body.find('\n'));  // the "# Translations for" line
    auto [known, fresh] = catalog_of_body.emplace(body, "");
    if (fresh) {
      const std::string po = dir.Write(language + ".po", text);
      known->second = dir.Path(language + ".mo");
      platform::RunResult run = RunTool("msgfmt", {"--check-format", "-o", known->second, po});
      ASSERT_TRUE(run.status.has_value()) << language << ":\n" << run.output;
      sweep_args.push_back(language + "=" + known->second);
    }
    catalog_of_language[language] = known->second;
    categories.emplace(language, std::move(icu));
  }

  platform::RunResult sweep = RunTool("python3", sweep_args);
  ASSERT_TRUE(sweep.status.has_value()) << sweep.output;
  // Per catalog: for every count, the slot the formula picks and the text shown.
  std::map<std::string, std::vector<std::pair<int, std::string>>> shown_by_catalog;
  std::istringstream lines(sweep.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string language;
    fields >> language;
    auto& shown = shown_by_catalog[catalog_of_language.at(language)];
    std::string item;
    while (fields >> item) {
      const size_t colon = item.find(':');
      ASSERT_NE(colon, std::string::npos) << line;
      shown.emplace_back(std::stoi(item.substr(0, colon)), item.substr(colon + 1));
    }
    ASSERT_EQ(shown.size(), static_cast<size_t>(kLastCount + 1)) << line;
  }

  for (const auto& [language, catalog] : catalog_of_language) {
    SCOPED_TRACE(language);
    const auto& shown = shown_by_catalog.at(catalog);
    const ICUCategories& icu = categories.at(language);
    // Per slot: the text it shows and the CLDR categories of the counts that land in it.
    std::map<int, std::string> slot_text;
    std::map<int, std::set<std::string>> slot_categories;
    std::map<int, std::string> slot_counts;
    for (int n = 0; n <= kLastCount; ++n) {
      const auto& [slot, text] = shown[static_cast<size_t>(n)];
      EXPECT_NE(text, "-") << "n=" << n << " shows no translation";
      auto [it, fresh] = slot_text.emplace(slot, text);
      EXPECT_EQ(it->second, text) << "one slot, one text";
      slot_categories[slot].insert(icu.of_count[static_cast<size_t>(n)]);
      slot_counts[slot] += " " + std::to_string(n);
    }
    // Languages without rules of their own in ICU get only "other" from it: nothing to compare.
    if (!with_rules.contains(language)) continue;
    for (const auto& [slot, text] : slot_text) {
      EXPECT_TRUE(slot_categories[slot].contains(text))
          << "slot " << slot << " shows the " << text
          << " text, but CLDR gives none of its counts that category; counts:" << slot_counts[slot];
    }
  }

  // The two rows that used to contradict their formulas.
  auto shown_for = [&](const std::string& language, int n) {
    return shown_by_catalog.at(catalog_of_language.at(language))[static_cast<size_t>(n)].second;
  };
  EXPECT_EQ(shown_for("lv", 0), "zero");
  EXPECT_EQ(shown_for("lv", 1), "one");
  EXPECT_EQ(shown_for("lv", 21), "one");
  EXPECT_EQ(shown_for("lv", 5), "other");
  EXPECT_EQ(shown_for("sl", 1), "one");
  EXPECT_EQ(shown_for("sl", 101), "one");
  EXPECT_EQ(shown_for("sl", 2), "two");
  EXPECT_EQ(shown_for("sl", 3), "few");
  EXPECT_EQ(shown_for("sl", 5), "other");
}

TEST(GettextMsgfmtTest, FreshAndUpdatedFilesPassTheFormatCheck) {
  ASSERT_TRUE(HaveTools());
  const std::string fixture = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/phoenix";
  ExpectMsgfmtAccepts(fixture + "/golden/fresh_ru.po");
  ExpectMsgfmtAccepts(fixture + "/golden/updated_ru_default.po");
  ExpectMsgfmtAccepts(fixture + "/golden/updated_de_default.po");

  // An update that inserts slots, rewrites an entry that became plural, removes fuzzy flags and
  // appends entries to a file with carriage-return line feeds.
  test_util::TempDir dir;
  const std::string target = dir.Write(
      "ru/LC_MESSAGES/default.po",
      "msgid \"\"\r\nmsgstr \"\"\r\n\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
      "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100 != 11 ? 0 : n%10>=2 && n%10<=4 && "
      "(n%100<10||n%100>=20) ? 1 : 2);\\n\"\r\n\r\n"
      "#, fuzzy, c-format\r\nmsgid \"%d file\"\r\nmsgid_plural \"%d files\"\r\n"
      "msgstr[0] \"%d файл\"\r\nmsgstr[1] \"%d файла\"\r\n\r\n"
      "msgid \"%d day\"\r\nmsgstr \"день\"\r\n\r\n#~ msgid \"old\"\r\n#~ msgstr \"старый\"\r\n");
  PhoenixAdapter adapter(dir.path());
  auto plural = [](std::string key, std::string source, std::string form, std::string value) {
    return StringEntry{.key = std::move(key),
                       .value = std::move(value),
                       .plural_form = std::move(form),
                       .plural_source = std::move(source)};
  };
  test_util::CapturedWarnings quiet;
  auto result = adapter.UpdateStrings(
      dir.Path("default.pot"), "ru",
      {plural("%d file", "%d files", "one", "%d файл"),
       plural("%d file", "%d files", "few", "%d файла"),
       plural("%d file", "%d files", "many", "%d файлов"),
       plural("%d day", "%d days", "one", "%d день"), plural("%d day", "%d days", "few", "%d дня"),
       plural("%d day", "%d days", "many", "%d дней"),
       StringEntry{.key = EncodePhoenixKey("menu", "Open"), .value = "Открыть"}});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(result->updated, 6);
  EXPECT_EQ(result->added, 1);
  ExpectMsgfmtAccepts(target);
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
