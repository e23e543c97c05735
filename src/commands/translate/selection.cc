#include "commands/translate/selection.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "i18n/i18n.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
using Change = lockfile::Lockfile::Change;
using Group = SelectionGroundwork::Group;
using Candidate = SelectionGroundwork::Candidate;

// How many entries a thread that compares texts with the lockfile takes at a time, and on how
// many threads at most.
constexpr size_t kClassifiedTogether = 8192;
constexpr size_t kMaxClassifyingThreads = 8;

bool IsBlank(std::string_view text) { return platform::TrimSpace(text).empty(); }

// How a colliding entry is named in a warning: its key, its plural form or array index, and
// `where` it is.
std::string DescribeEntry(const StringEntry& e, const std::string& where) {
  std::string text = platform::Quote(e.key);
  if (!e.plural_form.empty()) {
    text += " [" + (e.plural_variable.empty() ? "" : e.plural_variable + " ") + e.plural_form + "]";
  } else if (e.array_index >= 0) {
    text += " [" + std::to_string(e.array_index) + "]";
  }
  return text + " (" + where + ")";
}

// Two colliding entries as a warning names them, each with its file and line where the adapter
// knows it. Of one file the second names its line alone; where the file's two lines are not known
// apart (a reader that numbers a key's lines by the key), both name the file alone.
std::pair<std::string, std::string> DescribeCollision(const StringEntry& first,
                                                      const StringEntry& last) {
  auto at = [](const StringEntry& e) {
    return e.line > 0 ? e.file.str() + ", line " + std::to_string(e.line) : e.file.str();
  };
  if (first.file != last.file) {
    return {DescribeEntry(first, at(first)), DescribeEntry(last, at(last))};
  }
  if (first.line <= 0 || last.line <= 0 || first.line == last.line) {
    return {DescribeEntry(first, first.file), DescribeEntry(last, last.file)};
  }
  return {DescribeEntry(first, at(first)),
          DescribeEntry(last, "line " + std::to_string(last.line))};
}

// Whether the target keys `held` of `file` lack `id`. A target not written yet lacks every id:
// the id's text is not even read.
bool Lacks(const frameworks::ExistingKeys& held, std::string_view id, const std::string& file) {
  return held.empty() || !held.contains(model::KeyInFile(id, file));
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
      size_t missing = 0;
      for (const std::string& file : group.files) missing += lacks(file) ? 1 : 0;
      if (missing == 0) continue;
      group_sent[g] = true;
      // Mostly every file of the group lacks the form, and they are the files of its id.
      if (missing == group.files.size() && work.index->Files(slot) == group.files) {
        needed.AddSlot(slot);
        continue;
      }
      lacking.clear();
      for (const std::string& file : group.files) {
        if (lacks(file)) lacking.push_back(file);
      }
      needed.AddSlot(slot, lacking);
    }
  }
  return group_sent;
}

// The positions of the candidates to send, in extraction order: the forms of the groups sent
// (`group_sent`), and each plain string needed somewhere, which is marked in `needed` with the
// files whose targets need it.
std::vector<uint32_t> SelectCandidates(const SelectionGroundwork& work, const EntryIDs& ids,
                                       const std::vector<Change>& changes, const TargetKeys& keys,
                                       bool all, const std::vector<bool>& group_sent,
                                       NeededTargets& needed) {
  std::vector<uint32_t> sent;
  sent.reserve(work.candidates.size());
  // The target keys of the file last asked for: the index's lists of files share their texts,
  // so most candidates name the same file object, and the keys are not looked up by its path.
  const std::string* keys_file = nullptr;
  const frameworks::ExistingKeys* file_keys = nullptr;
  auto keys_of = [&](const std::string& file) -> const frameworks::ExistingKeys& {
    if (&file != keys_file) {
      keys_file = &file;
      file_keys = &keys.For(file);
    }
    return *file_keys;
  };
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
             Lacks(keys_of(file), ids[i], file);
    };
    size_t missing = 0;
    for (const std::string& file : files) missing += lacks(file) ? 1 : 0;
    if (missing == 0) continue;
    if (missing == files.size()) {
      needed.AddSlot(candidate.slot);
    } else {
      lacking.clear();
      for (const std::string& file : files) {
        if (lacks(file)) lacking.push_back(file);
      }
      needed.AddSlot(candidate.slot, lacking);
    }
    sent.push_back(candidate.entry);
  }
  return sent;
}

