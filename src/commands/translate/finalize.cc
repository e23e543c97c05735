/*
 * Closes a translation run: it acknowledges the jobs whose results were written and records in the
 * lockfile the source strings that came back. The names of each job's returned entries are
 * gathered first, then merged per language, as slots of a shared id index where possible and as id
 * text otherwise. The lockfile update compares that with what each language had queued and records
 * a string when no language that queued it is left without it. Plural entries are also judged by
 * group, since a target language may need other forms than the source has. Merging takes no lock,
 * so calls on the same collection must not overlap.
 */
#include "commands/translate/finalize.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "frameworks/adapter_helpers.h"
#include "frameworks/plural_filter.h"
#include "i18n/i18n.h"

namespace velkorin::commands {
namespace {

// Whether the failed ids or the failed plural groups rule an entry out in every language.
bool FailedAnywhere(const frameworks::StringEntry& entry, const std::string& id,
                    const std::set<std::string>& failed_ids,
                    const std::set<std::string>& failed_plural_keys) {
  // The failed ids carry no language, so a failure in one language rules the string out for the
  // others too.
  if (failed_ids.contains(id)) return true;
  if (entry.plural_form.empty()) return false;
  // A failure may be known by the group's identity or by the bare key alone. The second check lets
  // a failure under the bare key bar the groups of each of its plural variables.
  const std::string group = frameworks::PluralGroupIdentity(entry.key, entry.plural_variable);
  if (failed_plural_keys.contains(group)) return true;
  return group != entry.key && failed_plural_keys.contains(entry.key);
}

}  // namespace

// Goes by the written keys and not by the results, so a job whose result was not written stays
// unacknowledged. A key without a result is skipped, and a failed acknowledgement is printed while
// the loop goes on; the caller is not told.
void AcknowledgeJobs(const RunContext& run, JobAcknowledger& acknowledger,
                     const ResultsMap& results,
                     const std::vector<TranslationJobKey>& written_keys) {
  for (const TranslationJobKey& key : written_keys) {
    auto it = results.find(key);
    if (it == results.end()) continue;
    if (auto st = acknowledger.AcknowledgeJob(run.ctx(), it->second.job_id); !st) {
      run.Println(i18n::TWithData("translate.write.error.acknowledge_failed",
                                  {{"Language", key.Label()}, {"Error", st.error().Text()}}));
    }
  }
}

// Names each entry once, by slot or by text, and a plural entry additionally by its group and
// form. Reads the index without changing it.
ReturnedOfJob NamesOfReturned(const std::vector<frameworks::StringEntry>& entries,
                              std::shared_ptr<const collections::NeededIdIndex> index) {
  ReturnedOfJob names;
  names.count = entries.size();
  names.index = std::move(index);
  if (names.index) {
    names.slots.reserve(entries.size());
  } else {
    names.ids.reserve(entries.size());
  }
  std::string id;
  for (const frameworks::StringEntry& entry : entries) {
    frameworks::AssignUniqueID(id, entry);
    // An id the index does not know falls back to text, so `ids` can be filled even when an index
    // was given.
    std::optional<uint32_t> slot = names.index ? names.index->Find(id) : std::nullopt;
    if (slot) {
      names.slots.push_back(*slot);
    } else {
      names.ids.push_back(id);
    }
    if (!entry.plural_form.empty()) {
      names.plural_forms.emplace_back(
          frameworks::PluralGroupIdentity(entry.key, entry.plural_variable), entry.plural_form);
    }
  }
  return names;
}

// Merges one job into what its language has so far. Jobs add up: if one chunk returned the form
// "one" and another "other" of the same group, the group ends with both.
void AddSuccessfulTranslations(ReturnedTranslations& returned, const std::string& language,
                               ReturnedOfJob names) {
  // Slots of another index than the one met first are kept as ids.
  if (names.index && returned.index && names.index != returned.index) {
    // A slot number has meaning only within its own index; marking it in the other index's bits
    // would credit an unrelated string.
    for (uint32_t slot : names.slots) names.ids.emplace_back(names.index->Id(slot));
    names.slots.clear();
  }
  if (!names.slots.empty()) {
    if (!returned.index) returned.index = names.index;
    std::vector<bool>& bits = returned.slots[language];
    // Bits set by earlier jobs of the language survive the resize, and new ones start as false.
    bits.resize(returned.index->size(), false);
    for (uint32_t slot : names.slots) bits[slot] = true;
  }
  std::unordered_set<std::string>& ids = returned.ids[language];
  for (std::string& id : names.ids) ids.insert(std::move(id));
  if (names.plural_forms.empty()) return;
  std::map<std::string, std::set<std::string>>& forms = returned.plural_forms[language];
  for (auto& [group, form] : names.plural_forms) forms[std::move(group)].insert(std::move(form));
}

void AddSuccessfulTranslations(ReturnedTranslations& returned, const std::string& language,
                               const std::vector<frameworks::StringEntry>& entries) {
  AddSuccessfulTranslations(returned, language, NamesOfReturned(entries));
}

// Chunks of one language end up in one collection, because only the language of the job key is
// used.
ReturnedTranslations CollectSuccessfulTranslations(const WrittenEntries& written) {
  ReturnedTranslations returned;
  for (const auto& [key, entries] : written)
    AddSuccessfulTranslations(returned, key.language, entries);
  return returned;
}

// Works in two passes: the first walks every language's queue and settles whether each string
// qualifies, the second writes those that do. The lockfile is saved even when nothing was
// recorded. If saving fails, the error is returned and no count is printed, but the lockfile
// object in memory keeps the changes.
clierror::Status UpdateTranslationLockfile(const RunContext& run, lockfile::Lockfile& lockfile,
                                           frameworks::FrameworkAdapter* adapter,
                                           const StringsByLanguage& strings_by_language,
                                           const ReturnedTranslations& returned,
                                           const std::set<std::string>& failed_ids,
                                           const std::string& lockfile_path,
                                           const StringIdentities* identities) {
  const std::set<std::string> failed_plural_keys = FailedPluralKeys(failed_ids);
  const std::set<std::string> complete_groups =
      SuccessfulSourcePluralGroups(adapter, strings_by_language, returned.plural_forms, failed_ids);

  // A string qualifies only when every language that queued it got it back complete: recording
  // it after one language succeeded would keep it from being sent again to the languages whose
  // job failed.
  struct Candidate {
    // Borrowed from the lists in `strings_by_language`, which must stay unchanged until the
    // recording pass is over.
    const frameworks::StringEntry* entry;
    std::string id;
    bool qualifies;
    // The id's slot in the index of what came back, if it has one.
    std::optional<uint32_t> slot;
    // The entry's position in the scan's entries, when a list sharing them named it.
    std::optional<size_t> position;
  };
  // In the order first queued; an id queued by several languages is one candidate. A deque keeps
  // each id where it is: the map's keys view them.
  std::deque<Candidate> candidates;
  std::unordered_map<std::string_view, size_t> by_id;
  // Lists that share the scan's entries name an entry's candidate by its position, so each id
  // is made and looked up once, not once per language.
  constexpr size_t kUnknown = static_cast<size_t>(-1);
  // Set by the first list that has storage. A list over different storage is matched by id
  // instead, as its positions would refer to other entries.
  const EntryList::Storage* shared = nullptr;
  std::vector<size_t> candidate_at;
  std::string id;
  // Returns the candidate of the entry's id, creating it on first sight. The result is a number
  // into `candidates` that stays valid as more are added.
  auto candidate_of = [&](const frameworks::StringEntry& entry) -> size_t {
    frameworks::AssignUniqueID(id, entry);
    if (auto it = by_id.find(id); it != by_id.end()) return it->second;
    candidates.push_back(Candidate{
        &entry, id, true, returned.index ? returned.index->Find(id) : std::nullopt, std::nullopt});
    // The key has to view the candidate's own copy: `id` is a scratch buffer that the next call
    // overwrites.
    by_id.emplace(candidates.back().id, candidates.size() - 1);
    return candidates.size() - 1;
  };
  for (const auto& [language, entries] : strings_by_language) {
    auto ids_it = returned.ids.find(language);
    // Static, so that the reference below has something lasting to bind to when nothing came back
    // for the language; its entries then count as not returned unless their plural group is
    // complete.
    static const std::unordered_set<std::string> kNoIds;
    const std::unordered_set<std::string>& returned_ids =
        ids_it == returned.ids.end() ? kNoIds : ids_it->second;
    auto slots_it = returned.slots.find(language);
    static const std::vector<bool> kNoSlots;
    const std::vector<bool>& returned_slots =
        slots_it == returned.slots.end() ? kNoSlots : slots_it->second;
    auto came_back = [&](const Candidate& candidate) {
      // The size check also covers a language without any bits. A miss here is not final, because
      // names from a job with another index were kept as text.
      if (candidate.slot && *candidate.slot < returned_slots.size() &&
          returned_slots[*candidate.slot]) {
        return true;
      }
      return returned_ids.contains(candidate.id);
    };
    // A default-constructed list has no storage and thus no positions to go by.
    const bool by_position =
        entries.storage() != nullptr && (shared == nullptr || shared == entries.storage().get());
    if (by_position && shared == nullptr) {
      shared = entries.storage().get();
      candidate_at.assign(shared->size(), kUnknown);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      const frameworks::StringEntry& entry = entries[i];
      size_t at = kUnknown;
      if (by_position) {
        // Suppose the first list holds positions 0 and 2 and the next 2 and 3. Position 2 becomes
        // candidate 1 during the first list, and the second finds that number here without
        // building the id again.
        size_t& known = candidate_at[entries.positions()[i]];
        if (known == kUnknown) {
          known = candidate_of(entry);
          candidates[known].position = entries.positions()[i];
        }
        at = known;
      } else {
        at = candidate_of(entry);
      }
      Candidate& candidate = candidates[at];
      bool qualifies = !FailedAnywhere(entry, candidate.id, failed_ids, failed_plural_keys);
      if (qualifies) {
        // A source form the target does not use never returns under its own id. If the source has
        // "one" and "other" and the target needs just "other", the entry for "one" qualifies
        // through its complete group.
        qualifies =
            came_back(candidate) ||
            (!entry.plural_form.empty() &&
             complete_groups.contains(LanguagePluralGroupKey(
                 language, frameworks::PluralGroupIdentity(entry.key, entry.plural_variable))));
      }
      // Once false it stays false: a language that got the string back cannot undo the failure of
      // another.
      candidate.qualifies = candidate.qualifies && qualifies;
    }
  }

  // Counts recorded copies, not strings: a string recorded for three files adds three to the
  // printed number.
  int64_t recorded = 0;
  for (const Candidate& candidate : candidates) {
    if (!candidate.qualifies) continue;
    // Without identities, or for a string that no position-sharing list named, the entry itself is
    // handed to the lockfile.
    if (identities == nullptr || !candidate.position) {
      lockfile.UpdateEntry(*candidate.entry);
      ++recorded;
      continue;
    }
    const frameworks::StringEntry& entry = *candidate.entry;
    lockfile::Lockfile::Copy copy = identities->CopyOf(entry, candidate.id, *candidate.position);
    // A slot exists only if `returned.index` does, so this check also protects the dereference in
    // the loop below.
    if (!copy.per_file || !candidate.slot) {
      lockfile.RecordCopy(copy, entry.value);
      ++recorded;
      continue;
    }
    // One string held by several files with the same texts: each file's copy is recorded.
    for (const std::string& file : returned.index->Files(*candidate.slot)) {
      // One copy is reused for all files. Its id is derived from the candidate's id each time, so
      // the previous file's part does not carry over.
      copy.file = file;
      copy.id = model::KeyInFile(candidate.id, file);
      lockfile.RecordCopy(copy, entry.value);
      ++recorded;
    }
  }

  if (auto st = lockfile::SaveLockfile(lockfile_path, lockfile, run.clock()); !st) {
    return clierror::Fail(
        clierror::Wrap(st.error(), i18n::TWithData("translate.write.error.lockfile_save_failed",
                                                   {{"Error", st.error().Text()}})));
  }
  run.Println(
      i18n::TWithData("translate.write.lockfile_updated", {{"Count", std::to_string(recorded)}}));
  return {};
}

// Gives the id under which a failure is compared with the queued entries. The reported uid wins; a
// missing plural form without one gets its id built from key, variable and form, because the key
// alone would not tell which form failed. Any other failure without a uid falls back to its key.
std::string FailedUIDForLockfile(const api::TranslateFailure& failure) {
  if (failure.kind == api::kFailureMissingTargetPluralForm && !failure.key.empty() &&
      !failure.plural_form.empty()) {
    if (!failure.uid.empty()) return failure.uid;
    frameworks::StringEntry entry;
    entry.key = failure.key;
    entry.plural_variable = failure.plural_variable;
    entry.plural_form = failure.plural_form;
    return frameworks::UniqueID(entry);
  }
  return failure.uid.empty() ? failure.key : failure.uid;
}

// Cuts at the last dot, so "cart.items.few" gives group "cart.items" and form "few". An id with no
// dot, with nothing before or after the last one, or with a tail that is no plural form, as in
// "cart.title", gives an empty result.
PluralFailureUID SplitPluralFailureUID(std::string_view id) {
  const size_t dot = id.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= id.size()) return {};
  const std::string_view form = id.substr(dot + 1);
  if (!frameworks::IsPluralForm(form)) return {};
  return {std::string(id.substr(0, dot)), std::string(form), true};
}

