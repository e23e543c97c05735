#include "commands/translate/selection.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/strings.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
using Change = lockfile::Lockfile::Change;
using Group = SelectionGroundwork::Group;
using Candidate = SelectionGroundwork::Candidate;

bool IsBlank(std::string_view text) { return platform::TrimSpace(text).empty(); }

// Whether the target keys `held` of `file` lack `id`, looked up by the key the file uses.
bool Lacks(const frameworks::ExistingKeys& held, std::string_view id, const std::string& file) {
  return !held.contains(model::KeyInFile(id, file));
}

bool Contains(const std::vector<std::string>& files, const std::string& file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

// Notes in `group` that its form of `slot` changed: in the files of its copies that changed,
// for a form whose copies are kept per file, else everywhere.
void NoteChangedForm(Group& group, const ChangedCopies& changed_copies, uint32_t slot) {
  auto it = changed_copies.find(slot);
  if (it == changed_copies.end()) {
    group.changed_everywhere = true;
    return;
  }
  for (const std::string& file : it->second) {
    if (!Contains(group.changed_files, file)) group.changed_files.push_back(file);
  }
}

// Makes the entries that decide their id (its last, not blank) the candidates of `work`, and
// gathers the plural groups of those that are plural forms; gives each group's index by name.
// `last` is the last entry of each id, by slot.
std::unordered_map<std::string, size_t> CollectCandidates(SelectionGroundwork& work,
                                                          const std::vector<uint32_t>& last,
                                                          const std::vector<Change>& changes) {
  const std::vector<StringEntry>& entries = *work.entries;
  const std::vector<uint32_t>& slot_of = work.slot_of_entry;
  std::unordered_map<std::string, size_t> group_index;
  work.candidates.reserve(last.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const StringEntry& e = entries[i];
    if (last[slot_of[i]] != i || IsBlank(e.value)) continue;
    Candidate candidate;
    candidate.entry = static_cast<uint32_t>(i);
    candidate.slot = slot_of[i];
    if (!e.plural_form.empty()) {
      auto [at, added] = group_index.try_emplace(
          frameworks::PluralGroupIdentity(e.key, e.plural_variable), work.groups.size());
      if (added) {
        work.groups.emplace_back();
        work.groups.back().name = at->first;
      }
      Group& group = work.groups[at->second];
      group.source_forms.insert(e.plural_form);
      if (changes[i] == Change::kModified) NoteChangedForm(group, work.changed_copies, slot_of[i]);
      for (const std::string& file : work.index->Files(candidate.slot)) {
        if (std::find(group.files.begin(), group.files.end(), file) == group.files.end()) {
          group.files.push_back(file);
        }
      }
      candidate.group = static_cast<uint32_t>(at->second);
    }
    work.candidates.push_back(candidate);
  }
  return group_index;
}

// Ties every plural form entry to its group (`group_index` by name), and gives each candidate
// form's id its group's files, as every language's needs name them.
void AssignPluralGroups(SelectionGroundwork& work,
                        const std::unordered_map<std::string, size_t>& group_index) {
  const std::vector<StringEntry>& entries = *work.entries;
  work.group_of_entry.assign(entries.size(), SelectionGroundwork::kNoGroup);
  for (const Candidate& candidate : work.candidates) {
    if (candidate.group == SelectionGroundwork::kNoGroup) continue;
    work.index->SetFiles(candidate.slot, work.groups[candidate.group].files);
    work.group_of_entry[candidate.entry] = candidate.group;
  }
  // Forms that are no candidates (an earlier repeat, a blank text) belong to their group too.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].plural_form.empty() || work.group_of_entry[i] != SelectionGroundwork::kNoGroup) {
      continue;
    }
    if (auto at = group_index.find(
            frameworks::PluralGroupIdentity(entries[i].key, entries[i].plural_variable));
        at != group_index.end()) {
      work.group_of_entry[i] = static_cast<uint32_t>(at->second);
    }
  }
}

// Every form's id of every group gets its slot now: the languages then look none up by name.
// A form the source lacks names the group's files, as a source form does (an id that a plain
// string holds already keeps that string's files).
void GiveEveryFormASlot(SelectionGroundwork& work) {
  work.index->Reserve(work.index->size() + work.groups.size() * langutil::kPluralCategories.size());
  for (Group& group : work.groups) {
    for (size_t f = 0; f < langutil::kPluralCategories.size(); ++f) {
      std::string id = group.name;
      id += '.';
      id += langutil::kPluralCategories[f];
      group.form_slots[f] = work.index->Add(id, group.files);
    }
  }
}

