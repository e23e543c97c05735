#include "commands/translate/writability.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "commands/translate/result_check.h"
#include "i18n/i18n.h"
#include "langutil/langutil.h"
#include "model/string_entry.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;
using Group = SelectionGroundwork::Group;

// The ids each checked path's target could not place, in the order the paths were checked.
using UnplacedByPath = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The entries a selection sends, with what the groundwork knows of each: they are the
// groundwork's own (every list of a scan shares them), so each has the slot of its id and its
// plural group.
struct SentEntries {
  const SelectionGroundwork& work;
  const LanguageSelection& selection;
  const std::string& default_source_path;

  const EntryList& list() const { return selection.sent; }
  uint32_t SlotAt(size_t i) const { return work.slot_of_entry[list().positions()[i]]; }
  uint32_t GroupAt(size_t i) const { return work.group_of_entry[list().positions()[i]]; }
  // The source path the write-back hands an entry of `file`.
  const std::string& WritePath(const std::string& file) const {
    return file.empty() ? default_source_path : file;
  }
  // Calls `fn(entry, group)` for the first sent entry of each plural group (a group of blank
  // texts only has none, and nothing needs it).
  template <typename Fn>
  void ForEachSentGroup(Fn fn) const {
    std::vector<bool> seen(work.groups.size(), false);
    for (size_t i = 0; i < list().size(); ++i) {
      // Only plural forms have a group; the entry is read once its group is known.
      const size_t g = GroupAt(i);
      if (g == SelectionGroundwork::kNoGroup || seen[g]) continue;
      seen[g] = true;
      fn(list()[i], work.groups[g]);
    }
  }
  // Calls `fn(form, files)` for the needed forms of `group` that no sent entry is (`form_sent`
  // by slot), with their files.
  template <typename Fn>
  void ForEachUnsentForm(const std::vector<bool>& form_sent, const Group& group, Fn fn) const {
    for (size_t f = 0; f < group.form_slots.size(); ++f) {
      const uint32_t slot = group.form_slots[f];
      if (form_sent[slot]) continue;
      if (const std::vector<std::string>* files = selection.needed.FindSlot(slot)) {
        fn(langutil::kPluralCategories[f], *files);
      }
    }
  }
};

// Whether the sent entries are what the write-back would hand one source path if every needed
// text came back, so that they can be checked in place.
struct InPlaceFit {
  bool in_place = false;
  // The one source path.
  std::string path;
  // By slot: whether a sent entry is that plural form.
  std::vector<bool> form_sent;
  // The needed forms of the sent plural groups that the source lacks, appended for the check.
  size_t extra_forms = 0;
};

// Mostly the write-back hands one source path the entries sent, each needed in its own file
// only, and besides them only forms of their plural groups that the source lacks: then the sent
// entries fit in place.
InPlaceFit FitInPlace(const SentEntries& sent) {
  const EntryList& list = sent.list();
  const NeededTargets& needed = sent.selection.needed;
  InPlaceFit fit;
  fit.in_place = !list.empty();
  fit.path = list.empty() ? std::string() : sent.WritePath(list.front().file);
  fit.form_sent.assign(sent.work.index->size(), false);
  size_t matched = 0;
  for (size_t i = 0; fit.in_place && i < list.size(); ++i) {
    const StringEntry& e = list[i];
    const uint32_t slot = sent.SlotAt(i);
    // Only plural forms have a group (a sent one always does).
    if (sent.GroupAt(i) != SelectionGroundwork::kNoGroup) fit.form_sent[slot] = true;
    if (const std::vector<std::string>* files = needed.FindSlot(slot)) {
      ++matched;
      fit.in_place = files->size() == 1 && files->front() == e.file;
    }
    fit.in_place = fit.in_place && sent.WritePath(e.file) == fit.path;
  }
  if (fit.in_place && matched != needed.size()) {
    sent.ForEachSentGroup([&](const StringEntry& e, const Group& group) {
      sent.ForEachUnsentForm(
          fit.form_sent, group, [&](std::string_view, const std::vector<std::string>& files) {
            fit.in_place = fit.in_place && files.size() == 1 && files.front() == e.file;
            ++fit.extra_forms;
          });
    });
    fit.in_place = fit.in_place && matched + fit.extra_forms == needed.size();
  }
  return fit;
}

// A target written whole takes every entry: only its path is checked.
clierror::Result<UnplacedByPath> CheckWholeTarget(frameworks::InPlaceUpdater& updater,
                                                  const std::string& path,
                                                  const std::string& language) {
  auto unplaced = updater.CheckUpdate(path, language, {});
  if (!unplaced) return clierror::Fail(unplaced.error());
  return UnplacedByPath{{path, std::move(*unplaced)}};
}

