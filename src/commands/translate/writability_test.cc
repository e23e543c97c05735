/*
 * Runs selections built from small entry lists through CheckSelectionWritable with a fake updater,
 * then compares what the updater was handed with what is left to send and to write. Each test
 * indexes its entries, prepares the groundwork, selects for one language and only then runs the
 * check, since each step takes the previous one's output. The check edits the selection in place,
 * so the expectations read the same object that was passed in. The first test covers ids that
 * cannot be placed, the second covers targets that refuse the update.
 */
#include "commands/translate/writability.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/translate/selection.h"
#include "commands/translate/translate_test_support.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Plain;
using testing::PluralForm;

// A target that records what each check of a path is handed (UniqueIDs, and the files of the
// entries) and reports as unplaced the ids `unplaceable` names for that path.
class RecordingUpdater : public frameworks::InPlaceUpdater {
 public:
  // Given back for every path by CheckReadsEntries; false stands for a target written whole, whose
  // check is expected to receive no entries.
  bool reads_entries = true;
  std::map<std::string, std::vector<std::string>> unplaceable;
  std::set<std::string> refused;
  // Path to the "id@file" strings handed over, in call order. Repeated checks of one path append
  // to the same list, so a path checked twice would show doubled entries.
  std::map<std::string, std::vector<std::string>> checked;

  // Returns an empty list and records nothing, so a call here would leave no trace in what the
  // tests compare.
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string&, const std::string&, const std::vector<StringEntry>&) override {
    return std::vector<std::string>{};
  }
  clierror::Result<frameworks::UpdateResult> UpdateStrings(
      const std::string&, const std::string&, const std::vector<StringEntry>&) override {
    return frameworks::UpdateResult{};
  }
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& path,
                                                         const std::string&,
                                                         frameworks::EntryView entries) override {
    // Indexing creates the path's element even when no entries come, which is how a check by path
    // alone shows up as {"en.json", {}} rather than as no check.
    std::vector<std::string>& handed = checked[path];
    for (const StringEntry& e : entries) handed.push_back(frameworks::UniqueID(e) + "@" + e.file);
    // Refusal comes after recording and before the unplaced ids, so a refused path still appears
    // in checked but reports none.
    if (refused.contains(path)) return clierror::Fail(clierror::Plain("cannot write " + path));
    return unplaceable[path];
  }
  bool CheckReadsEntries(const std::string&, const std::string&) override { return reads_entries; }
};