// Several failed forms collapse into one group: "items.one" and "items.few" both yield "items",
// and that one entry then bars the whole group.
std::set<std::string> FailedPluralKeys(const std::set<std::string>& failed_ids) {
  std::set<std::string> keys;
  for (const std::string& id : failed_ids) {
    PluralFailureUID split = SplitPluralFailureUID(id);
    if (split.is_plural) keys.insert(std::move(split.group));
  }
  return keys;
}

std::string LanguagePluralGroupKey(std::string_view language, std::string_view group) {
  std::string out(language);
  // The separator keeps pairs apart that would read the same when joined, such as "a" with "bc"
  // and "ab" with "c". It is added as a character because appending it as a string literal would
  // add nothing.
  out.push_back('\0');
  out.append(group);
  return out;
}

// Collects the source forms of each plural group in the order the groups first appear, leaving
// plain strings out. `index` maps a group's identity to its place in the result.
std::vector<SourcePluralSuccessGroup> SourcePluralSuccessGroups(const EntryList& entries) {
  std::vector<SourcePluralSuccessGroup> groups;
  std::unordered_map<std::string, size_t> index;
  std::unordered_map<std::string, int> groups_per_key;
  for (const frameworks::StringEntry& entry : entries) {
    if (entry.plural_form.empty()) continue;
    const std::string identity = frameworks::PluralGroupIdentity(entry.key, entry.plural_variable);
    auto [it, inserted] = index.try_emplace(identity, groups.size());
    if (inserted) {
      groups.push_back({identity, entry.key, false, {}});
      ++groups_per_key[entry.key];
    }
    groups[it->second].forms.insert(entry.plural_form);
  }
  // This needs a second pass, since the number of groups per key is final only after the last
  // entry. A result under the bare key can be credited only when one group uses that key: with two
  // variables under "files" the count is 2, and neither group may claim it.
  for (SourcePluralSuccessGroup& group : groups) {
    group.allow_legacy_result = group.group != group.legacy_group &&
                                groups_per_key[group.legacy_group] == 1 &&
                                !index.contains(group.legacy_group);
  }
  return groups;
}

