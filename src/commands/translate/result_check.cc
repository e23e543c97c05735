#include "commands/translate/result_check.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "api/grouping.h"
#include "api/service_text.h"

namespace velkorin::commands {

namespace {

constexpr std::string_view kMissingMessage = "no translation came back for this string";
constexpr std::string_view kControlMessage = "the translation holds control characters";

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

void DropUnsafeTranslations(api::TranslateResultResponse& result) {
  api::GroupedTranslations& t = result.translations;
  std::vector<frameworks::StringEntry> unsafe;
  std::erase_if(t.strings, [&](const api::StringItem& item) {
    if (!api::HasForbiddenControl(item.value)) return false;
    unsafe.push_back(frameworks::StringEntry{.key = item.key, .value = item.value});
    return true;
  });
  for (api::PluralItem& item : t.plurals) {
    std::erase_if(item.forms, [&](const auto& form) {
      if (!api::HasForbiddenControl(form.second)) return false;
      unsafe.push_back(frameworks::StringEntry{.key = item.key,
                                               .value = form.second,
                                               .plural_form = form.first,
                                               .plural_variable = item.plural_variable});
      return true;
    });
  }
  for (api::ArrayItem& item : t.arrays) {
    for (size_t i = 0; i < item.items.size(); ++i) {
      if (!api::HasForbiddenControl(item.items[i])) continue;
      unsafe.push_back(frameworks::StringEntry{
          .key = item.key, .value = item.items[i], .array_index = static_cast<int64_t>(i)});
    }
  }
  // An array goes back whole; one unsafe item keeps the whole array out of the file.
  std::erase_if(t.arrays, [](const api::ArrayItem& item) {
    for (const std::string& text : item.items) {
      if (api::HasForbiddenControl(text)) return true;
    }
    return false;
  });
  for (const frameworks::StringEntry& entry : unsafe) MarkFailed(result, entry, kControlMessage);
}

bool MarkMissingAndUnsafeTranslationsOf(api::TranslateResultResponse& result,
                                         const EntryList& sent) {
  DropUnsafeTranslations(result);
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
    frameworks::AssignUniqueID(id, entry.key, entry.plural_variable, entry.plural_form,
                               entry.array_index);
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
                                            const SentByJob& sent_by_job) {
  auto sent = sent_by_job.find(key);
  if (sent == sent_by_job.end()) {
    DropUnsafeTranslations(result);
    return true;
  }
  return MarkMissingAndUnsafeTranslationsOf(result, sent->second);
}

std::set<TranslationJobKey> MarkMissingAndUnsafeTranslations(
    ResultsMap& results,
    const SentByJob& sent_by_job) {
  std::set<TranslationJobKey> nothing_back;
  for (auto& [key, result] : results) {
    if (!MarkMissingAndUnsafeTranslationsOfJob(key, result, sent_by_job)) nothing_back.insert(key);
  }
  return nothing_back;
}

}  // namespace velkorin::commands