// The entries to judge against the lockfile: those that decide their id, and of each string
// whose copies are kept per file the last entry of each file.
std::vector<bool> LastEntriesOfCopies(const std::vector<StringEntry>& entries,
                                      const IndexedIDs& indexed, const StringIdentities& identities,
                                      std::vector<bool> judged) {
  struct SlotAndFile {
    uint32_t slot;
    std::string_view file;
    bool operator==(const SlotAndFile&) const = default;
  };
  struct Hash {
    size_t operator()(const SlotAndFile& k) const {
      return std::hash<std::string_view>()(k.file) * 31 + k.slot;
    }
  };
  std::unordered_set<SlotAndFile, Hash> seen;
  for (size_t i = entries.size(); i-- > 0;) {
    if (!identities.PerFile(i)) continue;
    if (seen.insert(SlotAndFile{indexed.slot_of[i], entries[i].file}).second) judged[i] = true;
  }
  return judged;
}

// Gives each string whose copies are kept per file the change of all its copies on its
// deciding entry (changed when any copy changed, new when none is recorded at all) and, for a
// changed one, the files whose copies changed; the other copies read kUnchanged again.
void JoinCopies(Classification& out, const std::vector<StringEntry>& entries,
                const IndexedIDs& indexed, const StringIdentities& identities,
                const std::vector<bool>& decides, const std::vector<bool>& judged) {
  std::vector<Change>& changes = out.changes;
  // By slot: whether a copy changed, and whether every copy is new.
  std::unordered_map<uint32_t, std::pair<bool, bool>> joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!identities.PerFile(i) || !judged[i]) continue;
    const uint32_t slot = indexed.slot_of[i];
    auto [it, added] = joined.try_emplace(slot, false, true);
    it->second.first = it->second.first || changes[i] == Change::kModified;
    it->second.second = it->second.second && changes[i] == Change::kNew;
    if (changes[i] == Change::kModified) {
      std::vector<std::string>& files = out.changed_copies[slot];
      if (!Contains(files, entries[i].file)) files.push_back(entries[i].file);
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!identities.PerFile(i)) continue;
    if (!decides[i]) {
      changes[i] = Change::kUnchanged;
      continue;
    }
    const auto& [changed, all_new] = joined.at(indexed.slot_of[i]);
    changes[i] = changed ? Change::kModified : all_new ? Change::kNew : Change::kUnchanged;
  }
}

}  // namespace

bool SelectionGroundwork::Group::ChangedIn(const std::string& file) const {
  return changed_everywhere || Contains(changed_files, file);
}

const frameworks::ExistingKeys& TargetKeys::For(const std::string& file) const {
  auto it = by_file.find(file);
  return it == by_file.end() ? shared : it->second;
}

bool TargetKeys::HoldNothing() const {
  return shared.empty() && std::all_of(by_file.begin(), by_file.end(),
                                       [](const auto& kv) { return kv.second.empty(); });
}

SourceFiles SourceFilesOf(const std::vector<StringEntry>& entries,
                          const std::vector<std::string>& source_paths,
                          const StringIdentities& identities) {
  const std::unordered_set<std::string_view> configured(source_paths.begin(), source_paths.end());
  SourceFiles out;
  std::unordered_map<std::string_view, size_t> seen;
  // The entries of a file share its path and mostly come one after another: a run of them is
  // looked up once.
  const std::string* run_file = nullptr;
  size_t at = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& file = entries[i].file;
    if (&file != run_file) {
      auto [it, added] = seen.try_emplace(file, out.files.size());
      if (added) {
        out.files.push_back(file);
        out.read_alone.push_back(configured.contains(file));
      }
      at = it->second;
      run_file = &file;
    }
    if (identities.PerFile(i) && !file.empty()) out.read_alone[at] = true;
  }
  return out;
}

