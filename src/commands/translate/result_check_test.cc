#include "commands/translate/result_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/translate/translate_test_support.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using testing::ArrayItem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Plain;
using testing::PluralForm;

TEST(CheckedResults, OnlyWhatTheJobSentIsWritten) {
  const std::vector<StringEntry> sent = {
      Plain("title", "Title"),
      PluralForm("files", "one", "1 file", "en.json", "count"),
      PluralForm("files", "other", "# files", "en.json", "count"),
      ArrayItem("days", 1, "Tue"),
      ArrayItem("days", 3, "Thu"),
  };
  api::TranslateResultResponse result;
  result.translations.strings = {{"title", "Titel", "", {}}};
  result.translations.plurals = {
      {"files", "count", "", {{"one", "1 Datei"}, {"few", "# Dateien"}, {"other", "# D"}}, {}, ""}};
  // Position 0 and 2 went out only as padding; position 4 was never sent.
  result.translations.arrays = {{"days", "", {"", "Di", "", "Do", "Fr"}}};
  auto entries = CheckedResultEntries(result, sent, {{"title", "src/en.json"}});
  ASSERT_TRUE(entries) << entries.error().Text();
  std::vector<std::string> ids;
  for (const auto& e : *entries) ids.push_back(frameworks::UniqueID(e) + "=" + e.value);
  std::sort(ids.begin(), ids.end());
  EXPECT_THAT(ids, ElementsAre("days[1]=Di", "days[3]=Do", "files.count.few=# Dateien",
                               "files.count.one=1 Datei", "files.count.other=# D", "title=Titel"));
  EXPECT_EQ(entries->front().file, "src/en.json");

  struct Case {
    api::GroupedTranslations translations;
    const char* error;
  } rejected[] = {
      {{{{"other", "x", "", {}}}, {}, {}}, "string \"other\" was not sent in this job"},
      {{{}, {{"files", "n", "", {{"one", "x"}}, {}, ""}}, {}},
       "plural \"files.n\" was not sent in this job"},
      {{{}, {{"files", "count", "", {{"several", "x"}}, {}, ""}}, {}},
       "plural \"files\" has no plural category \"several\""},
      {{{}, {}, {{"months", "", {"x"}}}}, "array \"months\" was not sent in this job"},
      {{{{"days", "x", "", {}}}, {}, {}}, "string \"days\" was not sent in this job"},
  };
  for (const Case& c : rejected) {
    api::TranslateResultResponse bad;
    bad.translations = c.translations;
    auto got = CheckedResultEntries(bad, sent, {});
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }

  // A group sent with a plural variable may come back under its bare key.
  api::TranslateResultResponse bare;
  bare.translations.plurals = {{"files", "", "", {{"one", "x"}}, {}, ""}};
  EXPECT_TRUE(CheckedResultEntries(bare, sent, {}));
}

// A format that reads "\u0000" in a value as NUL, as Android's writer and Android do.
class EscapeReadingFormat : public testing::ScriptedUpdatingAdapter {
 public:
  std::optional<std::string> TranslationAsRead(std::string_view value) const override {
    const size_t at = value.find("\\u0000");
    if (at == std::string_view::npos) return std::nullopt;
    std::string read(value);
    read.replace(at, 6, std::string(1, '\0'));
    return read;
  }
};

// A format that writes plural forms into XML (as the Apple adapter's plural dictionaries) and
// everything else into files that hold any character.
class PluralsInXMLFormat : public testing::ScriptedUpdatingAdapter {
 public:
  bool WritesXML(std::string_view, bool plural_form) const override { return plural_form; }
};