// The slot of `group`'s id of `form`; a form outside the CLDR categories gets one when first
// asked for.
uint32_t FormSlot(collections::NeededIdIndex& index, const Group& group, std::string_view form) {
  const auto& names = langutil::kPluralCategories;
  if (auto at = std::find(names.begin(), names.end(), form); at != names.end()) {
    return group.form_slots[static_cast<size_t>(at - names.begin())];
  }
  return index.Add(group.name + "." + std::string(form), group.files);
}

// Marks the index's `slot` needed in those of `files` whose targets lack it (`lacks(file)`),
// `lacking` lending its room; gives whether any does. Mostly every file lacks it and they are the
// slot's own files: the slot is then marked needed in all of them without a list of its own.
// Performance-critical (translate_bench): benchmark any change.
template <typename Pred>
bool MarkWhereLacking(NeededTargets& needed, uint32_t slot, const std::vector<std::string>& files,
                      const Pred& lacks, std::vector<std::string>& lacking) {
  size_t missing = 0;
  for (const std::string& file : files) missing += lacks(file) ? 1 : 0;
  if (missing == 0) return false;
  if (missing == files.size() && needed.index()->Files(slot) == files) {
    needed.AddSlot(slot);
    return true;
  }
  lacking.clear();
  for (const std::string& file : files) {
    if (lacks(file)) lacking.push_back(file);
  }
  needed.AddSlot(slot, lacking);
  return true;
}

// Marks in `needed` the forms of each plural group that `language` needs and the target of a
// file of the group lacks (every form when a source form changed, or with `all`); gives, by
// group, whether the group needs any, and so is sent whole.
std::vector<bool> SelectPluralForms(frameworks::NeededPluralForms& forms,
                                    const SelectionGroundwork& work, const TargetKeys& keys,
                                    const std::string& language, bool all, NeededTargets& needed) {
  std::vector<bool> group_sent(work.groups.size(), false);
  std::vector<std::string> lacking;
  for (size_t g = 0; g < work.groups.size(); ++g) {
    const Group& group = work.groups[g];
    for (const std::string& form : forms.For(language, group.source_forms, group.name)) {
      const uint32_t slot = FormSlot(*work.index, group, form);
      const std::string_view id = work.index->Id(slot);
      auto lacks = [&](const std::string& file) {
        return all || group.ChangedIn(file) || Lacks(keys.For(file), id, file);
      };
      if (MarkWhereLacking(needed, slot, group.files, lacks, lacking)) group_sent[g] = true;
    }
  }
  return group_sent;
}

// The positions of the candidates to send, in extraction order: the forms of the groups sent
// (`group_sent`), and each plain string needed somewhere, which is marked in `needed` with the
// files whose targets need it. A language whose targets hold nothing looks no key up.
// Performance-critical (translate_bench): benchmark any change.
std::vector<uint32_t> SelectCandidates(const SelectionGroundwork& work, const EntryIDs& ids,
                                       const std::vector<Change>& changes, const TargetKeys& keys,
                                       bool all, const std::vector<bool>& group_sent,
                                       NeededTargets& needed) {
  std::vector<uint32_t> sent;
  sent.reserve(work.candidates.size());
  // Targets that hold nothing lack every id in every file: no key is looked up.
  const bool nothing_held = keys.HoldNothing();
  std::vector<std::string> lacking;
  for (const Candidate& candidate : work.candidates) {
    const size_t i = candidate.entry;
    if (candidate.group != SelectionGroundwork::kNoGroup) {
      if (group_sent[candidate.group]) sent.push_back(candidate.entry);
      continue;
    }
    const std::vector<std::string>& files = work.index->Files(candidate.slot);
    // An id a plural form of the same name claimed already keeps the form's files.
    const bool claimed = needed.ContainsSlot(candidate.slot);
    // A changed string is needed in every file, or in the files whose copies changed.
    const std::vector<std::string>* changed_in = nullptr;
    if (changes[i] == Change::kModified) {
      auto it = work.changed_copies.find(candidate.slot);
      if (it != work.changed_copies.end()) changed_in = &it->second;
    }
    if (all || claimed || (nothing_held && !files.empty()) ||
        (changes[i] == Change::kModified && changed_in == nullptr)) {
      if (!claimed) needed.AddSlot(candidate.slot);
      sent.push_back(candidate.entry);
      continue;
    }
    auto lacks = [&](const std::string& file) {
      return (changed_in != nullptr && Contains(*changed_in, file)) ||
             Lacks(keys.For(file), ids[i], file);
    };
    if (MarkWhereLacking(needed, candidate.slot, files, lacks, lacking)) {
      sent.push_back(candidate.entry);
    }
  }
  return sent;
}

}  // namespace