clierror::Result<TargetKeys> TargetKeysOf(frameworks::FrameworkAdapter& adapter,
                                          const std::vector<std::string>& source_paths,
                                          const SourceFiles& files, const std::string& language) {
  TargetKeys keys;
  bool shared = false;
  // Every file whose targets cannot be read is named, not only the first.
  std::vector<clierror::Error> failures;
  for (size_t k = 0; k < files.files.size(); ++k) {
    const std::string& file = files.files[k];
    if (!files.read_alone[k]) {
      shared = true;
      continue;
    }
    auto existing = adapter.GetExistingKeys({file}, language);
    if (!existing) {
      failures.push_back(existing.error());
      continue;
    }
    keys.by_file.emplace(file, std::move(*existing));
  }
  if (shared) {
    auto existing = adapter.GetExistingKeys(source_paths, language);
    if (!existing) {
      failures.push_back(existing.error());
    } else {
      keys.shared = std::move(*existing);
    }
  }
  if (auto all = clierror::AllOf(std::move(failures)); !all) return clierror::Fail(all.error());
  return keys;
}

IndexedIDs IndexIDs(const std::shared_ptr<const EntryList::Storage>& shared) {
  const std::vector<StringEntry>& entries = *shared;
  // The index keeps the entries, so the id of a plain string, its own key, is borrowed from
  // them; an id made of the key and a plural form or index is copied.
  const std::shared_ptr<const void> owner = shared;
  IndexedIDs indexed;
  indexed.index = std::make_shared<collections::NeededIdIndex>();
  indexed.slot_of.resize(entries.size());
  collections::NeededIdIndex& index = *indexed.index;
  index.Reserve(entries.size());
  std::string made;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string_view id = model::UniqueIDView(entries[i], made);
    const uint32_t slot =
        id.data() == entries[i].key.data() ? index.AddBorrowed(id, owner) : index.Add(id);
    indexed.slot_of[i] = slot;
    if (slot == indexed.last.size()) {
      indexed.last.push_back(static_cast<uint32_t>(i));
    } else {
      indexed.last[slot] = static_cast<uint32_t>(i);
    }
    index.AddFile(slot, entries[i].file);
  }
  return indexed;
}

void WarnOfCollidingIDs(const std::vector<StringEntry>& entries, const EntryIDs& ids,
                        const IndexedIDs& indexed) {
  constexpr uint32_t kNone = static_cast<uint32_t>(-1);
  std::vector<uint32_t> first(indexed.last.size(), kNone);
  // The last entry that collides with the first of its id.
  std::vector<uint32_t> colliding(indexed.last.size(), kNone);
  bool any = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t slot = indexed.slot_of[i];
    if (first[slot] == kNone) {
      first[slot] = static_cast<uint32_t>(i);
      continue;
    }
    const StringEntry& earlier = entries[first[slot]];
    if (earlier.file == entries[i].file ||
        earlier.plural_form.empty() != entries[i].plural_form.empty()) {
      colliding[slot] = static_cast<uint32_t>(i);
      any = true;
    }
  }
  if (!any) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t slot = indexed.slot_of[i];
    if (colliding[slot] == kNone || first[slot] != i) continue;
    const auto [named_first, named_last] = DescribeCollision(entries[i], entries[colliding[slot]]);
    platform::Warn(i18n::TWithData("translate.scan.colliding_id", {{"ID", platform::Quote(ids[i])},
                                                                   {"First", named_first},
                                                                   {"Last", named_last}}) +
                   "\n");
  }
}

Classification ClassifyAgainstLockfile(const lockfile::Lockfile& lock,
                                       const std::vector<StringEntry>& entries, const EntryIDs& ids,
                                       const IndexedIDs& indexed,
                                       const StringIdentities& identities,
                                       platform::WorkerPool& pool) {
  Classification out;
  std::vector<Change>& changes = out.changes;
  changes.assign(entries.size(), Change::kUnchanged);
  // Each id counts once; of a repeated id the later entry decides. Of an id whose copies are
  // kept per file, each file's copy is judged (its last entry there).
  std::vector<bool> decides(entries.size(), false);
  for (uint32_t at : indexed.last) decides[at] = true;
  const std::vector<bool> judged =
      identities.any() ? LastEntriesOfCopies(entries, indexed, identities, decides) : decides;
  if (lock.Count() == 0) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (decides[i]) changes[i] = Change::kNew;
    }
    return out;
  }
  // Hashing every text is most of the work: a large scan spreads it over a few threads.
  pool.ForEachIndex(
      entries.size(), kClassifiedTogether,
      [&](size_t i) {
        if (judged[i]) {
          changes[i] =
              lock.ClassifyCopy(identities.CopyOf(entries[i], ids[i], i), entries[i].value);
        }
      },
      kMaxClassifyingThreads);
  if (identities.any()) JoinCopies(out, entries, indexed, identities, decides, judged);
  return out;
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
