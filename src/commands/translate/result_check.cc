#include "commands/translate/result_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "api/grouping.h"
#include "api/service_text.h"
#include "commands/translate/finalize.h"
#include "frameworks/adapter_helpers.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

constexpr std::string_view kMissingMessage = "no translation came back for this string";
constexpr std::string_view kControlMessage = "the translation holds control characters";
constexpr std::string_view kAbsentMessage = "the service gave no text for this string";
constexpr std::string_view kNotXMLMessage =
    "the translation holds characters its XML file cannot hold";

// Records `id` as failed in the form the report reads the result in: its structured failures
// when it has any, else the older flat list.
void MarkFailed(api::TranslateResultResponse& result, const frameworks::StringEntry& entry,
                std::string_view message) {
  const std::string id = frameworks::UniqueID(entry);
  if (result.failures.empty() && !result.failed_strings.empty()) {
    result.failed_strings.push_back(id);
    return;
  }
  api::TranslateFailure failure;
  failure.uid = id;
  failure.kind = std::string(api::kFailureSourceStringTranslationFailed);
  failure.key = entry.key;
  failure.message = std::string(message);
  result.failures.push_back(std::move(failure));
}

std::string PluralGroup(std::string_view key, std::string_view variable) {
  return std::string(key) + '\0' + std::string(variable);
}

}  // namespace

std::string_view UnsafeTranslationReason(std::string_view text,
                                         const frameworks::InPlaceUpdater* format,
                                         std::string_view key, bool plural_form) {
  // The format is asked only about a text that holds such a character, which is rare.
  auto not_xml = [&](std::string_view t) {
    return api::HasCharacterXMLCannotHold(t) && format->WritesXML(key, plural_form);
  };
  // Most texts are printable ASCII and white space, which every file may carry: one look
  // through them tells.
  static constexpr platform::ByteSet kPlain =
      platform::Union(platform::BytesFrom(0x20, 0x7e), platform::BytesOf("\t\n\r"));
  if (platform::SkipBytesIn(kPlain, text, 0) != text.size()) {
    if (api::HasForbiddenControl(text)) return kControlMessage;
    if (format != nullptr && not_xml(text)) return kNotXMLMessage;
  }
  if (format == nullptr) return {};
  std::optional<std::string> as_read = format->TranslationAsRead(text);
  if (!as_read) return {};
  if (api::HasForbiddenControl(*as_read)) return kControlMessage;
  return not_xml(*as_read) ? kNotXMLMessage : std::string_view();
}

bool IsUnsafeTranslation(std::string_view text, const frameworks::InPlaceUpdater* format,
                         std::string_view key, bool plural_form) {
  return !UnsafeTranslationReason(text, format, key, plural_form).empty();
}

namespace {

// Drops the texts the reply gave as null or left out (each an empty text in the translations)
// and marks them failed: an empty text written in their place would show blank.
void DropAbsentTexts(api::TranslateResultResponse& result) {
  api::GroupedTranslations& t = result.translations;
  for (const api::AbsentText& absent : std::exchange(result.absent_texts, {})) {
    if (absent.array_index >= 0) {
      // An array goes back whole; one absent item keeps the whole array out of the file.
      std::erase_if(t.arrays, [&](const api::ArrayItem& item) { return item.key == absent.key; });
    } else if (!absent.plural_form.empty()) {
      for (api::PluralItem& item : t.plurals) {
        if (item.key != absent.key || item.plural_variable != absent.plural_variable) continue;
        if (auto form = item.forms.find(absent.plural_form);
            form != item.forms.end() && form->second.empty()) {
          item.forms.erase(form);
        }
      }
    } else {
      std::erase_if(t.strings, [&](const api::StringItem& item) {
        return item.key == absent.key && item.value.empty();
      });
    }
    MarkFailed(result,
               frameworks::StringEntry{.key = absent.key,
                                       .plural_form = absent.plural_form,
                                       .plural_variable = absent.plural_variable,
                                       .array_index = static_cast<int32_t>(absent.array_index)},
               kAbsentMessage);
  }
}

}  // namespace