// The three ways a language's targets are checked (in place, a target written whole, per source
// path) and what each leaves of the selection once the targets' unplaced ids are dropped.
TEST(CheckSelectionWritableTest, EachCaseChecksWhatTheWriteWouldHandAndDropsWhatCannotBePlaced) {
  // The cases use designated initializers, so fields must be set in declaration order; one left
  // out keeps its default, and an omitted expectation means empty.
  struct Case {
    std::string name = {};
    std::vector<StringEntry> entries = {};
    // The ids each file's target holds already.
    std::map<std::string, std::vector<std::string>> existing = {};
    bool reads_entries = true;
    std::map<std::string, std::vector<std::string>> unplaceable = {};
    // The part after "@" is the entry's own file, not the path checked: an entry without a file
    // gives "a@" under en.json.
    std::map<std::string, std::vector<std::string>> want_checked = {};
    std::vector<std::string> want_sent = {};
    // Id to the files that still need it. It can hold ids absent from want_sent: n.many is needed
    // in en.json for French but never sent, as the source has only one and other.
    std::map<std::string, std::vector<std::string>> want_needed = {};
  };
  const std::vector<Case> cases = {
      {.name = "in place, with the plural forms the language adds",
       .entries = {Plain("a", "A", "en.json"), PluralForm("n", "one", "1", "en.json"),
                   PluralForm("n", "other", "N", "en.json")},
       .unplaceable = {{"en.json", {"a"}}},
       .want_checked = {{"en.json",
                         {"a@en.json", "n.one@en.json", "n.other@en.json", "n.many@en.json"}}},
       .want_sent = {"n.one", "n.other"},
       .want_needed = {{"n.many", {"en.json"}}, {"n.one", {"en.json"}}, {"n.other", {"en.json"}}}},
      {.name = "an entry without a file is written through the first source path",
       .entries = {Plain("a", "A", ""), Plain("b", "B", "")},
       .unplaceable = {{"en.json", {"b"}}},
       .want_checked = {{"en.json", {"a@", "b@"}}},
       .want_sent = {"a"},
       .want_needed = {{"a", {""}}}},
      {.name = "a target written whole is checked by its path alone",
       .entries = {Plain("a", "A", "en.json"), Plain("b", "B", "en.json")},
       .reads_entries = false,
       .unplaceable = {{"en.json", {"b"}}},
       .want_checked = {{"en.json", {}}},
       .want_sent = {"a"},
       .want_needed = {{"a", {"en.json"}}}},
      {.name = "per path, an id of two files needed in one",
       .entries = {Plain("a", "A", "one.json"), Plain("b", "B", "one.json"),
                   Plain("a", "A", "two.json")},
       .existing = {{"two.json", {"a"}}},
       .unplaceable = {{"one.json", {"a"}}},
       .want_checked = {{"one.json", {"b@one.json", "a@one.json"}}},
       .want_sent = {"b"},
       .want_needed = {{"b", {"one.json"}}}},
      {.name = "per path, what one path cannot place stays needed in the other",
       .entries = {Plain("a", "A", "one.json"), Plain("a", "A", "two.json")},
       .unplaceable = {{"two.json", {"a"}}},
       .want_checked = {{"one.json", {"a@one.json"}}, {"two.json", {"a@two.json"}}},
       .want_sent = {"a"},
       .want_needed = {{"a", {"one.json"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shared = std::make_shared<const EntryList::Storage>(c.entries);
    IndexedIDs indexed = IndexIDs(shared);
    // Must be taken before indexed is moved into PrepareSelection below.
    const EntryIDs ids = indexed.IDs();
    // One change per entry, all new. A target that already holds an id is still left out: with "a"
    // present in two.json, only one.json is checked.
    const std::vector<lockfile::Lockfile::Change> changes(c.entries.size(),
                                                          lockfile::Lockfile::Change::kNew);
    const SelectionGroundwork work = PrepareSelection(shared, std::move(indexed), changes);
    TargetKeys keys;
    for (const auto& [file, held] : c.existing) {
      for (const std::string& id : held) keys.by_file[file].insert(id);
    }
    testing::ScriptedAdapter adapter;
    frameworks::NeededPluralForms forms(adapter);
    LanguageSelection selection = SelectForLanguage(forms, work, ids, changes, keys, "fr", false);
    RecordingUpdater updater;
    updater.reads_entries = c.reads_entries;
    updater.unplaceable = c.unplaceable;
    // A failed assertion here leaves the whole test, so the cases after it do not run.
    ASSERT_TRUE(CheckSelectionWritable(updater, work, "en.json", "fr", selection));
    // Compares whole maps, so an unexpected extra path fails as much as a missing one, and the
    // order of entries within a path counts.
    EXPECT_EQ(updater.checked, c.want_checked);
    std::vector<std::string> sent;
    for (const StringEntry& e : selection.sent) sent.push_back(frameworks::UniqueID(e));
    EXPECT_EQ(sent, c.want_sent);
    EXPECT_EQ(selection.needed.ToMap(), c.want_needed);
  }
}

// A refused target fails the check, naming the language and the target's own reason; the first
// path refused ends it.
TEST(CheckSelectionWritableTest, ARefusedTargetFailsNamingTheLanguageAndTheCause) {
  // The same id in two files makes both paths targets, since the empty keys passed below say that
  // neither holds it yet.
  const std::vector<StringEntry> entries = {Plain("a", "A", "one.json"),
                                            Plain("a", "A", "two.json")};
  const auto shared = std::make_shared<const EntryList::Storage>(entries);
  IndexedIDs indexed = IndexIDs(shared);
  const EntryIDs ids = indexed.IDs();
  const std::vector<lockfile::Lockfile::Change> changes(entries.size(),
                                                        lockfile::Lockfile::Change::kNew);
  const SelectionGroundwork work = PrepareSelection(shared, std::move(indexed), changes);
  testing::ScriptedAdapter adapter;
  frameworks::NeededPluralForms forms(adapter);
  LanguageSelection selection = SelectForLanguage(forms, work, ids, changes, {}, "de", false);
  RecordingUpdater updater;
  updater.refused = {"one.json"};
  clierror::Status st = CheckSelectionWritable(updater, work, "en.json", "de", selection);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), HasSubstr("de cannot be written"));
  EXPECT_THAT(st.error().Text(), HasSubstr("cannot write one.json"));
  EXPECT_THAT(st.error().Text(), Not(HasSubstr("two.json")));
  // Every refused target is named in the one error, not only the first.
  updater.refused = {"one.json", "two.json"};
  // Reuses the selection from the failed check: both names can appear only if that failure left
  // "a" needed in both files.
  st = CheckSelectionWritable(updater, work, "en.json", "de", selection);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), HasSubstr("cannot write one.json"));
  EXPECT_THAT(st.error().Text(), HasSubstr("cannot write two.json"));
}

}  // namespace
}  // namespace velkorin::commands
