#include "commands/translate/scan.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "commands/translate/output.h"
#include "frameworks/file_probes.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"
#include "platform/abandoned.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"
#include "ui/spinner.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;

std::string CountText(size_t n) { return std::to_string(n); }

// Rebuilds the lockfile's source-file map from `entries`. A --file scan saw one file only:
// the other files' lists stay as they were, so results are still routed to their own files.
void RefreshSourceFiles(lockfile::Lockfile& lock, const std::vector<StringEntry>& entries,
                        const std::string& only_file) {
  if (only_file.empty()) {
    lock.SetSourceFiles(entries);
    return;
  }
  auto others = std::move(lock.source_files);
  others.erase(only_file);
  lock.SetSourceFiles(entries);
  for (auto& [file, keys] : others) lock.source_files.try_emplace(file, std::move(keys));
}

// The ids of `entries`, computed once: every later step looks them up many times.
std::vector<std::string> UniqueIDs(const std::vector<StringEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const StringEntry& e : entries) ids.push_back(frameworks::UniqueID(e));
  return ids;
}

// How a colliding entry is named in a warning: its key, its plural form or array index, its file.
std::string DescribeEntry(const StringEntry& e) {
  std::string text = platform::Quote(e.key);
  if (!e.plural_form.empty()) {
    text += " [" + (e.plural_variable.empty() ? "" : e.plural_variable + " ") + e.plural_form + "]";
  } else if (e.array_index >= 0) {
    text += " [" + std::to_string(e.array_index) + "]";
  }
  return text + " (" + e.file + ")";
}

// Warns once per id that two entries claim by mistake: twice in one file, or a plural form and a
// plain string alike. The same id in different files of one kind is fine (each file has its
// own target). Every later step uses the last entry of an id.
void WarnOfCollidingIDs(const std::vector<StringEntry>& entries,
                        const std::vector<std::string>& ids, const IndexedIDs& indexed) {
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
    platform::Warn(i18n::TWithData("translate.scan.colliding_id",
                                   {{"ID", platform::Quote(ids[i])},
                                    {"First", DescribeEntry(entries[i])},
                                    {"Last", DescribeEntry(entries[colliding[slot]])}}) +
                   "\n");
  }
}

clierror::Error ExistingKeysFailed(const std::string& language, const clierror::Error& cause) {
  return clierror::Prefix(i18n::T("translate.error.existing_keys_failed") + " " + language, cause);
}

// Below this many bytes of source files times languages, a scan reads its targets on the calling
// thread with its own adapter.
constexpr uintmax_t kSideBySideBytes = uintmax_t{1} << 20;
// The most threads a scan reads languages or compares texts on.
constexpr size_t kMaxThreads = 8;
// How many entries a thread that compares texts with the lockfile takes at a time.
constexpr size_t kClassifiedTogether = 8192;

bool IsBlank(std::string_view text) { return platform::TrimSpace(text).empty(); }

// The distinct files of `entries`, in extraction order.
std::vector<std::string> EntryFiles(const std::vector<StringEntry>& entries) {
  std::vector<std::string> files;
  std::unordered_set<std::string_view> seen;
  for (const StringEntry& e : entries) {
    if (seen.insert(e.file).second) files.push_back(e.file);
  }
  return files;
}

// The entries CheckSelectionWritable hands a target's check when it checks the entries sent in
// place, kept from one language to the next: languages sent the same entries share one copy,
// and only the forms their plural rules add are appended afresh.
struct WritabilityProbe {
  std::shared_ptr<const EntryList::Storage> storage;
  std::vector<uint32_t> positions;
  std::vector<StringEntry> entries;
};