void DropUnsafeTranslations(api::TranslateResultResponse& result,
                            const frameworks::InPlaceUpdater* format) {
  DropAbsentTexts(result);
  api::GroupedTranslations& t = result.translations;
  std::vector<std::pair<frameworks::StringEntry, std::string_view>> unsafe;
  std::erase_if(t.strings, [&](const api::StringItem& item) {
    const std::string_view why = UnsafeTranslationReason(item.value, format, item.key, false);
    if (why.empty()) return false;
    unsafe.emplace_back(frameworks::StringEntry{.key = item.key, .value = item.value}, why);
    return true;
  });
  for (api::PluralItem& item : t.plurals) {
    std::erase_if(item.forms, [&](const auto& form) {
      const std::string_view why = UnsafeTranslationReason(form.second, format, item.key, true);
      if (why.empty()) return false;
      unsafe.emplace_back(frameworks::StringEntry{.key = item.key,
                                                  .value = form.second,
                                                  .plural_form = form.first,
                                                  .plural_variable = item.plural_variable},
                          why);
      return true;
    });
  }
  // An array goes back whole; one unsafe item keeps the whole array out of the file.
  std::erase_if(t.arrays, [&](const api::ArrayItem& item) {
    bool any = false;
    for (size_t i = 0; i < item.items.size(); ++i) {
      const std::string_view why = UnsafeTranslationReason(item.items[i], format, item.key, false);
      if (why.empty()) continue;
      unsafe.emplace_back(
          frameworks::StringEntry{
              .key = item.key, .value = item.items[i], .array_index = static_cast<int32_t>(i)},
          why);
      any = true;
    }
    return any;
  });
  for (const auto& [entry, why] : unsafe) MarkFailed(result, entry, why);
}

bool MarkMissingAndUnsafeTranslationsOf(api::TranslateResultResponse& result, const EntryList& sent,
                                        const frameworks::InPlaceUpdater* format) {
  DropUnsafeTranslations(result, format);
  // The ids the result holds, without copying its texts: plain strings by their keys (viewed
  // in the result, which marking failures leaves as it is), array items by key and position,
  // and the plural groups that hold a form.
  const api::GroupedTranslations& t = result.translations;
  std::string id;
  std::unordered_set<std::string_view> returned;
  returned.reserve(t.strings.size());
  for (const api::StringItem& item : t.strings) returned.insert(item.key);
  std::unordered_set<std::string> returned_items;
  for (const api::ArrayItem& item : t.arrays) {
    for (size_t i = 0; i < item.items.size(); ++i) {
      frameworks::AssignUniqueID(id, item.key, "", "", static_cast<int64_t>(i));
      returned_items.insert(id);
    }
  }
  std::unordered_set<std::string> plural_groups;
  for (const api::PluralItem& item : t.plurals) {
    if (!item.forms.empty()) plural_groups.insert(PluralGroup(item.key, item.plural_variable));
  }
  std::set<std::string> failed(result.failed_strings.begin(), result.failed_strings.end());
  for (const api::TranslateFailure& f : result.failures) failed.insert(f.uid);
  bool any_back = false;
  for (const frameworks::StringEntry& entry : sent) {
    frameworks::AssignUniqueID(id, entry);
    bool back = false;
    if (entry.plural_form.empty()) {
      back = returned.contains(id) || returned_items.contains(id);
    } else {
      back = plural_groups.contains(PluralGroup(entry.key, entry.plural_variable));
    }
    any_back = any_back || back;
    if (!back && !failed.contains(id)) MarkFailed(result, entry, kMissingMessage);
  }
  return any_back || sent.empty();
}

bool MarkMissingAndUnsafeTranslationsOfJob(const TranslationJobKey& key,
                                           api::TranslateResultResponse& result,
                                           const SentByJob& sent_by_job,
                                           const frameworks::InPlaceUpdater* format) {
  auto sent = sent_by_job.find(key);
  if (sent == sent_by_job.end()) {
    DropUnsafeTranslations(result, format);
    return true;
  }
  return MarkMissingAndUnsafeTranslationsOf(result, sent->second, format);
}

std::set<TranslationJobKey> MarkMissingAndUnsafeTranslations(
    ResultsMap& results, const SentByJob& sent_by_job, const frameworks::InPlaceUpdater* format) {
  std::set<TranslationJobKey> nothing_back;
  for (auto& [key, result] : results) {
    if (!MarkMissingAndUnsafeTranslationsOfJob(key, result, sent_by_job, format)) {
      nothing_back.insert(key);
    }
  }
  return nothing_back;
}

std::set<TranslationJobKey> MarkMissingAndUnsafePackedTranslations(
    ResultsMap& results, PackedResults& packed, const SentByJob& sent_by_job,
    const frameworks::InPlaceUpdater* format) {
  std::set<TranslationJobKey> nothing_back;
  for (auto& [key, result] : results) {
    auto it = packed.find(key);
    if (it != packed.end()) result.translations = it->second.Unpack();
    const int64_t before = CountGroupedTranslationEntries(result);
    if (!MarkMissingAndUnsafeTranslationsOfJob(key, result, sent_by_job, format)) {
      nothing_back.insert(key);
    }
    if (it != packed.end() && CountGroupedTranslationEntries(result) != before) {
      it->second = api::PackedTranslations(result.translations);
    }
    result.translations = {};
  }
  return nothing_back;
}

