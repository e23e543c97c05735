// Checks the written PO files with the gettext tools themselves: msgfmt must accept fresh and
// updated files, and for every language of the plural table the compiled catalog must show, for
// each count from 0 to 200, the text of the slot the header formula picks, where that slot's
// text is one that CLDR (through ICU) gives to counts of that slot; and a full pass over targets
// that each hold a hard case (tests/fixtures/gettext) must leave every one valid and complete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/writer.h"
#include "tests/support/common/po_tools.h"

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

using testsupport::HaveGettextTools;
using testsupport::RunTool;
using testsupport::ToolOutcome;

void ExpectMsgfmtAccepts(const std::string& path) {
  ToolOutcome run = RunTool("msgfmt", {"--check-format", "-o", "/dev/null", path});
  EXPECT_TRUE(run.ok) << path << ":\n" << run.output;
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
  ASSERT_TRUE(HaveGettextTools()) << "the gettext tools and python3 are needed (scripts/setup)";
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
    const std::string text =
        GeneratePO(GroupGettextEntriesByKey(group), language, PoClockReading{});
    std::string body = text;
    const std::string language_line = "\"Language: " + language + "\\n\"\n";
    ASSERT_NE(body.find(language_line), std::string::npos);
    body.erase(body.find(language_line), language_line.size());
    body.erase(0, body.find('\n'));  // the "# Translations for" line
    auto [known, fresh] = catalog_of_body.emplace(body, "");
    if (fresh) {
      const std::string po = dir.Write(language + ".po", text);
      known->second = dir.Path(language + ".mo");
      ToolOutcome run = RunTool("msgfmt", {"--check-format", "-o", known->second, po});
      ASSERT_TRUE(run.ok) << language << ":\n" << run.output;
      sweep_args.push_back(language + "=" + known->second);
    }
    catalog_of_language[language] = known->second;
    categories.emplace(language, std::move(icu));
  }

  ToolOutcome sweep = RunTool("python3", sweep_args);
  ASSERT_TRUE(sweep.ok) << sweep.output;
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
  ASSERT_TRUE(HaveGettextTools());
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
  PhoenixAdapter adapter(test_util::Services(), dir.path());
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

// Looks messages up in compiled catalogs. Input: a JSON list of {"mo", "queries"}, a query
// being [context or null, msgid, msgid_plural or null]. Output: per catalog the slot the
// formula picks for each count and per query the text shown (a list over the counts for a
// plural query).
constexpr std::string_view kLookupScript = R"py(
import gettext, json, sys
counts = [0, 1, 2, 5, 11, 21, 101]
out = []
for catalog in json.load(open(sys.argv[1], encoding="utf-8")):
    with open(catalog["mo"], "rb") as f:
        t = gettext.GNUTranslations(f)
    answers = []
    for ctx, msgid, plural in catalog["queries"]:
        if plural is None:
            answers.append(t.pgettext(ctx, msgid) if ctx is not None else t.gettext(msgid))
        elif ctx is not None:
            answers.append([t.npgettext(ctx, msgid, plural, n) for n in counts])
        else:
            answers.append([t.ngettext(msgid, plural, n) for n in counts])
    out.append({"slots": [t.plural(n) for n in counts], "answers": answers})
print(json.dumps(out))
)py";

// What a translate run would send for `language`: every source string the target does not
// hold yet ("[<language>] " and the source as its fake translation); a plural string whose
// required forms are not all present is sent with a text for every slot of the language.
std::vector<StringEntry> FakeTranslationsNeeded(PhoenixAdapter& adapter,
                                                const std::vector<StringEntry>& sources,
                                                const std::string& template_path,
                                                const std::string& language) {
  auto keys = adapter.GetExistingKeys({template_path}, language);
  EXPECT_TRUE(keys.has_value()) << language << ": " << keys.error().Text();
  if (!keys) return {};
  const std::string tag = "[" + language + "] ";
  std::vector<StringEntry> needed;
  for (size_t i = 0; i < sources.size(); ++i) {
    const StringEntry& source = sources[i];
    if (source.plural_form.empty()) {
      if (!keys->contains(source.key)) {
        needed.push_back(StringEntry{.key = source.key, .value = tag + source.value});
      }
      continue;
    }
    if (source.plural_form != "one") continue;  // "other" follows it
    const StringEntry& other = sources.at(i + 1);
    bool complete = true;
    for (const std::string& form : adapter.RequiredTargetPluralForms(language)) {
      complete = complete && keys->contains(source.key + "." + form);
    }
    if (complete) continue;
    std::set<std::string> forms;
    for (const GettextSlot& slot : GetGettextLocaleSpec(language).slots) {
      forms.insert(slot.cldr_forms.front());
    }
    for (const std::string& form : forms) {
      needed.push_back(StringEntry{.key = source.key,
                                   .value = tag + (form == "one" ? source.value : other.value),
                                   .plural_form = form,
                                   .plural_source = other.value});
    }
  }
  return needed;
}

