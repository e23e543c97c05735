#include "commands/translate/language_selections.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/translate/writability.h"
#include "platform/warnings.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
using Change = lockfile::Lockfile::Change;

// Lists the new and the modified strings of `changes` in `result`.
void ListChanges(ScanResult& result, const std::shared_ptr<const EntryList::Storage>& entries,
                 const std::vector<Change>& changes) {
  std::vector<uint32_t> fresh;
  std::vector<uint32_t> modified;
  for (size_t i = 0; i < entries->size(); ++i) {
    if (changes[i] == Change::kNew) {
      fresh.push_back(static_cast<uint32_t>(i));
    } else if (changes[i] == Change::kModified) {
      modified.push_back(static_cast<uint32_t>(i));
    }
  }
  result.new_strings = EntryList(entries, std::move(fresh));
  result.modified_strings = EntryList(entries, std::move(modified));
}

// Keeps in the scan result what each language is sent and needs, once the targets its
// write-back would update (when the adapter updates targets in place) are known to take it.
class SelectionKeeper {
 public:
  SelectionKeeper(ScanResult& result, const config::Config& config, const TranslateOptions& options)
      : result_(result),
        updater_(frameworks::QueryAbility<frameworks::InPlaceUpdater>(*result.adapter)),
        default_source_path_(config.source_paths.empty() ? std::string()
                                                         : config.source_paths.front()),
        all_(options.all) {}

  // Notes in `work` whether any of its entries' texts is one no target may carry.
  void LearnUnwritableTexts(SelectionGroundwork& work) const {
    work.holds_unwritable_text =
        updater_ != nullptr && HoldsUnwritableText(*work.entries, *updater_);
  }

  // Whether the checks of several languages may run side by side.
  bool ChecksSideBySide() const { return updater_ != nullptr && updater_->ChecksSideBySide(); }

  // Checks `selection`, then keeps it.
  clierror::Status CheckAndKeep(const SelectionGroundwork& work, const std::string& language,
                                LanguageSelection selection) {
    if (updater_ != nullptr) {
      if (auto st =
              CheckSelectionWritable(*updater_, work, default_source_path_, language, selection);
          !st) {
        return st;
      }
    }
    Keep(language, selection);
    return {};
  }

  // Checks the selections of the first `count` languages side by side (ChecksSideBySide holds),
  // then keeps them in configuration order, passing on what each check warned as checks one
  // after another would; the languages whose checks fail are named together. A language without
  // a selection is skipped.
  // Performance-critical (translate_bench): benchmark any change.
  clierror::Status CheckSideBySideAndKeep(platform::WorkerPool& pool,
                                          const SelectionGroundwork& work,
                                          const std::vector<std::string>& languages,
                                          std::vector<std::optional<LanguageSelection>>& selections,
                                          size_t count) {
    std::vector<clierror::Status> checked(count);
    std::vector<std::vector<std::string>> warned(count);
    pool.ForEachIndex(
        count, 1,
        [&](size_t k) {
          if (!selections[k]) return;
          platform::WarningCapture capture;
          checked[k] = CheckSelectionWritable(*updater_, work, default_source_path_, languages[k],
                                              *selections[k]);
          warned[k] = capture.Take();
        },
        kMaxScanThreads);
    std::vector<clierror::Error> failures;
    for (size_t k = 0; k < count; ++k) {
      if (!selections[k]) continue;
      for (const std::string& line : warned[k]) platform::Warn(line);
      if (!checked[k]) {
        failures.push_back(checked[k].error());
        continue;
      }
      Keep(languages[k], *selections[k]);
    }
    return clierror::AllOf(std::move(failures));
  }

 private:
  // Keeps what `language` is sent and needs (with --all every language is listed, also one with
  // nothing to send).
  void Keep(const std::string& language, LanguageSelection& selection) {
    if (selection.sent.empty() && !all_) return;
    result_.strings_by_language[language] = std::move(selection.sent);
    result_.needed_by_language[language] = std::move(selection.needed);
  }

  ScanResult& result_;
  frameworks::InPlaceUpdater* updater_;
  const std::string default_source_path_;
  const bool all_;
};