// The sent entries checked in place, with the forms their plural groups add. The check reads the
// entries where the scan keeps them; only the added forms and the entries whose target names
// their key without its file are copies.
// Performance-critical (translate_bench): benchmark any change.
clierror::Result<UnplacedByPath> CheckInPlace(frameworks::InPlaceUpdater& updater,
                                              const SentEntries& sent, const InPlaceFit& fit,
                                              const std::string& language) {
  const EntryList& list = sent.list();
  std::vector<const StringEntry*> handed;
  handed.reserve(list.size() + fit.extra_forms);
  std::deque<StringEntry> copies;  // stays where it is while more are added
  auto copy = [&](const StringEntry& e) -> StringEntry& {
    StringEntry& c = copies.emplace_back(e);
    UseKeyInFile(c);
    return c;
  };
  for (const StringEntry& e : list) {
    const bool named_as_read = model::KeyInFile(e.key, e.file).size() == e.key.size();
    handed.push_back(named_as_read ? &e : &copy(e));
  }
  if (fit.extra_forms != 0) {
    sent.ForEachSentGroup([&](const StringEntry& e, const Group& group) {
      sent.ForEachUnsentForm(fit.form_sent, group,
                             [&](std::string_view form, const std::vector<std::string>&) {
                               StringEntry& added = copy(e);
                               added.plural_form = form;
                               handed.push_back(&added);
                             });
    });
  }
  auto unplaced = updater.CheckUpdate(fit.path, language, frameworks::EntryView(handed));
  if (!unplaced) return clierror::Fail(unplaced.error());
  return UnplacedByPath{{fit.path, std::move(*unplaced)}};
}

// Otherwise each source path is checked with what it would be handed, in the order of the
// entries sent: a plain string for each file that needs it, a plural group's needed forms once
// per group. The first path refused ends the check.
clierror::Result<UnplacedByPath> CheckPerPath(frameworks::InPlaceUpdater& updater,
                                              const SentEntries& sent,
                                              const std::string& language) {
  const EntryList& list = sent.list();
  const NeededTargets& needed = sent.selection.needed;
  std::map<std::string, std::vector<StringEntry>> probes;
  auto add = [&](const StringEntry& entry, const std::vector<std::string>& files,
                 std::string_view form) {
    for (const std::string& file : files) {
      std::vector<StringEntry>& at = probes[sent.WritePath(file)];
      at.push_back(entry);
      at.back().file = file;
      if (!form.empty()) at.back().plural_form = form;
      UseKeyInFile(at.back());
    }
  };
  std::vector<bool> seen(sent.work.groups.size(), false);
  for (size_t i = 0; i < list.size(); ++i) {
    const StringEntry& e = list[i];
    const size_t g = e.plural_form.empty() ? SelectionGroundwork::kNoGroup : sent.GroupAt(i);
    if (g == SelectionGroundwork::kNoGroup) {
      if (const std::vector<std::string>* files = needed.FindSlot(sent.SlotAt(i))) {
        add(e, *files, e.plural_form);
      }
      continue;
    }
    if (seen[g]) continue;
    seen[g] = true;
    const Group& group = sent.work.groups[g];
    for (size_t f = 0; f < group.form_slots.size(); ++f) {
      if (const std::vector<std::string>* files = needed.FindSlot(group.form_slots[f])) {
        add(e, *files, langutil::kPluralCategories[f]);
      }
    }
  }
  // Every path whose update is refused is named, not only the first.
  UnplacedByPath unplaced_by_path;
  std::vector<clierror::Error> refusals;
  for (const auto& [path, entries] : probes) {
    auto unplaced = updater.CheckUpdate(path, language, entries);
    if (!unplaced) {
      refusals.push_back(unplaced.error());
      continue;
    }
    unplaced_by_path.emplace_back(path, std::move(*unplaced));
  }
  if (auto all = clierror::AllOf(std::move(refusals)); !all) return clierror::Fail(all.error());
  return unplaced_by_path;
}

