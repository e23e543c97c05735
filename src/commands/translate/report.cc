/*
 * Turns the scan, the job results and the record of what was written into the failure reports,
 * counts and errors shown at the end of a translate run. Failures of all jobs are merged into one
 * list of plain ids and one of plural forms, each with the languages it failed in. Strings are
 * counted by distinct id, so one sent to several languages counts once. Which chunks were written
 * decides how a language is counted; a language not written whole is planned again, which relies
 * on PlanLanguageJobs cutting the list as it was cut for sending. The failed ids of a WriteResult
 * must be sorted, because they are searched by bisection.
 */
#include "commands/translate/report.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "commands/translate/finalize.h"
#include "commands/translate/jobs.h"
#include "commands/translate/writeback.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {
namespace {

// Gives the entry of `uid`, creating it on first use. A later call with the same uid keeps the
// first key and form. The reference stays valid while other entries are added, as std::map does
// not move its nodes.
PluralFormFailure& FindOrCreate(std::map<std::string, PluralFormFailure>& plural,
                                const std::string& uid, const std::string& key,
                                const std::string& form) {
  auto [it, inserted] = plural.try_emplace(uid);
  if (inserted) {
    it->second.uid = uid;
    it->second.key = key;
    it->second.form = form;
  }
  return it->second;
}

}  // namespace

// Adds one result's failures to the two collections shared by all jobs, so the same failure in
// several languages ends up as one entry.
void CollectStructuredFailedTranslationReport(const api::TranslateResultResponse& result,
                                              const std::string& language,
                                              std::set<std::string>& failed_strings,
                                              std::map<std::string, PluralFormFailure>& plural) {
  for (const api::TranslateFailure& failure : result.failures) {
    if (failure.kind == api::kFailureMissingTargetPluralForm) {
      // Without both a key and a form there is no plural form to name, so the failure goes into
      // neither collection.
      if (failure.key.empty() || failure.plural_form.empty()) continue;
      const std::string uid = FailedUIDForLockfile(failure);
      PluralFormFailure& entry = FindOrCreate(
          plural, uid, frameworks::PluralGroupIdentity(failure.key, failure.plural_variable),
          failure.plural_form);
      // The first explanation that is not empty stays; later jobs add only their language.
      if (entry.message.empty() && !failure.message.empty()) entry.message = failure.message;
      // May add the same language twice, once per chunk; BuildFailedTranslationReport removes the
      // repeats.
      entry.languages.push_back(language);
      continue;
    }
    // The uid is preferred and the key stands in for it; a failure with neither is passed over.
    const std::string id = failure.uid.empty() ? failure.key : failure.uid;
    if (!id.empty()) failed_strings.insert(id);
  }
}

// Handles results that carry bare ids without a kind or message. Whether an id means a plural form
// is worked out from its spelling and confirmed against the queued plural groups.
void CollectLegacyFailedTranslationReport(const std::vector<std::string>& failed_ids,
                                          const std::string& language,
                                          const std::set<std::string>& plural_groups,
                                          std::set<std::string>& failed_strings,
                                          std::map<std::string, PluralFormFailure>& plural) {
  for (const std::string& id : failed_ids) {
    if (id.empty()) continue;
    const PluralFailureUID split = SplitPluralFailureUID(id);
    if (split.is_plural) {
      std::string group_key;
      if (plural_groups.contains(split.group)) {
        group_key = split.group;
      } else {
        // A failed id without the plural variable may still name exactly one queued group.
        const std::string prefix = split.group + ".";
        int matches = 0;
        // The set is sorted, so all groups with this prefix lie next to each other from
        // lower_bound on. For example, group "items" matches "items.count" when that is the only
        // queued group starting with "items."; if "items.total" is queued too, there are two
        // matches.
        for (auto it = plural_groups.lower_bound(prefix);
             it != plural_groups.end() && it->starts_with(prefix); ++it) {
          if (++matches == 1) group_key = *it;
        }
        // With several candidates the first one found would be a guess, so it is dropped and the
        // id is reported as a plain string.
        if (matches != 1) group_key.clear();
      }
      if (!group_key.empty()) {
        // The whole id serves as the uid. The message stays empty unless a structured failure with
        // the same uid supplies one.
        FindOrCreate(plural, id, group_key, split.form).languages.push_back(language);
        continue;
      }
    }
    // Also reached by ids that look like plural ones but match no single queued group, so they are
    // still reported.
    failed_strings.insert(id);
  }
}