bool SelectionGroundwork::Group::ChangedIn(const std::string& file) const {
  return changed_everywhere || Contains(changed_files, file);
}

SelectionGroundwork PrepareSelection(std::shared_ptr<const EntryList::Storage> shared,
                                     IndexedIDs indexed, const std::vector<Change>& changes,
                                     ChangedCopies changed_copies) {
  SelectionGroundwork work;
  work.entries = std::move(shared);
  work.changed_copies = std::move(changed_copies);
  // Every id has its slot, with the files that hold it in extraction order; the last entry of
  // an id decides its text, and every file that holds the id is judged.
  work.index = std::move(indexed.index);
  work.slot_of_entry = std::move(indexed.slot_of);
  const std::vector<uint32_t> last = std::move(indexed.last);
  const std::unordered_map<std::string, size_t> group_index =
      CollectCandidates(work, last, changes);
  AssignPluralGroups(work, group_index);
  GiveEveryFormASlot(work);
  return work;
}

LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const SelectionGroundwork& work, const EntryIDs& ids,
                                    const std::vector<Change>& changes, const TargetKeys& keys,
                                    const std::string& language, bool all) {
  LanguageSelection selection{{}, NeededTargets(work.index)};
  const std::vector<bool> group_sent =
      SelectPluralForms(forms, work, keys, language, all, selection.needed);
  selection.sent = EntryList(
      work.entries, SelectCandidates(work, ids, changes, keys, all, group_sent, selection.needed));
  return selection;
}

LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const std::vector<StringEntry>& entries,
                                    const std::vector<Change>& changes, const TargetKeys& keys,
                                    const std::string& language, bool all) {
  auto shared = std::make_shared<const EntryList::Storage>(entries);
  IndexedIDs indexed = IndexIDs(shared);
  const EntryIDs ids = indexed.IDs();
  return SelectForLanguage(forms, PrepareSelection(std::move(shared), std::move(indexed), changes),
                           ids, changes, keys, language, all);
}

std::unordered_set<std::string> SourceUIDsWithExistingTargetTranslations(
    frameworks::FrameworkAdapter& adapter, const std::vector<StringEntry>& entries,
    const frameworks::ExistingKeys& existing_keys, const std::string& language) {
  TargetKeys keys;
  keys.shared = existing_keys;
  frameworks::NeededPluralForms forms(adapter);
  const LanguageSelection selection = SelectForLanguage(
      forms, entries, std::vector<Change>(entries.size(), Change::kUnchanged), keys, language,
      /*all=*/false);
  std::unordered_set<std::string> sent;
  for (const StringEntry& e : selection.sent) sent.insert(frameworks::UniqueID(e));
  std::unordered_set<std::string> uids;
  for (const StringEntry& e : entries) {
    std::string id = frameworks::UniqueID(e);
    if (!sent.contains(id)) uids.insert(std::move(id));
  }
  return uids;
}

void TrackExistingTranslatedSourceHashes(lockfile::Lockfile* lock,
                                         const std::vector<StringEntry>& entries,
                                         const EntryIDs& ids,
                                         const std::vector<uint32_t>& slot_of_entry,
                                         const StringIdentities& identities,
                                         const std::vector<std::string>& selected_languages,
                                         const StringsByLanguage& strings_by_language) {
  if (lock == nullptr || selected_languages.empty()) return;
  // The ids queued in any language, by slot; lists of other entries (none in a scan) by id.
  uint32_t slots = 0;
  for (uint32_t slot : slot_of_entry) slots = std::max(slots, slot + 1);
  std::vector<bool> queued_slot(slots, false);
  std::set<std::string, std::less<>> queued;
  for (const auto& [language, sent] : strings_by_language) {
    if (sent.storage() != nullptr && &*sent.storage() == &entries) {
      for (uint32_t at : sent.positions()) queued_slot[slot_of_entry[at]] = true;
      continue;
    }
    for (const StringEntry& e : sent) queued.insert(frameworks::UniqueID(e));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (queued_slot[slot_of_entry[i]] || queued.contains(ids[i])) continue;
    const lockfile::Lockfile::Copy copy = identities.CopyOf(entries[i], ids[i], i);
    if (!lock->HasCopyHash(copy)) lock->RecordCopy(copy, entries[i].value);
  }
}

}  // namespace velkorin::commands