namespace {

// The ids a job sent, by kind, to check its result against.
struct SentStrings {
  // Views of the keys of the entries sent, which outlive the index.
  std::unordered_set<std::string_view> plain_keys;
  std::set<std::pair<std::string, std::string>> plural_groups;
  std::set<std::string> plural_keys;
  std::map<std::string, std::set<int64_t>> array_positions;
};

SentStrings IndexSent(const EntryList& sent) {
  SentStrings index;
  for (const frameworks::StringEntry& entry : sent) {
    if (!entry.plural_form.empty()) {
      index.plural_groups.emplace(entry.key, entry.plural_variable);
      index.plural_keys.insert(entry.key);
    } else if (entry.array_index >= 0) {
      index.array_positions[entry.key].insert(entry.array_index);
    } else {
      index.plain_keys.insert(entry.key);
    }
  }
  return index;
}

// Fails on the first string, plural group or array of `t` that the job did not send, and on a
// plural form that is no plural category.
clierror::Status CheckReturnedWasSent(const api::GroupedTranslations& t, const SentStrings& index) {
  for (const api::StringItem& item : t.strings) {
    if (!index.plain_keys.contains(item.key)) {
      return clierror::Fail(
          clierror::Plain("string " + platform::Quote(item.key) + " was not sent in this job"));
    }
  }
  for (const api::PluralItem& item : t.plurals) {
    // A group sent with a plural variable may come back under its bare key.
    const bool sent_group = index.plural_groups.contains({item.key, item.plural_variable}) ||
                            (item.plural_variable.empty() && index.plural_keys.contains(item.key));
    if (!sent_group) {
      std::string name = frameworks::PluralGroupIdentity(item.key, item.plural_variable);
      return clierror::Fail(
          clierror::Plain("plural " + platform::Quote(name) + " was not sent in this job"));
    }
    for (const auto& [form, text] : item.forms) {
      if (!frameworks::IsPluralForm(form)) {
        return clierror::Fail(clierror::Plain("plural " + platform::Quote(item.key) +
                                              " has no plural category " + platform::Quote(form)));
      }
    }
  }
  for (const api::ArrayItem& item : t.arrays) {
    if (!index.array_positions.contains(item.key)) {
      return clierror::Fail(
          clierror::Plain("array " + platform::Quote(item.key) + " was not sent in this job"));
    }
  }
  return {};
}

// CheckedResultEntries, copying the texts out of `result`, or moving them where `Result` is not
// const (its translations are left empty then).
template <typename Result>
clierror::Result<std::vector<frameworks::StringEntry>> CheckedEntries(
    Result& result, const EntryList& sent, const api::SourceMap& source_map) {
  const SentStrings index = IndexSent(sent);
  if (auto st = CheckReturnedWasSent(result.translations, index); !st) {
    return clierror::Fail(st.error());
  }
  std::vector<frameworks::StringEntry> entries;
  if constexpr (std::is_const_v<Result>) {
    entries = api::UngroupTranslations(result.translations, source_map);
  } else {
    entries = api::UngroupTranslations(std::move(result.translations), source_map);
    result.translations = {};
  }
  // Array positions that went out only as padding (or not at all) are never written: an empty
  // text there would blank an item the target already holds.
  std::erase_if(entries, [&](const frameworks::StringEntry& entry) {
    if (entry.array_index < 0 || !entry.plural_form.empty()) return false;
    auto it = index.array_positions.find(entry.key);
    return it == index.array_positions.end() || !it->second.contains(entry.array_index);
  });
  return entries;
}

constexpr uint32_t kNotNeeded = static_cast<uint32_t>(-1);

// Where each returned entry goes: its needed slot, or kNotNeeded for an id not needed or
// needed by an earlier entry already (never twice into one file).
struct NeededPlaces {
  std::vector<uint32_t> slots;
  // Whether every slot names a single file (perhaps more than once), as almost always.
  bool one_file_each = true;
};

NeededPlaces PlacesOfReturned(const std::vector<frameworks::StringEntry>& returned,
                              const NeededTargets& needed, const EntryList& sent) {
  std::map<std::string, std::string> variable_of_key;  // plural key to its sent variable
  for (const frameworks::StringEntry& e : sent) {
    if (!e.plural_form.empty() && !e.plural_variable.empty()) {
      variable_of_key.emplace(e.key, e.plural_variable);
    }
  }
  NeededPlaces places{std::vector<uint32_t>(returned.size(), kNotNeeded), true};
  std::unordered_set<uint32_t> placed;
  std::string id;
  for (size_t i = 0; i < returned.size(); ++i) {
    const frameworks::StringEntry& entry = returned[i];
    frameworks::AssignUniqueID(id, entry);
    std::optional<uint32_t> slot = needed.NeededSlot(id);
    if (!slot && !entry.plural_form.empty() && entry.plural_variable.empty()) {
      if (auto var = variable_of_key.find(entry.key); var != variable_of_key.end()) {
        id = entry.key + "." + var->second + "." + entry.plural_form;
        slot = needed.NeededSlot(id);
      }
    }
    if (!slot || !placed.insert(*slot).second) continue;
    places.slots[i] = *slot;
    const std::vector<std::string>& files = *needed.FindSlot(*slot);
    places.one_file_each =
        places.one_file_each &&
        std::all_of(files.begin(), files.end(), [&](const auto& f) { return f == files.front(); });
  }
  return places;
}

}  // namespace