// With --all, every language is sent every entry and needs every id in every file.
clierror::Status SelectAllForEveryLanguage(SelectionKeeper& keeper,
                                           frameworks::NeededPluralForms& forms,
                                           const std::shared_ptr<const EntryList::Storage>& entries,
                                           IndexedIDs indexed, const EntryIDs& ids,
                                           const std::vector<std::string>& languages) {
  const std::vector<Change> none(entries->size(), Change::kUnchanged);
  SelectionGroundwork groundwork = PrepareSelection(entries, std::move(indexed), none);
  keeper.LearnUnwritableTexts(groundwork);
  for (const std::string& language : languages) {
    LanguageSelection selection =
        SelectForLanguage(forms, groundwork, ids, none, TargetKeys{}, language, /*all=*/true);
    std::vector<uint32_t> every(entries->size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint32_t>(i);
    selection.sent = EntryList(entries, std::move(every));
    if (auto st = keeper.CheckAndKeep(groundwork, language, std::move(selection)); !st) return st;
  }
  return {};
}

// What the selection of every language is made from, once per scan.
struct SelectionInputs {
  frameworks::NeededPluralForms& forms;
  const SelectionGroundwork& work;
  const EntryIDs& ids;
  const std::vector<Change>& changes;

  // What `language` is sent and needs when its targets hold `keys`.
  LanguageSelection For(const TargetKeys& keys, const std::string& language) const {
    return SelectForLanguage(forms, work, ids, changes, keys, language, /*all=*/false);
  }
};

// Selects each language in configuration order, its selection checked and kept before the next
// is made. The languages whose targets could not be read, and those whose checks fail, are
// named together, in configuration order.
clierror::Status SelectOneAfterAnother(SelectionKeeper& keeper, const SelectionInputs& inputs,
                                       const std::vector<std::string>& languages,
                                       const std::vector<TargetReading>& targets) {
  std::vector<clierror::Error> failures;
  for (size_t k = 0; k < languages.size(); ++k) {
    if (!*targets[k]) {
      failures.push_back(targets[k]->error());
      continue;
    }
    LanguageSelection selection = inputs.For(**targets[k], languages[k]);
    if (selection.sent.empty()) continue;
    if (auto st = keeper.CheckAndKeep(inputs.work, languages[k], std::move(selection)); !st) {
      failures.push_back(st.error());
    }
  }
  return clierror::AllOf(std::move(failures));
}

// Selects the languages in configuration order, then checks their selections side by side and
// keeps them in that order, as checks one after another would. The languages whose targets
// could not be read are named first, then those whose checks fail.
clierror::Status SelectThenCheckSideBySide(SelectionKeeper& keeper, const SelectionInputs& inputs,
                                           const std::vector<std::string>& languages,
                                           const std::vector<TargetReading>& targets,
                                           platform::WorkerPool& pool) {
  std::vector<clierror::Error> failures;
  std::vector<std::optional<LanguageSelection>> selections(languages.size());
  for (size_t k = 0; k < languages.size(); ++k) {
    if (!*targets[k]) {
      failures.push_back(targets[k]->error());
      continue;
    }
    LanguageSelection selection = inputs.For(**targets[k], languages[k]);
    if (!selection.sent.empty()) selections[k] = std::move(selection);
  }
  auto checked =
      keeper.CheckSideBySideAndKeep(pool, inputs.work, languages, selections, languages.size());
  if (!checked) failures.push_back(checked.error());
  return clierror::AllOf(std::move(failures));
}

}  // namespace

clierror::Status SelectEveryLanguage(ScanResult& result, const config::Config& config,
                                     const TranslateOptions& options,
                                     const std::shared_ptr<const EntryList::Storage>& shared,
                                     const StringIdentities& identities,
                                     const std::vector<std::string>& languages,
                                     const std::vector<TargetReading>& targets, bool side_by_side,
                                     platform::WorkerPool& pool) {
  const std::vector<StringEntry>& entries = *shared;
  IndexedIDs indexed = IndexIDs(shared);
  const EntryIDs ids = indexed.IDs();
  WarnOfCollidingIDs(entries, ids, indexed);
  frameworks::NeededPluralForms forms(*result.adapter);
  SelectionKeeper keeper(result, config, options);
  if (options.all) {
    return SelectAllForEveryLanguage(keeper, forms, shared, std::move(indexed), ids, languages);
  }

  Classification classified =
      ClassifyAgainstLockfile(*result.lockfile, entries, ids, indexed, identities, pool);
  const std::vector<Change>& changes = classified.changes;
  ListChanges(result, shared, changes);
  // What the selection needs of the entries alone is made once, not once per language.
  SelectionGroundwork groundwork =
      PrepareSelection(shared, std::move(indexed), changes, std::move(classified.changed_copies));
  keeper.LearnUnwritableTexts(groundwork);
  const SelectionInputs inputs{forms, groundwork, ids, changes};
  // An adapter whose checks change nothing it keeps checks a large project's languages side by
  // side, after every selection is made.
  if (auto st = side_by_side && keeper.ChecksSideBySide()
                    ? SelectThenCheckSideBySide(keeper, inputs, languages, targets, pool)
                    : SelectOneAfterAnother(keeper, inputs, languages, targets);
      !st) {
    return st;
  }

  if (!options.dry_run) {
    TrackExistingTranslatedSourceHashes(&*result.lockfile, entries, ids, groundwork.slot_of_entry,
                                        identities, languages, result.strings_by_language);
  }
  result.slot_of_entry = std::move(groundwork.slot_of_entry);
  return {};
}

}  // namespace velkorin::commands
