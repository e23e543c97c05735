#include "commands/translate/result_check.h"

#include <string>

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

std::set<TranslationJobKey> MarkMissingAndUnsafeTranslations(
    ResultsMap& results,
    const SentByJob& sent_by_job) {
  std::set<TranslationJobKey> nothing_back;
  for (auto& [key, result] : results) {
    DropUnsafeTranslations(result);
    auto sent = sent_by_job.find(key);
    if (sent == sent_by_job.end()) continue;
    std::set<std::string> returned;
    std::set<std::string> plural_groups;
    for (const frameworks::StringEntry& e : api::UngroupTranslations(result.translations, {})) {
      returned.insert(frameworks::UniqueID(e));
      if (!e.plural_form.empty()) plural_groups.insert(PluralGroup(e.key, e.plural_variable));
    }
    std::set<std::string> failed(result.failed_strings.begin(), result.failed_strings.end());
    for (const api::TranslateFailure& f : result.failures) failed.insert(f.uid);
    bool any_back = false;
    for (const frameworks::StringEntry& entry : sent->second) {
      const std::string id = frameworks::UniqueID(entry);
      const bool back = entry.plural_form.empty()
                            ? returned.contains(id)
                            : plural_groups.contains(PluralGroup(entry.key, entry.plural_variable));
      any_back = any_back || back;
      if (!back && !failed.contains(id)) MarkFailed(result, entry, kMissingMessage);
    }
    if (!any_back && !sent->second.empty()) nothing_back.insert(key);
  }
  return nothing_back;
}

}  // namespace velkorin::commands