// Checks, before anything is paid for, each target the write-back of `language` would update, as
// the update itself would: a target it would refuse fails the scan with its error (naming the
// file), and strings it could not place (the update has reported them) leave the selection, so
// they are not sent again on every run.
clierror::Status CheckSelectionWritable(frameworks::InPlaceUpdater& updater,
                                        const SelectionGroundwork& work,
                                        const std::string& default_source_path,
                                        const std::string& language, LanguageSelection& selection,
                                        WritabilityProbe& probe) {
  using Group = SelectionGroundwork::Group;
  auto group_of = [](const StringEntry& e) {
    return e.plural_variable.empty() ? e.key : e.key + "." + e.plural_variable;
  };
  auto write_path = [&](const std::string& file) -> const std::string& {
    return file.empty() ? default_source_path : file;
  };
  // The sent entries are the groundwork's own (every list of a scan shares them), so each has
  // the slot of its id and its plural group.
  const EntryList& sent = selection.sent;
  assert(sent.storage() == work.entries);
  auto slot_at = [&](size_t i) { return work.slot_of_entry[sent.positions()[i]]; };
  auto group_at = [&](size_t i) { return work.group_of_entry[sent.positions()[i]]; };
  // What the write-back would hand each source path if every needed text came back. Mostly
  // that is the entries sent, each needed in its own file only, all of one source path, and
  // besides them only forms of their plural groups that the source lacks: then the sent entries
  // are checked in place (those forms appended for the check).
  const std::string first_path = sent.empty() ? std::string() : write_path(sent.front().file);
  bool in_place = !sent.empty();
  size_t matched = 0;
  std::vector<bool> form_sent(work.index->size(), false);
  // The index's list of files last found to be the one file of first_path. An entry is in the
  // index's list of its id, so an id whose list that is has that entry's file: its texts are
  // not compared again (they lie all over memory).
  const std::vector<std::string>* fits = nullptr;
  for (size_t i = 0; in_place && i < sent.size(); ++i) {
    const StringEntry& e = sent[i];
    const uint32_t slot = slot_at(i);
    if (!e.plural_form.empty()) form_sent[slot] = true;
    const std::vector<std::string>* files = selection.needed.FindSlot(slot);
    if (files != nullptr) ++matched;
    if (files != nullptr && files == fits) continue;
    if (files != nullptr) in_place = files->size() == 1 && files->front() == e.file;
    in_place = in_place && write_path(e.file) == first_path;
    if (files != nullptr && files == &work.index->Files(slot)) fits = files;
  }
  // The needed forms of `group` that no sent entry is, with their files.
  auto for_each_unsent_form = [&](const Group& group, auto fn) {
    for (size_t f = 0; f < group.form_slots.size(); ++f) {
      const uint32_t slot = group.form_slots[f];
      if (form_sent[slot]) continue;
      if (const std::vector<std::string>* files = selection.needed.FindSlot(slot)) {
        fn(SelectionGroundwork::kPluralForms[f], *files);
      }
    }
  };
  // Calls `fn(entry, group)` for the first sent entry of each plural group (a group of blank
  // texts only has none, and nothing needs it).
  auto for_each_sent_group = [&](auto fn) {
    std::vector<bool> seen(work.groups.size(), false);
    for (size_t i = 0; i < sent.size(); ++i) {
      const StringEntry& e = sent[i];
      if (e.plural_form.empty()) continue;
      const size_t g = group_at(i);
      if (g == SelectionGroundwork::kNoGroup) continue;
      if (seen[g]) continue;
      seen[g] = true;
      fn(e, work.groups[g]);
    }
  };
  size_t extra_forms = 0;
  if (in_place && matched != selection.needed.size()) {
    for_each_sent_group([&](const StringEntry& e, const Group& group) {
      for_each_unsent_form(group, [&](std::string_view, const std::vector<std::string>& files) {
        in_place = in_place && files.size() == 1 && files.front() == e.file;
        ++extra_forms;
      });
    });
    in_place = in_place && matched + extra_forms == selection.needed.size();
  }
  auto refused = [&](const clierror::Error& cause) {
    return clierror::Fail(clierror::Prefix(
        i18n::TWithData("translate.error.target_refused", {{"Language", language}}), cause));
  };
  // Ids the update of `path` would leave out are not needed there.
  bool dropped = false;
  auto drop = [&](const std::string& path, const std::vector<std::string>& unplaced) {
    for (const std::string& unplaced_id : unplaced) {
      if (!selection.needed.contains(unplaced_id)) continue;
      selection.needed.RemoveFiles(unplaced_id,
                                   [&](const std::string& file) { return write_path(file) == path; });
      dropped = true;
    }
  };
  if (in_place && !updater.CheckReadsEntries(first_path, language)) {
    // A target written whole takes every entry: only its path is checked.
    auto unplaced = updater.CheckUpdate(first_path, language, {});
    if (!unplaced) return refused(unplaced.error());
    drop(first_path, *unplaced);
  } else if (in_place) {
    if (probe.storage != sent.storage() || probe.positions != sent.positions()) {
      probe.storage = sent.storage();
      probe.positions = sent.positions();
      probe.entries = sent.ToVector();
    }
    probe.entries.resize(sent.size());  // the forms the previous language added go
    if (extra_forms != 0) {
      for_each_sent_group([&](const StringEntry& e, const Group& group) {
        for_each_unsent_form(group, [&](std::string_view form, const std::vector<std::string>&) {
          probe.entries.push_back(e);
          probe.entries.back().plural_form = form;
        });
      });
    }
    auto unplaced = updater.CheckUpdate(first_path, language, probe.entries);
    if (!unplaced) return refused(unplaced.error());
    drop(first_path, *unplaced);
  } else {
    // Otherwise, in the order of the entries sent: a plain string for each file that needs it,
    // a plural group's needed forms once per group.
    std::map<std::string, std::vector<StringEntry>> probes;
    auto add = [&](const StringEntry& entry, const std::vector<std::string>& files,
                   std::string_view form) {
      for (const std::string& file : files) {
        std::vector<StringEntry>& at = probes[write_path(file)];
        at.push_back(entry);
        at.back().file = file;
        if (!form.empty()) at.back().plural_form = form;
      }
    };
    std::vector<bool> seen(work.groups.size(), false);
    for (size_t i = 0; i < sent.size(); ++i) {
      const StringEntry& e = sent[i];
      const size_t g = e.plural_form.empty() ? SelectionGroundwork::kNoGroup : group_at(i);
      if (g == SelectionGroundwork::kNoGroup) {
        if (const std::vector<std::string>* files = selection.needed.FindSlot(slot_at(i))) {
          add(e, *files, e.plural_form);
        }
        continue;
      }
      if (seen[g]) continue;
      seen[g] = true;
      const Group& group = work.groups[g];
      for (size_t f = 0; f < group.form_slots.size(); ++f) {
        if (const std::vector<std::string>* files = selection.needed.FindSlot(group.form_slots[f])) {
          add(e, *files, SelectionGroundwork::kPluralForms[f]);
        }
      }
    }
    for (const auto& [path, entries] : probes) {
      auto unplaced = updater.CheckUpdate(path, language, entries);
      if (!unplaced) return refused(unplaced.error());
      drop(path, *unplaced);
    }
  }
  if (!dropped) return {};
  // A plural group stays sent while any of its forms is still needed.
  std::unordered_set<std::string> live_groups;
  selection.needed.ForEach([&](const std::string& needed_id, const std::vector<std::string>&) {
    if (size_t dot = needed_id.rfind('.'); dot != std::string::npos) {
      live_groups.insert(needed_id.substr(0, dot));
    }
  });
  selection.sent.RemoveIf([&](const StringEntry& e) {
    return e.plural_form.empty() ? !selection.needed.contains(frameworks::UniqueID(e))
                                 : !live_groups.contains(group_of(e));
  });
  return {};
}