clierror::Result<std::vector<frameworks::StringEntry>> CheckedResultEntries(
    const api::TranslateResultResponse& result, const EntryList& sent,
    const api::SourceMap& source_map) {
  return CheckedEntries(result, sent, source_map);
}

clierror::Result<std::vector<frameworks::StringEntry>> CheckedResultEntriesTakingTexts(
    api::TranslateResultResponse& result, const EntryList& sent, const api::SourceMap& source_map) {
  return CheckedEntries(result, sent, source_map);
}

std::vector<frameworks::StringEntry> EntriesToWrite(std::vector<frameworks::StringEntry> returned,
                                                    const NeededTargets& needed,
                                                    const EntryList& sent) {
  const NeededPlaces places = PlacesOfReturned(returned, needed, sent);
  if (places.one_file_each) {
    // Each entry written is kept where it is, with its file set.
    size_t kept = 0;
    for (size_t i = 0; i < returned.size(); ++i) {
      if (places.slots[i] == kNotNeeded) continue;
      returned[i].file = needed.FindSlot(places.slots[i])->front();
      if (kept != i) returned[kept] = std::move(returned[i]);
      ++kept;
    }
    returned.resize(kept);
    return returned;
  }
  std::vector<frameworks::StringEntry> out;
  out.reserve(returned.size());
  for (size_t i = 0; i < returned.size(); ++i) {
    if (places.slots[i] == kNotNeeded) continue;
    const std::vector<std::string>& files = *needed.FindSlot(places.slots[i]);
    for (auto file_it = files.begin(); file_it != files.end(); ++file_it) {
      if (std::find(files.begin(), file_it, *file_it) != file_it) continue;
      frameworks::StringEntry& copy = out.emplace_back(returned[i]);
      copy.file = *file_it;
    }
  }
  return out;
}

WriteGroups GroupBySourcePath(std::vector<frameworks::StringEntry> entries,
                              const std::string& default_source_path) {
  WriteGroups groups;
  auto path_of = [&](const frameworks::StringEntry& entry) -> const std::string& {
    return entry.file.empty() ? default_source_path : entry.file.str();
  };
  // Mostly every entry goes through one source path: its list is the group as it is.
  const bool one_path =
      !entries.empty() && std::all_of(entries.begin(), entries.end(), [&](const auto& e) {
        return path_of(e) == path_of(entries.front());
      });
  if (one_path) {
    const std::string path = path_of(entries.front());
    groups[path] = std::move(entries);
    return groups;
  }
  for (frameworks::StringEntry& entry : entries) {
    groups[path_of(entry)].push_back(std::move(entry));
  }
  return groups;
}

void BackfillPluralSources(const EntryList& sent, api::TranslateResultResponse& result) {
  if (result.translations.plurals.empty()) return;
  // Only the plural groups of the request are needed, not a copy of every text sent.
  std::vector<frameworks::StringEntry> sent_plurals;
  for (const frameworks::StringEntry& e : sent) {
    if (!e.plural_form.empty()) sent_plurals.push_back(e);
  }
  api::BackfillPluralSourceFromRequest(api::GroupStrings(sent_plurals).plurals,
                                       result.translations.plurals);
}

void AddFailedIds(const api::TranslateResultResponse& result, std::set<std::string>& failed_ids) {
  for (const std::string& id : result.failed_strings) {
    if (!id.empty()) failed_ids.insert(id);
  }
  for (const api::TranslateFailure& failure : result.failures) {
    std::string id = FailedUIDForLockfile(failure);
    if (!id.empty()) failed_ids.insert(std::move(id));
  }
}

}  // namespace velkorin::commands