FailedTranslationReport BuildFailedTranslationReport(const ResultsMap& results,
                                                     const std::set<std::string>& plural_groups) {
  std::set<std::string> failed_strings;
  std::map<std::string, PluralFormFailure> plural;
  // Visiting the jobs in sorted order makes the first message kept for a plural form the same on
  // every run.
  for (const TranslationJobKey& key : SortedResultJobKeys(results)) {
    const api::TranslateResultResponse& result = results.at(key);
    // A result with structured failures is read from those alone; its bare id list is then
    // ignored, so nothing is taken twice.
    if (!result.failures.empty()) {
      CollectStructuredFailedTranslationReport(result, key.language, failed_strings, plural);
    } else {
      CollectLegacyFailedTranslationReport(result.failed_strings, key.language, plural_groups,
                                           failed_strings, plural);
    }
  }
  FailedTranslationReport report;
  // Coming from a set, the ids are sorted and free of duplicates.
  report.failed_strings.assign(failed_strings.begin(), failed_strings.end());
  for (auto& [uid, failure] : plural) {
    // std::unique removes only neighbouring repeats, hence the sort first: fr, de, fr becomes de,
    // fr.
    std::sort(failure.languages.begin(), failure.languages.end());
    failure.languages.erase(std::unique(failure.languages.begin(), failure.languages.end()),
                            failure.languages.end());
    report.plural_form_failures.push_back(std::move(failure));
  }
  return report;
}

void DisplayScanSummary(const RunContext& run, const ScanResult& scan,
                        const TranslateOptions& options) {
  run.Println("");
  run.TPrintln("translate.scan.header");
  run.Println(run.output().Rule(40));
  run.Println(i18n::TWithData("translate.scan.total_source_strings",
                              {{"Count", std::to_string(scan.total_source_strings)}}));
  // When everything is translated, the split into new and modified strings is replaced by a single
  // line.
  if (options.all) {
    run.TPrintln("translate.scan.all_mode");
  } else {
    run.Println(i18n::TWithData("translate.scan.new_strings",
                                {{"Count", std::to_string(scan.new_strings.size())}}));
    run.Println(i18n::TWithData("translate.scan.modified_strings",
                                {{"Count", std::to_string(scan.modified_strings.size())}}));
  }
  run.Println("");
  run.TPrintln("translate.scan.per_language_header");
  for (const auto& [language, strings] : scan.strings_by_language) {
    run.Println(
        i18n::TWithData("translate.scan.language_count",
                        {{"Language", language}, {"Count", std::to_string(strings.size())}}));
  }
  // Fills the place under the per-language header when the loop above printed nothing.
  if (scan.strings_by_language.empty()) run.TPrintln("translate.scan.no_translations_needed");
}