// One hand-over slot between the scan task and the waiting thread; shared so an abandoned
// scan can still finish into it after the waiting side is gone.
struct ScanSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ScanOutcome> outcome;
  bool user_quit = false;
};

}  // namespace

std::string ScanSpinnerMessage(const config::Config& config) {
  return i18n::T(config.framework == frameworks::kFrameworkIOS ? "translate.scan.scanning_xcode"
                                                               : "translate.scan.scanning");
}

std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target) {
  std::unordered_set<std::string> wanted;
  for (const std::string& piece : platform::Split(target, ',')) {
    std::string_view trimmed = platform::TrimSpace(piece);
    if (!trimmed.empty()) wanted.emplace(trimmed);
  }
  std::vector<std::string> selected;
  for (const std::string& code : configured) {
    if (wanted.contains(code)) selected.push_back(code);
  }
  return selected;
}

const frameworks::ExistingKeys& TargetKeys::For(const std::string& file) const {
  auto it = by_file.find(file);
  return it == by_file.end() ? shared : it->second;
}

clierror::Result<TargetKeys> ReadTargetKeys(frameworks::FrameworkAdapter& adapter,
                                            const std::vector<std::string>& source_paths,
                                            const std::vector<std::string>& files,
                                            const std::string& language) {
  const std::unordered_set<std::string_view> configured(source_paths.begin(), source_paths.end());
  TargetKeys keys;
  bool shared = false;
  for (const std::string& file : files) {
    if (!configured.contains(file)) {
      shared = true;
      continue;
    }
    auto existing = adapter.GetExistingKeys({file}, language);
    if (!existing) return clierror::Fail(ExistingKeysFailed(language, existing.error()));
    keys.by_file.emplace(file, std::move(*existing));
  }
  if (shared) {
    auto existing = adapter.GetExistingKeys(source_paths, language);
    if (!existing) return clierror::Fail(ExistingKeysFailed(language, existing.error()));
    keys.shared = std::move(*existing);
  }
  return keys;
}

std::vector<lockfile::Lockfile::Change> ClassifyAgainstLockfile(
    const lockfile::Lockfile& lock, const std::vector<StringEntry>& entries,
    const std::vector<std::string>& ids, const IndexedIDs& indexed, platform::WorkerPool& pool) {
  using Change = lockfile::Lockfile::Change;
  std::vector<Change> changes(entries.size(), Change::kUnchanged);
  // Each id counts once; of a repeated id the later entry decides.
  std::vector<bool> decides(entries.size(), false);
  for (uint32_t at : indexed.last) decides[at] = true;
  if (lock.Count() == 0) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (decides[i]) changes[i] = Change::kNew;
    }
    return changes;
  }
  // Hashing every text is most of the work: a large scan spreads it over a few threads.
  pool.ForEachIndex(
      entries.size(), kClassifiedTogether,
      [&](size_t i) {
        if (decides[i]) changes[i] = lock.Classify(ids[i], entries[i].value);
      },
      kMaxThreads);
  return changes;
}