// Finds the language and group pairs for which enough forms came back, keyed as
// LanguagePluralGroupKey builds them so that the lockfile update can look them up.
std::set<std::string> SuccessfulSourcePluralGroups(
    frameworks::FrameworkAdapter* adapter, const StringsByLanguage& strings_by_language,
    const std::map<std::string, std::map<std::string, std::set<std::string>>>& returned_forms,
    const std::set<std::string>& failed_ids) {
  const std::set<std::string> failed_plural_keys = FailedPluralKeys(failed_ids);
  std::optional<frameworks::NeededPluralForms> needed;
  if (adapter != nullptr) needed.emplace(*adapter);
  std::set<std::string> complete;
  for (const auto& [language, entries] : strings_by_language) {
    auto lang_it = returned_forms.find(language);
    for (const SourcePluralSuccessGroup& group : SourcePluralSuccessGroups(entries)) {
      if (failed_plural_keys.contains(group.group)) continue;
      if (group.group != group.legacy_group && failed_plural_keys.contains(group.legacy_group)) {
        continue;
      }
      const std::set<std::string>* forms = nullptr;
      if (lang_it != returned_forms.end()) {
        // Forms under the group's own identity come first; the bare key is tried when there are
        // none and the group may use it. The two sets are never combined.
        auto found = lang_it->second.find(group.group);
        if (found != lang_it->second.end() && !found->second.empty()) {
          forms = &found->second;
        } else if (group.allow_legacy_result) {
          auto legacy = lang_it->second.find(group.legacy_group);
          if (legacy != lang_it->second.end() && !legacy->second.empty()) forms = &legacy->second;
        }
      }
      // Without this a group of which nothing came back would count as complete whenever the
      // required set is empty.
      if (forms == nullptr) continue;
      // Complete when every form the target needs came back (without an adapter, every source
      // form).
      std::set<std::string, std::less<>> source_forms(group.forms.begin(), group.forms.end());
      const std::set<std::string, std::less<>>& required =
          needed ? needed->For(language, source_forms, group.group) : source_forms;
      // Extra forms do no harm, but one missing form fails the group: if "one", "few" and "other"
      // are required and "one" and "other" came back, it is not complete.
      const bool all_there = std::all_of(required.begin(), required.end(),
                                         [&](const std::string& f) { return forms->contains(f); });
      if (all_there) complete.insert(LanguagePluralGroupKey(language, group.group));
    }
  }
  return complete;
}

std::vector<TranslationJobKey> SortedResultJobKeys(const ResultsMap& results) {
  std::vector<TranslationJobKey> keys;
  keys.reserve(results.size());
  for (const auto& [key, result] : results) keys.push_back(key);
  SortJobKeys(keys);
  return keys;
}

std::vector<std::string> SortedStringSetKeys(const std::set<std::string>& set) {
  // A `std::set` iterates in ascending order, so the copy needs no sorting.
  return {set.begin(), set.end()};
}

}  // namespace velkorin::commands