// Prints each block, with its blank line and header, only when it has entries; with both lists
// empty nothing is printed.
void DisplayFailedTranslationReport(const RunContext& run,
                                    const std::vector<std::string>& failed_strings,
                                    const std::vector<PluralFormFailure>& plural_form_failures) {
  if (!failed_strings.empty()) {
    run.Println("");
    run.Println(i18n::TWithData("translate.write.failed_strings_header",
                                {{"Count", std::to_string(failed_strings.size())}}));
    for (const std::string& id : failed_strings) {
      run.Println(i18n::TWithData("translate.write.failed_string_item", {{"Key", id}}));
    }
  }
  if (!plural_form_failures.empty()) {
    run.Println("");
    run.Println(i18n::TWithData("translate.write.failed_plural_forms_header",
                                {{"Count", std::to_string(plural_form_failures.size())}}));
    for (const PluralFormFailure& failure : plural_form_failures) {
      i18n::Data data = {{"Key", failure.key},
                         {"Form", failure.form},
                         {"Languages", platform::Join(failure.languages, ", ")}};
      // The message templates know no conditionals: the line with the service's explanation
      // is a message of its own.
      if (failure.message.empty()) {
        run.Println(i18n::TWithData("translate.write.failed_plural_form_item", data));
      } else {
        data["Message"] = failure.message;
        run.Println(i18n::TWithData("translate.write.failed_plural_form_item_with_message", data));
      }
    }
  }
}

namespace {

// The number of distinct ids among the entries of `lists`, but those `skip` leaves out. When
// every list views the one storage whose entries `slot_of_entry` names by slot, they are counted
// by slot; else by id.
// Performance-critical (writeback_bench): benchmark any change.
template <typename Skip>
size_t CountDistinctIDs(const std::vector<const EntryList*>& lists,
                        const std::vector<uint32_t>* slot_of_entry, Skip skip) {
  // The storage of the first list that is not empty; the others are compared with it.
  const EntryList::Storage* shared = nullptr;
  bool by_slot = slot_of_entry != nullptr;
  for (const EntryList* entries : lists) {
    // Empty lists have no positions to look up, so their storage does not matter. Once one list
    // fails the test, counting by slot is off for all of them.
    if (!by_slot || entries->empty()) continue;
    if (shared == nullptr) shared = entries->storage().get();
    // The size check makes sure that every position in the storage has a slot in the table.
    by_slot = entries->storage().get() == shared && shared->size() == slot_of_entry->size();
  }
  if (by_slot) {
    uint32_t slots = 0;
    // One flag per slot, so the highest slot plus one; an empty table gives zero.
    for (uint32_t slot : *slot_of_entry) slots = std::max(slots, slot + 1);
    std::vector<bool> seen(slots, false);
    size_t distinct = 0;
    for (const EntryList* entries : lists) {
      for (uint32_t at : entries->positions()) {
        const uint32_t slot = (*slot_of_entry)[at];
        // The cheap flag is tested first, since `skip` may have to build an id. A skipped entry
        // leaves its slot unmarked. With slots 0, 1, 0 and lists at positions 0, 1 and 2, the last
        // entry finds slot 0 taken and the count is 2.
        if (seen[slot] || skip((*shared)[at])) continue;
        seen[slot] = true;
        ++distinct;
      }
    }
    return distinct;
  }
  // Space is reserved for the longest list and not for the sum, because lists of different
  // languages can repeat the same ids.
  size_t most = 0;
  for (const EntryList* entries : lists) most = std::max(most, entries->size());
  // A plain string's id is its key: it is looked up in place; only the other ids are built.
  std::unordered_set<std::string_view> plain;
  // The set holds views of the entries' own keys, so the lists must stay alive and unchanged until
  // the count is done.
  plain.reserve(most);
  std::unordered_set<std::string> other;
  std::string id;
  for (const EntryList* entries : lists) {
    for (const frameworks::StringEntry& e : *entries) {
      if (skip(e)) continue;
      // A plural form or an array index of 0 or more makes the id differ from the key.
      if (e.plural_form.empty() && e.array_index < 0) {
        plain.insert(e.key);
        continue;
      }
      frameworks::AssignUniqueID(id, e);
      // Looking first avoids copying the reused buffer for an id already known.
      if (!other.contains(id)) other.insert(id);
    }
  }
  // An id in both sets (a plain key spelt like a plural or array id) counts once.
  size_t collided = 0;
  // For plain ids a, b and other ids b, c the result is 2 + 2 - 1 = 3.
  for (const std::string& o : other) collided += plain.contains(o) ? 1 : 0;
  return plain.size() + other.size() - collided;
}

// The chunks written of each language, and how many the language was sent in.
struct LanguageChunks {
  // A set of chunk indexes, so a chunk named twice cannot make a language look complete.
  std::set<int> written;
  int total = 0;
  /// Whether every chunk of the language was written: its whole list was.
  bool Whole() const { return static_cast<int>(written.size()) == total; }
};

// Groups the written job keys by language. The map's keys are views into `written`, which must
// outlive it; a language with no written chunk has no entry.
std::map<std::string_view, LanguageChunks> ChunksWritten(const WriteResult& written) {
  std::map<std::string_view, LanguageChunks> chunks;
  for (const TranslationJobKey& key : written.written_langs) {
    LanguageChunks& language = chunks[key.language];
    language.written.insert(key.chunk_index);
    // Taken from the job key, which carries the chunk total along with its own index.
    language.total = key.chunk_total;
  }
  return chunks;
}

}  // namespace