IndexedIDs IndexIDs(const std::vector<StringEntry>& entries, const std::vector<std::string>& ids) {
  IndexedIDs indexed;
  indexed.index = std::make_shared<NeededIdIndex>();
  indexed.slot_of.resize(entries.size());
  NeededIdIndex& index = *indexed.index;
  index.Reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t slot = index.Add(ids[i]);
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

SelectionGroundwork PrepareSelection(std::shared_ptr<const EntryList::Storage> shared,
                                     IndexedIDs indexed,
                                     const std::vector<lockfile::Lockfile::Change>& changes) {
  using Change = lockfile::Lockfile::Change;
  const std::vector<StringEntry>& entries = *shared;
  SelectionGroundwork work;
  work.entries = std::move(shared);
  // Every id has its slot, with the files that hold it in extraction order; the last entry of
  // an id decides its text, and every file that holds the id is judged.
  work.index = std::move(indexed.index);
  std::vector<uint32_t> slot_of = std::move(indexed.slot_of);
  const std::vector<uint32_t> last = std::move(indexed.last);
  auto group_of = [](const StringEntry& e) {
    return e.plural_variable.empty() ? e.key : e.key + "." + e.plural_variable;
  };
  std::unordered_map<std::string, size_t> group_index;
  work.candidates.reserve(last.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const StringEntry& e = entries[i];
    if (last[slot_of[i]] != i || IsBlank(e.value)) continue;
    SelectionGroundwork::Candidate candidate;
    candidate.entry = static_cast<uint32_t>(i);
    candidate.slot = slot_of[i];
    if (!e.plural_form.empty()) {
      auto [at, added] = group_index.try_emplace(group_of(e), work.groups.size());
      if (added) {
        work.groups.emplace_back();
        work.groups.back().name = at->first;
      }
      SelectionGroundwork::Group& group = work.groups[at->second];
      group.source_forms.insert(e.plural_form);
      group.changed = group.changed || changes[i] == Change::kModified;
      for (const std::string& file : work.index->Files(candidate.slot)) {
        if (std::find(group.files.begin(), group.files.end(), file) == group.files.end()) {
          group.files.push_back(file);
        }
      }
      candidate.group = at->second;
    }
    work.candidates.push_back(candidate);
  }
  // A plural form's id names its group's files, as every language's needs do.
  work.group_of_entry.assign(entries.size(), SelectionGroundwork::kNoGroup);
  for (const SelectionGroundwork::Candidate& candidate : work.candidates) {
    if (candidate.group == SelectionGroundwork::kNoGroup) continue;
    work.index->SetFiles(candidate.slot, work.groups[candidate.group].files);
    work.group_of_entry[candidate.entry] = candidate.group;
  }
  // Forms that are no candidates (an earlier repeat, a blank text) belong to their group too.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].plural_form.empty() ||
        work.group_of_entry[i] != SelectionGroundwork::kNoGroup) {
      continue;
    }
    if (auto at = group_index.find(group_of(entries[i])); at != group_index.end()) {
      work.group_of_entry[i] = at->second;
    }
  }
  // Every form's id of every group gets its slot now: the languages then look none up by name.
  // A form the source lacks names the group's files, as a source form does (an id that a plain
  // string holds already keeps that string's files).
  for (SelectionGroundwork::Group& group : work.groups) {
    for (size_t f = 0; f < SelectionGroundwork::kPluralForms.size(); ++f) {
      std::string id = group.name;
      id += '.';
      id += SelectionGroundwork::kPluralForms[f];
      group.form_slots[f] = work.index->Add(id, group.files);
    }
  }
  work.slot_of_entry = std::move(slot_of);
  return work;
}

namespace {

// The slot of `group`'s id of `form`; a form outside the CLDR categories gets one when first
// asked for.
uint32_t FormSlot(NeededIdIndex& index, const SelectionGroundwork::Group& group,
                  std::string_view form) {
  const auto& names = SelectionGroundwork::kPluralForms;
  if (auto at = std::find(names.begin(), names.end(), form); at != names.end()) {
    return group.form_slots[static_cast<size_t>(at - names.begin())];
  }
  return index.Add(group.name + "." + std::string(form), group.files);
}

}  // namespace

LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const SelectionGroundwork& work,
                                    const std::vector<std::string>& ids,
                                    const std::vector<lockfile::Lockfile::Change>& changes,
                                    const TargetKeys& keys, const std::string& language, bool all) {
  using Change = lockfile::Lockfile::Change;
  LanguageSelection selection{{}, NeededTargets(work.index)};
  std::vector<bool> group_sent(work.groups.size(), false);
  std::vector<std::string> needed;
  for (size_t g = 0; g < work.groups.size(); ++g) {
    const SelectionGroundwork::Group& group = work.groups[g];
    for (const std::string& form : forms.For(language, group.source_forms)) {
      const uint32_t slot = FormSlot(*work.index, group, form);
      const std::string& id = work.index->Id(slot);
      needed.clear();
      for (const std::string& file : group.files) {
        if (all || group.changed || !keys.For(file).contains(id)) needed.push_back(file);
      }
      if (needed.empty()) continue;
      selection.needed.AddSlot(slot, needed);
      group_sent[g] = true;
    }
  }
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
  for (const SelectionGroundwork::Candidate& candidate : work.candidates) {
    const size_t i = candidate.entry;
    if (candidate.group != SelectionGroundwork::kNoGroup) {
      if (group_sent[candidate.group]) sent.push_back(candidate.entry);
      continue;
    }
    const std::vector<std::string>& files = work.index->Files(candidate.slot);
    // An id a plural form of the same name claimed already keeps the form's files.
    const bool claimed = selection.needed.FindSlot(candidate.slot) != nullptr;
    if (all || changes[i] == Change::kModified || claimed) {
      if (!claimed) selection.needed.AddSlot(candidate.slot);
      sent.push_back(candidate.entry);
      continue;
    }
    size_t lacking = 0;
    for (const std::string& file : files) lacking += keys_of(file).contains(ids[i]) ? 0 : 1;
    if (lacking == 0) continue;
    if (lacking == files.size()) {
      selection.needed.AddSlot(candidate.slot);
    } else {
      needed.clear();
      for (const std::string& file : files) {
        if (!keys_of(file).contains(ids[i])) needed.push_back(file);
      }
      selection.needed.AddSlot(candidate.slot, needed);
    }
    sent.push_back(candidate.entry);
  }
  selection.sent = EntryList(work.entries, std::move(sent));
  return selection;
}

LanguageSelection SelectForLanguage(frameworks::NeededPluralForms& forms,
                                    const std::vector<StringEntry>& entries,
                                    const std::vector<std::string>& ids,
                                    const std::vector<lockfile::Lockfile::Change>& changes,
                                    const TargetKeys& keys, const std::string& language, bool all) {
  return SelectForLanguage(forms,
                           PrepareSelection(std::make_shared<const EntryList::Storage>(entries),
                                            IndexIDs(entries, ids), changes),
                           ids, changes, keys, language, all);
}

std::unordered_set<std::string> SourceUIDsWithExistingTargetTranslations(
    frameworks::FrameworkAdapter& adapter, const std::vector<StringEntry>& entries,
    const frameworks::ExistingKeys& existing_keys, const std::string& language) {
  const std::vector<std::string> ids = UniqueIDs(entries);
  TargetKeys keys;
  keys.shared = existing_keys;
  frameworks::NeededPluralForms forms(adapter);
  const LanguageSelection selection =
      SelectForLanguage(forms, entries, ids,
                        std::vector<lockfile::Lockfile::Change>(
                            entries.size(), lockfile::Lockfile::Change::kUnchanged),
                        keys, language, /*all=*/false);
  std::unordered_set<std::string> sent;
  for (const StringEntry& e : selection.sent) sent.insert(frameworks::UniqueID(e));
  std::unordered_set<std::string> uids;
  for (const std::string& id : ids) {
    if (!sent.contains(id)) uids.insert(id);
  }
  return uids;
}