// Every string of a job that does not come back, and every translation holding NUL or another C0
// control (but tab, line feed and carriage return), as given or as the format reads it, or one
// that the XML file it goes into could not hold (U+FFFF), is dropped and failed in the result,
// which the report and the lockfile then read; the rest stays.
TEST(CheckedResults, MissingAndUnsafeTranslationsAreFailed) {
  const EntryList sent = {Plain("a", "A"),
                          Plain("b", "B"),
                          Plain("c", "C"),
                          PluralForm("p", "one", "1"),
                          PluralForm("p", "other", "n"),
                          ArrayItem("days", 0, "Mon"),
                          ArrayItem("days", 1, "Tue")};
  auto result_of = [](std::string a, std::string p_one, std::string day) {
    api::TranslateResultResponse result;
    result.translations.strings = {{"a", std::move(a), "", {}}, {"b", "ok", "", {}}};
    result.translations.plurals = {
        {"p", "", "", {{"one", std::move(p_one)}, {"other", "n"}}, {}, ""}};
    result.translations.arrays = {{"days", "", {"Mo", std::move(day)}}};
    return result;
  };
  EscapeReadingFormat android_like;
  PluralsInXMLFormat plurals_in_xml;
  struct Case {
    const char* name;
    api::TranslateResultResponse result;
    const frameworks::InPlaceUpdater* format;
    std::vector<std::string> failed;  // sorted; "c" never comes back
    size_t strings, plural_forms, arrays;
  };
  const Case cases[] = {
      {"clean", result_of("x", "1", "Di"), nullptr, {"c"}, 2, 2, 1},
      {"NUL in a string",
       result_of(std::string("x\0y", 3), "1", "Di"),
       nullptr,
       {"a", "c"},
       1,
       2,
       1},
      {"bell in a plural form", result_of("x", "1\a", "Di"), nullptr, {"c", "p.one"}, 2, 1, 1},
      {"escape in a day: the array stays out whole",
       result_of("x", "1", "D\x1b"),
       nullptr,
       {"c", "days[0]", "days[1]"},
       2,
       2,
       0},
      {"tab, line feed, carriage return are fine",
       result_of("x\ty\r\n", "1", "Di"),
       nullptr,
       {"c"},
       2,
       2,
       1},
      {"an escape the format reads as NUL",
       result_of("x\\u0000", "1", "Di"),
       &android_like,
       {"a", "c"},
       1,
       2,
       1},
      {"the same text where no format reads it",
       result_of("x\\u0000", "1", "Di"),
       nullptr,
       {"c"},
       2,
       2,
       1},
      {"U+FFFF in a form written into XML, and in a string that is not",
       result_of("x\xEF\xBF\xBF", "1\xEF\xBF\xBF", "Di"),
       &plurals_in_xml,
       {"c", "p.one"},
       2,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::TranslateResultResponse result = c.result;
    EXPECT_TRUE(MarkMissingAndUnsafeTranslationsOf(result, sent, c.format));
    std::vector<std::string> failed;
    for (const api::TranslateFailure& f : result.failures) failed.push_back(f.uid);
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(result.translations.strings.size(), c.strings);
    EXPECT_EQ(result.translations.plurals.front().forms.size(), c.plural_forms);
    EXPECT_EQ(result.translations.arrays.size(), c.arrays);
  }

  // A result that brings none of its strings back counts as nothing back; each is failed.
  api::TranslateResultResponse empty;
  EXPECT_FALSE(MarkMissingAndUnsafeTranslationsOf(empty, sent));
  EXPECT_EQ(empty.failures.size(), sent.size());
  std::set<std::string> ids;
  AddFailedIds(empty, ids);
  EXPECT_THAT(ids, ElementsAre("a", "b", "c", "days[0]", "days[1]", "p.one", "p.other"));
  EXPECT_EQ(empty.failures.front().message, "no translation came back for this string");
}

// Only what the language needs is written, once into each file that needs it.
TEST(EntriesToWrite, EachNeededIdOnceIntoEachFileThatNeedsIt) {
  const EntryList sent = {Plain("title", "Title"), Plain("body", "Body"),
                          PluralForm("files", "one", "1 file", "en.json", "count"),
                          PluralForm("files", "other", "# files", "en.json", "count")};
  struct Case {
    const char* name;
    std::map<std::string, std::vector<std::string>> needed;
    std::vector<StringEntry> returned;
    std::vector<std::string> written;  // "id@file", in the order written
  } const kCases[] = {
      {"only needed ids, each once, the file from the needs",
       {{"title", {"a.json"}}},
       {Plain("title", "Titel", ""), Plain("body", "Inhalt", ""), Plain("title", "Again", "")},
       {"title=Titel@a.json"}},
      {"an id needed in two files goes into both",
       {{"title", {"a.json", "b.json"}}, {"body", {"a.json"}}},
       {Plain("body", "Inhalt", ""), Plain("title", "Titel", "")},
       {"body=Inhalt@a.json", "title=Titel@a.json", "title=Titel@b.json"}},
      {"a plural form under its bare key counts as the sent group's",
       {{"files.count.one", {"a.json"}}},
       {PluralForm("files", "one", "1 Datei", ""), PluralForm("files", "few", "# D", "")},
       {"files.one=1 Datei@a.json"}},
      {"nothing needed, nothing written", {}, {Plain("title", "Titel", "")}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NeededTargets needed;
    for (const auto& [id, files] : c.needed) needed.Add(id, files);
    std::vector<std::string> written;
    for (const StringEntry& e : EntriesToWrite(c.returned, needed, sent)) {
      written.push_back(frameworks::UniqueID(e) + "=" + e.value + "@" + e.file);
    }
    EXPECT_THAT(written, ElementsAreArray(c.written));
  }
}

}  // namespace
}  // namespace velkorin::commands