// Counts over all languages with nothing left out. Without a slot table the ids themselves are
// compared.
size_t DistinctSourceStringCount(const StringsByLanguage& strings_by_language,
                                 const std::vector<uint32_t>* slot_of_entry) {
  std::vector<const EntryList*> lists;
  for (const auto& [language, entries] : strings_by_language) lists.push_back(&entries);
  return CountDistinctIDs(lists, slot_of_entry,
                          [](const frameworks::StringEntry&) { return false; });
}

// The pointers lead into the entries of `strings_by_language`, so the result is usable only while
// those lists stay in place.
std::unordered_map<std::string, const frameworks::StringEntry*> UniqueSourceEntriesByUID(
    const StringsByLanguage& strings_by_language) {
  // Each language's list is in extraction order and names an id once, so the first entry met
  // of an id is the same whichever way the lists are visited.
  std::unordered_map<std::string, const frameworks::StringEntry*> out;
  std::string id;
  ForEachListedEntry(strings_by_language, [&](const frameworks::StringEntry& e) {
    frameworks::AssignUniqueID(id, e);
    // try_emplace copies the id from the reused buffer and leaves an entry already present
    // untouched.
    out.try_emplace(id, &e);
  });
  return out;
}

// Goes through a set, so several chunks or jobs of one base language give one name.
std::vector<std::string> SortedBaseLanguagesFromJobKeys(
    const std::vector<TranslationJobKey>& keys) {
  std::set<std::string> languages;
  for (const TranslationJobKey& key : keys) languages.insert(key.BaseLanguage());
  return {languages.begin(), languages.end()};
}

// Takes the keys by value, since it sorts its own copy.
std::vector<std::string> SortedJobKeyLabels(std::vector<TranslationJobKey> keys) {
  SortJobKeys(keys);
  std::vector<std::string> labels;
  labels.reserve(keys.size());
  for (const TranslationJobKey& key : keys) labels.push_back(key.Label());
  return labels;
}

std::vector<std::string> SortedFailureLabels(const std::map<TranslationJobKey, std::string>& m) {
  std::vector<TranslationJobKey> keys;
  keys.reserve(m.size());
  for (const auto& [key, text] : m) keys.push_back(key);
  return SortedJobKeyLabels(std::move(keys));
}