void TrackExistingTranslatedSourceHashes(lockfile::Lockfile* lock,
                                         const std::vector<StringEntry>& entries,
                                         const std::vector<std::string>& ids,
                                         const std::vector<uint32_t>& slot_of_entry,
                                         const std::vector<std::string>& selected_languages,
                                         const StringsByLanguage& strings_by_language) {
  if (lock == nullptr || selected_languages.empty()) return;
  // The ids queued in any language, by slot; lists of other entries (none in a scan) by id.
  uint32_t slots = 0;
  for (uint32_t slot : slot_of_entry) slots = std::max(slots, slot + 1);
  std::vector<bool> queued_slot(slots, false);
  std::unordered_set<std::string> queued;
  for (const auto& [language, sent] : strings_by_language) {
    if (sent.storage() != nullptr && &*sent.storage() == &entries) {
      for (uint32_t at : sent.positions()) queued_slot[slot_of_entry[at]] = true;
      continue;
    }
    for (const StringEntry& e : sent) queued.insert(frameworks::UniqueID(e));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (queued_slot[slot_of_entry[i]] || queued.contains(ids[i])) continue;
    if (lock->GetStringHash(ids[i]).empty()) lock->UpdateEntry(entries[i]);
  }
}

ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options,
                        const RunContext& run) {
  ScanOutcome out;
  platform::WorkerPool& pool = run.pool();
  auto adapter = run.MakeAdapter(config.framework);
  if (!adapter) {
    out.status = clierror::Fail(clierror::Plain(i18n::T("translate.error.unsupported_framework") +
                                                ": " + config.framework));
    return out;
  }
  out.result.emplace();
  ScanResult& result = *out.result;
  if (auto* exporter = frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(**adapter)) {
    exporter->SetExportLanguages(config.source_language, config.target_languages);
  }
  result.adapter = std::move(*adapter);
  frameworks::FrameworkAdapter& ad = *result.adapter;

  std::vector<std::string> languages = config.target_languages;
  if (!options.target.empty()) {
    languages = FilterTargetLanguages(config.target_languages, options.target);
  }

  // With threads to spare, the lockfile is read on the pool while the sources are extracted;
  // what its reading warns is passed on after the extraction's own warnings, as a reading after
  // it would.
  using DiskRecord = clierror::Result<std::optional<lockfile::Lockfile>>;
  std::optional<DiskRecord> disk;
  std::optional<clierror::Result<std::vector<StringEntry>>> extraction;
  auto extract = [&] { extraction = ad.ExtractStrings(config.source_paths); };
  if (pool.thread_budget() > 1) {
    std::vector<std::string> disk_warnings;
    pool.RunBeside(extract, [&disk, &disk_warnings, &run] {
      platform::WarningCapture capture;
      disk = lockfile::ReadDiskLockfile(std::string(kLockfileName), run.clock());
      disk_warnings = capture.Take();
    });
    for (const std::string& line : disk_warnings) platform::Warn(line);
  } else {
    extract();
  }
  auto& extracted = *extraction;
  if (!extracted) {
    out.status = clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.extraction_failed"), extracted.error()));
    return out;
  }
  result.total_source_strings = static_cast<int64_t>(extracted->size());

  std::vector<StringEntry> kept;
  if (options.file.empty()) {
    kept = std::move(*extracted);
  } else {
    for (StringEntry& e : *extracted) {
      if (e.file == options.file) kept.push_back(std::move(e));
    }
  }
  // Every list the scan hands on shares these entries.
  const auto shared = std::make_shared<const EntryList::Storage>(std::move(kept));
  const std::vector<StringEntry>& entries = *shared;

  if (languages.empty() && !options.target.empty()) {
    out.status = clierror::Fail(clierror::Plain(
        i18n::TWithData("translate.error.invalid_target", {{"Target", options.target}})));
    return out;
  }

  // The lockfile and the targets of every language are read side by side: task 0 reads the
  // lockfile, task 1 + k the targets of language k. A small project, or an adapter that may queue
  // extraction warnings (they must reach the report), is read on this thread by its own
  // adapter; otherwise each language gets a fresh adapter, as no adapter is shared by threads.
  const std::vector<std::string> files = EntryFiles(entries);
  const bool read_targets = !options.all && !languages.empty();
  const bool side_by_side =
      read_targets && languages.size() > 1 && pool.thread_budget() > 1 &&
      frameworks::QueryAbility<frameworks::PartialExtractionWarner>(ad) == nullptr &&
      frameworks::RegularFileBytes(config.source_paths) * languages.size() >= kSideBySideBytes;
  std::vector<std::optional<clierror::Result<TargetKeys>>> targets(languages.size());
  std::atomic<bool> target_failed{false};
  pool.ForEachIndex(
      1 + (read_targets ? languages.size() : 0), 1,
      [&](size_t task) {
        if (task == 0) {
          if (!disk) disk = lockfile::ReadDiskLockfile(std::string(kLockfileName), run.clock());
          return;
        }
        const size_t k = task - 1;
        if (!side_by_side) {
          // In order on this thread: the first failure stops the reading.
          if (target_failed) return;
          targets[k] = ReadTargetKeys(ad, config.source_paths, files, languages[k]);
          if (!*targets[k]) target_failed = true;
          return;
        }
        auto reader = run.MakeAdapter(config.framework);
        if (!reader) {
          targets[k] = clierror::Fail(ExistingKeysFailed(languages[k], reader.error()));
          return;
        }
        if (auto* exporter =
                frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(**reader)) {
          exporter->SetExportLanguages(config.source_language, config.target_languages);
        }
        targets[k] = ReadTargetKeys(**reader, config.source_paths, files, languages[k]);
      },
      side_by_side ? kMaxThreads : 1);

  if (!*disk && disk->error().As<lockfile::InvalidFormatDetail>() != nullptr) {
    disk = lockfile::RecoverDiskLockfile(std::string(kLockfileName), run.clock());
  }
  if (!*disk) {
    out.status = clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.lockfile_load_failed"), disk->error()));
    return out;
  }
  result.lockfile = (*disk)->has_value() ? std::move(***disk) : lockfile::NewLockfile(run.clock());
  lockfile::Lockfile& lock = *result.lockfile;
  RefreshSourceFiles(lock, entries, options.file);

  std::vector<std::string> ids = UniqueIDs(entries);
  IndexedIDs indexed = IndexIDs(entries, ids);
  WarnOfCollidingIDs(entries, ids, indexed);
  frameworks::NeededPluralForms forms(ad);
  auto* updater = frameworks::QueryAbility<frameworks::InPlaceUpdater>(ad);
  const std::string default_source_path =
      config.source_paths.empty() ? std::string() : config.source_paths.front();
  // Keeps what `language` is sent and needs, once its targets are known to take it (with --all
  // every language is listed, also one with nothing to send).
  auto store = [&](const std::string& language, LanguageSelection& selection) {
    if (selection.sent.empty() && !options.all) return;
    result.strings_by_language[language] = std::move(selection.sent);
    result.needed_by_language[language] = std::move(selection.needed);
  };
  WritabilityProbe probe;
  auto keep = [&](const SelectionGroundwork& work, const std::string& language,
                  LanguageSelection selection) -> clierror::Status {
    if (updater != nullptr) {
      if (auto st = CheckSelectionWritable(*updater, work, default_source_path, language,
                                           selection, probe);
          !st) {
        return st;
      }
    }
    store(language, selection);
    return {};
  };
  if (options.all) {
    const std::vector<lockfile::Lockfile::Change> none(entries.size(),
                                                       lockfile::Lockfile::Change::kUnchanged);
    const SelectionGroundwork groundwork = PrepareSelection(shared, std::move(indexed), none);
    for (const std::string& language : languages) {
      LanguageSelection selection =
          SelectForLanguage(forms, groundwork, ids, none, TargetKeys{}, language, /*all=*/true);
      std::vector<uint32_t> every(entries.size());
      for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint32_t>(i);
      selection.sent = EntryList(shared, std::move(every));
      if (auto st = keep(groundwork, language, std::move(selection)); !st) {
        out.status = st;
        return out;
      }
    }
    return out;
  }

  const std::vector<lockfile::Lockfile::Change> changes =
      ClassifyAgainstLockfile(lock, entries, ids, indexed, pool);
  std::vector<uint32_t> fresh;
  std::vector<uint32_t> modified;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (changes[i] == lockfile::Lockfile::Change::kNew) {
      fresh.push_back(static_cast<uint32_t>(i));
    } else if (changes[i] == lockfile::Lockfile::Change::kModified) {
      modified.push_back(static_cast<uint32_t>(i));
    }
  }
  result.new_strings = EntryList(shared, std::move(fresh));
  result.modified_strings = EntryList(shared, std::move(modified));

  // What the selection needs of the entries alone is made once, not once per language.
  SelectionGroundwork groundwork = PrepareSelection(shared, std::move(indexed), changes);
  // An adapter whose checks change nothing it keeps checks a large project's languages side by
  // side, after every selection is made; what the checks warn is passed on in configuration
  // order, as checks one after another would.
  const bool check_side_by_side =
      side_by_side && updater != nullptr && updater->ChecksSideBySide();
  std::vector<std::optional<LanguageSelection>> selections(languages.size());
  // Checks the selections of the first `count` languages side by side, then keeps them in
  // configuration order; the first that fails ends it.
  auto check_and_keep = [&](size_t count) -> clierror::Status {
    std::vector<clierror::Status> checked(count);
    std::vector<std::vector<std::string>> warned(count);
    pool.ForEachIndex(
        count, 1,
        [&](size_t k) {
          if (!selections[k]) return;
          platform::WarningCapture capture;
          WritabilityProbe own_probe;
          checked[k] = CheckSelectionWritable(*updater, groundwork, default_source_path,
                                              languages[k], *selections[k], own_probe);
          warned[k] = capture.Take();
        },
        kMaxThreads);
    for (size_t k = 0; k < count; ++k) {
      if (!selections[k]) continue;
      for (const std::string& line : warned[k]) platform::Warn(line);
      if (!checked[k]) return checked[k];
      store(languages[k], *selections[k]);
    }
    return {};
  };
  for (size_t k = 0; k < languages.size(); ++k) {
    if (!*targets[k]) {  // the first failure in configuration order ends the scan
      if (check_side_by_side) {
        if (auto st = check_and_keep(k); !st) {
          out.status = st;
          return out;
        }
      }
      out.status = clierror::Fail(targets[k]->error());
      return out;
    }
    LanguageSelection selection = SelectForLanguage(forms, groundwork, ids, changes,
                                                    **targets[k], languages[k], false);
    if (selection.sent.empty()) continue;
    if (check_side_by_side) {
      selections[k] = std::move(selection);
    } else if (auto st = keep(groundwork, languages[k], std::move(selection)); !st) {
      out.status = st;
      return out;
    }
  }
  if (check_side_by_side) {
    if (auto st = check_and_keep(languages.size()); !st) {
      out.status = st;
      return out;
    }
  }

  if (!options.dry_run) {
    TrackExistingTranslatedSourceHashes(&lock, entries, ids, groundwork.slot_of_entry, languages,
                                        result.strings_by_language);
  }
  result.slot_of_entry = std::move(groundwork.slot_of_entry);
  if (options.dry_run) {
    // A dry run ends with its scan: what only the scan used is left to the process's end.
    platform::LeaveToExit(ids);
    platform::LeaveToExit(targets);
    platform::LeaveToExit(groundwork);
  }
  return out;
}