// Checks each target the write-back would hand the sent entries, in the cheapest way that
// sees what it would be handed.
// Performance-critical (translate_bench): benchmark any change.
clierror::Result<UnplacedByPath> CheckTargets(frameworks::InPlaceUpdater& updater,
                                              const SentEntries& sent,
                                              const std::string& language) {
  // Mostly every entry comes from one source file, whose target is not written yet: that target
  // takes them all whole, so its path alone is checked, and the entries need not be gone through.
  const std::string* only = sent.work.index->OnlyFile();
  if (only != nullptr && !only->empty() && !sent.list().empty() &&
      !updater.CheckReadsEntries(*only, language)) {
    return CheckWholeTarget(updater, *only, language);
  }
  const InPlaceFit fit = FitInPlace(sent);
  if (!fit.in_place) return CheckPerPath(updater, sent, language);
  if (!updater.CheckReadsEntries(fit.path, language)) {
    return CheckWholeTarget(updater, fit.path, language);
  }
  return CheckInPlace(updater, sent, fit, language);
}

// Ids the update of a path would leave out are not needed in the files written through it
// (entries without a file go to `default_source_path`). Gives whether any needed id was named.
bool DropUnplaced(LanguageSelection& selection, const UnplacedByPath& unplaced_by_path,
                  const std::string& default_source_path) {
  bool dropped = false;
  for (const auto& [path, unplaced] : unplaced_by_path) {
    for (const std::string& id_in_file : unplaced) {
      // The target names a string whose key is qualified by its file by its plain id.
      const std::string unplaced_id = IdOfCopy(
          id_in_file, path, [&](const std::string& id) { return selection.needed.contains(id); });
      if (!selection.needed.contains(unplaced_id)) continue;
      selection.needed.RemoveFiles(unplaced_id, [&](const std::string& file) {
        return (file.empty() ? default_source_path : file) == path;
      });
      dropped = true;
    }
  }
  return dropped;
}

// Sends only what is still needed: a plain string while its id is, a plural group while any of
// its forms is.
void SendOnlyWhatIsNeeded(LanguageSelection& selection) {
  std::unordered_set<std::string> live_groups;
  selection.needed.ForEach([&](std::string_view needed_id, const std::vector<std::string>&) {
    if (size_t dot = needed_id.rfind('.'); dot != std::string_view::npos) {
      live_groups.emplace(needed_id.substr(0, dot));
    }
  });
  selection.sent.RemoveIf([&](const StringEntry& e) {
    return e.plural_form.empty()
               ? !selection.needed.contains(frameworks::UniqueID(e))
               : !live_groups.contains(frameworks::PluralGroupIdentity(e.key, e.plural_variable));
  });
}

// Whether the text of `e` is one no target may carry, where it would be written.
bool IsUnsafeText(const StringEntry& e, const frameworks::InPlaceUpdater& updater) {
  return IsUnsafeTranslation(e.value, &updater, e.key, !e.plural_form.empty());
}

// The first text `sent` holds that no target may carry (IsUnsafeTranslation: its translation
// would be dropped on every run, after being paid for), as an error naming its file and id.
clierror::Status RefuseUnwritableTexts(const EntryList& sent,
                                       const frameworks::InPlaceUpdater& updater) {
  for (const StringEntry& e : sent) {
    if (!IsUnsafeText(e, updater)) continue;
    std::string named = "a control character";
    for (char c : e.value) {
      if (IsUnsafeTranslation(std::string_view(&c, 1), nullptr)) {
        named = fmt::format("the control character U+{:04X}", static_cast<unsigned char>(c));
        break;
      }
    }
    return clierror::Fail(clierror::Plain(std::string(e.file) + ": the text of " +
                                          platform::Quote(frameworks::UniqueID(e)) + " holds " +
                                          named + ", which no translation file may carry"));
  }
  return {};
}

}  // namespace

bool HoldsUnwritableText(const std::vector<StringEntry>& entries,
                         const frameworks::InPlaceUpdater& updater) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const StringEntry& e) { return IsUnsafeText(e, updater); });
}

clierror::Status CheckSelectionWritable(frameworks::InPlaceUpdater& updater,
                                        const SelectionGroundwork& work,
                                        const std::string& default_source_path,
                                        const std::string& language, LanguageSelection& selection) {
  assert(selection.sent.storage() == work.entries);
  clierror::Status texts = work.holds_unwritable_text
                               ? RefuseUnwritableTexts(selection.sent, updater)
                               : clierror::Status{};
  clierror::Result<UnplacedByPath> unplaced =
      texts ? CheckTargets(updater, SentEntries{work, selection, default_source_path}, language)
            : clierror::Fail(texts.error());
  if (!unplaced) {
    return clierror::Fail(clierror::Prefix(
        i18n::TWithData("translate.error.target_refused", {{"Language", language}}),
        unplaced.error()));
  }
  if (DropUnplaced(selection, *unplaced, default_source_path)) SendOnlyWhatIsNeeded(selection);
  return {};
}

}  // namespace velkorin::commands