// A language whose every chunk was written counts whole; only one written in part is chunked
// again to find the entries of the chunks written.
// Performance-critical (writeback_bench): benchmark any change.
int64_t CountStringsWritten(const ScanResult& scan, const WriteResult& written) {
  const auto chunks = ChunksWritten(written);
  std::vector<const EntryList*> lists;
  std::vector<PlannedJob> partly_done;
  for (const auto& [language, entries] : scan.strings_by_language) {
    auto done = chunks.find(language);
    // No chunk of this language was written, so it adds nothing to the count.
    if (done == chunks.end()) continue;
    if (done->second.Whole()) {
      lists.push_back(&entries);
      continue;
    }
    for (PlannedJob& plan : PlanLanguageJobs(language, entries)) {
      // With chunks 1 and 3 of 3 written, only the entries of those two plans are counted.
      if (done->second.written.contains(plan.job_key.chunk_index)) {
        partly_done.push_back(std::move(plan));
      }
    }
  }
  // Pointers are taken only now that partly_done is complete; while it was growing, a reallocation
  // would have left them dangling.
  for (const PlannedJob& plan : partly_done) lists.push_back(&plan.entries);

  // `failed_strings` is sorted; it also holds what a target could not place and what a result
  // left out.
  const std::vector<std::string>& failed = written.failed_strings;
  std::string id;
  return static_cast<int64_t>(
      CountDistinctIDs(lists, &scan.slot_of_entry, [&](const frameworks::StringEntry& e) {
        // With no failures, the id of an entry need not be built at all.
        if (failed.empty()) return false;
        frameworks::AssignUniqueID(id, e);
        return std::ranges::binary_search(failed, id);
      }));
}

TranslateSummaryCounts BuildTranslateSummaryCounts(const ScanResult& scan,
                                                   const WriteResult& written) {
  TranslateSummaryCounts counts;
  // The failed ids that are ids of strings the scan listed.
  if (!written.failed_strings.empty()) {
    const std::vector<std::string>& failed = written.failed_strings;
    // One flag per failed id, so an id listed in several languages counts once, and a failed id
    // the scan never listed is not counted.
    std::vector<bool> listed(failed.size(), false);
    std::string id;
    ForEachListedEntry(scan.strings_by_language, [&](const frameworks::StringEntry& e) {
      frameworks::AssignUniqueID(id, e);
      // lower_bound gives the first failed id not less than this one, so equality must still be
      // checked: with failed ids a and c, the id b lands on c and marks nothing.
      auto at = std::ranges::lower_bound(failed, id);
      if (at != failed.end() && *at == id) listed[static_cast<size_t>(at - failed.begin())] = true;
    });
    counts.failed_strings = std::ranges::count(listed, true);
  }
  counts.strings_translated = CountStringsWritten(scan, written);
  // Includes languages written only in part, as one written chunk is enough.
  counts.languages = SortedBaseLanguagesFromJobKeys(written.written_langs);
  counts.files_updated = static_cast<int64_t>(written.files_updated.size());
  return counts;
}

std::optional<std::string> UnwrittenJobsDetail::SuggestedFix() const {
  return i18n::T("translate.error.jobs_not_written.suggestion");
}

// Compares the jobs planned for each scanned language with the chunks written and names those
// missing; gives nothing when every planned job was written.
std::optional<clierror::Error> UnwrittenJobsError(const ScanResult& scan,
                                                  const WriteResult& written) {
  // Only a language not written whole is chunked again, to name the chunks missing.
  const auto chunks = ChunksWritten(written);
  std::vector<TranslationJobKey> missing;
  for (const auto& [language, entries] : scan.strings_by_language) {
    auto done = chunks.find(language);
    if (done != chunks.end() && done->second.Whole()) continue;
    for (const PlannedJob& plan : PlanLanguageJobs(language, entries)) {
      // A language without any written chunk has all its jobs named.
      if (done == chunks.end() || !done->second.written.contains(plan.job_key.chunk_index)) {
        missing.push_back(plan.job_key);
      }
    }
  }
  if (missing.empty()) return std::nullopt;
  std::vector<std::string> labels = SortedJobKeyLabels(std::move(missing));
  // The text is built before the labels are moved into the error's detail, since it needs both
  // their count and their names.
  std::string text = i18n::TWithData(
      "translate.error.jobs_not_written",
      {{"Count", std::to_string(labels.size())}, {"Languages", platform::Join(labels, ", ")}});
  return clierror::WithDetail(std::move(text),
                              std::make_shared<UnwrittenJobsDetail>(std::move(labels)));
}

}  // namespace velkorin::commands