clierror::Result<ScanResult> ScanStringsWithSpinner(const RunContext& run,
                                                    const config::Config& config,
                                                    const TranslateOptions& options) {
  const std::string message = ScanSpinnerMessage(config);
  // The warnings are printed also when the scan failed after its adapter was made.
  auto deliver = [&run](ScanOutcome outcome) -> clierror::Result<ScanResult> {
    if (outcome.result && outcome.result->adapter) {
      DrainAndReportExtractionWarnings(run, *outcome.result->adapter);
    }
    if (!outcome.status) return clierror::Fail(outcome.status.error());
    return std::move(*outcome.result);
  };

  if (!run.prompts.interactive()) {
    run.Println(message);
    run.out().flush();
    return deliver(ScanStrings(config, options, run));
  }

  auto slot = std::make_shared<ScanSlot>();
  // The task owns copies of what it reads: after a Ctrl+C it runs on alone, and its copy of the
  // run keeps the run's pool (and the adapter factory) for as long as it needs them.
  std::thread([slot, config, options, scan_run = run]() mutable {
    ScanOutcome outcome = ScanStrings(config, options, scan_run);
    {
      std::lock_guard lock(slot->mu);
      slot->outcome = std::move(outcome);
      slot->cv.notify_all();
    }
    // Left alone, the scan's adapter goes here, before the run's pool it was made with.
    slot.reset();
  }).detach();

  const platform::IOStreams spinner_io = run.output().SpinnerStreams();
  ui::SpinnerTask spinner(spinner_io, ui::NewSpinner(message), [slot] {
    std::lock_guard lock(slot->mu);
    slot->user_quit = true;
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  // A spinner that fails to draw ends without telling anyone; look at it now and then.
  while (!slot->outcome && !slot->user_quit) {
    slot->cv.wait_for(lock, std::chrono::milliseconds(200));
    if (!slot->outcome && !slot->user_quit && spinner.WaitFor(std::chrono::seconds(0))) {
      if (spinner.UserQuit()) {
        slot->user_quit = true;
      } else {
        slot->cv.wait(lock, [&] { return slot->outcome.has_value(); });
      }
    }
  }
  if (slot->user_quit && !slot->outcome) {
    platform::MarkWorkAbandoned();
    lock.unlock();
    (void)spinner.Stop();
    return clierror::Fail(UserCancelledError("translate.scan.cancelled"));
  }
  ScanOutcome outcome = std::move(*slot->outcome);
  lock.unlock();
  (void)spinner.Stop();
  run.Println(message);
  return deliver(std::move(outcome));
}

void DisplayScanSummary(const RunContext& run, const ScanResult& scan,
                        const TranslateOptions& options) {
  run.Println("");
  run.TPrintln("translate.scan.header");
  run.Println(run.output().Rule(40));
  run.Println(i18n::TWithData("translate.scan.total_source_strings",
                              {{"Count", std::to_string(scan.total_source_strings)}}));
  if (options.all) {
    run.TPrintln("translate.scan.all_mode");
  } else {
    run.Println(i18n::TWithData("translate.scan.new_strings",
                                {{"Count", CountText(scan.new_strings.size())}}));
    run.Println(i18n::TWithData("translate.scan.modified_strings",
                                {{"Count", CountText(scan.modified_strings.size())}}));
  }
  run.Println("");
  run.TPrintln("translate.scan.per_language_header");
  for (const auto& [language, strings] : scan.strings_by_language) {
    run.Println(i18n::TWithData("translate.scan.language_count",
                                {{"Language", language}, {"Count", CountText(strings.size())}}));
  }
  if (scan.strings_by_language.empty()) run.TPrintln("translate.scan.no_translations_needed");
}

}  // namespace velkorin::commands