TEST(GettextMsgfmtTest, AFullPassLeavesEveryTargetValidAndComplete) {
  ASSERT_TRUE(HaveGettextTools());
  testsupport::FakeClock epoch{std::chrono::system_clock::time_point()};
  test_util::CapturedWarnings captured;
  const std::vector<std::string>& warnings = captured.lines;
  test_util::TempDir dir;
  std::filesystem::copy(std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/gettext", dir.path(),
                        std::filesystem::copy_options::recursive);
  const std::string pot = dir.Path("priv/gettext/default.pot");
  // A value longer than any line limit: the writer puts it on one line, the next scan reads it.
  const std::string long_id(70000, 'x');
  {
    std::ofstream out(pot, std::ios::app);
    out << "\nmsgid \"" << long_id << "\"\nmsgstr \"\"\n";
  }
  const std::vector<std::string> languages = {"de", "es", "fr", "ja", "pl", "ru"};
  auto target = [&](const std::string& language) {
    return dir.Path("priv/gettext/" + language + "/LC_MESSAGES/default.po");
  };
  for (const char* language : {"fr", "pl", "ru"}) {
    ExpectMsgfmtAccepts(target(language));  // the targets were valid before the run
  }

  PhoenixAdapter adapter(test_util::Services(epoch), dir.path());
  auto sources = adapter.ExtractStrings({pot});
  ASSERT_TRUE(sources.has_value()) << sources.error().Text();
  std::map<std::string, std::set<std::string>> sent;  // language -> keys
  for (const std::string& language : languages) {
    std::vector<StringEntry> needed = FakeTranslationsNeeded(adapter, *sources, pot, language);
    ASSERT_FALSE(needed.empty()) << language;
    for (const StringEntry& e : needed) sent[language].insert(e.key);
    auto result = adapter.UpdateStrings(pot, language, needed);
    ASSERT_TRUE(result.has_value()) << language << ": " << result.error().Text();
  }

  // Every target passes msgfmt --check and shows the fake translation of each string sent.
  nlohmann::json catalogs = nlohmann::json::array();
  std::vector<std::vector<const StringEntry*>> queried(languages.size());
  for (size_t l = 0; l < languages.size(); ++l) {
    const std::string& language = languages[l];
    const std::string mo = dir.Path(language + ".mo");
    ToolOutcome run = RunTool("msgfmt", {"--check", "-o", mo, target(language)});
    ASSERT_TRUE(run.ok) << language << ":\n" << run.output << test_util::ReadAll(target(language));
    nlohmann::json queries = nlohmann::json::array();
    for (size_t i = 0; i < sources->size(); ++i) {
      const StringEntry& source = (*sources)[i];
      if (source.plural_form == "other" || !sent[language].contains(source.key)) continue;
      const auto [context, msgid] = DecodePhoenixKey(source.key);
      queried[l].push_back(&source);
      queries.push_back(
          {context.empty() ? nlohmann::json() : nlohmann::json(context), msgid,
           source.plural_form.empty() ? nlohmann::json() : nlohmann::json(source.plural_source)});
    }
    catalogs.push_back({{"mo", mo}, {"queries", queries}});
  }
  const std::string input = dir.Write("queries.json", catalogs.dump());
  ToolOutcome lookup = RunTool("python3", {"-c", std::string(kLookupScript), input});
  ASSERT_TRUE(lookup.ok) << lookup.output;
  const nlohmann::json shown = nlohmann::json::parse(lookup.output);
  ASSERT_EQ(shown.size(), languages.size());
  for (size_t l = 0; l < languages.size(); ++l) {
    const std::string& language = languages[l];
    const std::string tag = "[" + language + "] ";
    SCOPED_TRACE(language);
    const nlohmann::json& answers = shown[l]["answers"];
    ASSERT_EQ(answers.size(), queried[l].size());
    for (size_t q = 0; q < queried[l].size(); ++q) {
      const StringEntry& source = *queried[l][q];
      SCOPED_TRACE(source.key.substr(0, 40));
      if (source.plural_form.empty()) {
        EXPECT_EQ(answers[q].get<std::string>(), tag + source.value);
        continue;
      }
      for (size_t c = 0; c < answers[q].size(); ++c) {
        const int64_t slot = shown[l]["slots"][c].get<int64_t>();
        const bool one = GettextIndexToCLDRForm(language, slot) == "one";
        EXPECT_EQ(answers[q][c].get<std::string>(),
                  tag + (one ? source.value : source.plural_source.str()))
            << "count index " << c << ", slot " << slot;
      }
    }
  }

  // The CRLF file kept CRLF on every line; the obsolete entries came back instead of doubling.
  const std::string pl = test_util::ReadAll(target("pl"));
  for (size_t nl = pl.find('\n'); nl != std::string::npos; nl = pl.find('\n', nl + 1)) {
    ASSERT_TRUE(nl > 0 && pl[nl - 1] == '\r') << "bare line feed at byte " << nl;
  }
  const std::string ru = test_util::ReadAll(target("ru"));
  EXPECT_EQ(ru.find("#~ msgid \"Back again\""), std::string::npos);
  EXPECT_NE(ru.find("#~ msgid \"Gone for good\""), std::string::npos);

  // A second pass finds nothing to send.
  for (const std::string& language : languages) {
    EXPECT_THAT(FakeTranslationsNeeded(adapter, *sources, pot, language), ::testing::IsEmpty())
        << language;
  }
  EXPECT_THAT(warnings, ::testing::Contains(
                            ::testing::HasSubstr("setting it to \"nplurals=3; plural=(n%10==1")));
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
