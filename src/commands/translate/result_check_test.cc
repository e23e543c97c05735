#include "commands/translate/result_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/translate/test_support.h"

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
