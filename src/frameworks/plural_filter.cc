#include "frameworks/plural_filter.h"

#include <mutex>
#include <utility>

#include "langutil/langutil.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks {

namespace {

// Guards the check of reported_plural_forms() and the warning that follows it. Never destroyed,
// so that a report during the process's exit still finds it.
std::mutex& ReportMutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

}  // namespace

ReportedPluralForms& reported_plural_forms() {
  static ReportedPluralForms* reported = new ReportedPluralForms();
  return *reported;
}

std::string DroppedPluralFormWarning(std::string_view language, std::string_view form) {
  return "Warning: dropping plural form " + platform::Quote(form) + " from " +
         platform::Quote(language) +
         " output \u2014 not a CLDR plural category for this language\n";
}

std::set<std::string, std::less<>> AllowedCLDRFormSet(std::string_view language) {
  std::set<std::string, std::less<>> allowed;
  for (const auto& category : langutil::CLDRPluralCategories(std::string(language))) {
    allowed.emplace(category);
  }
  return allowed;
}

std::set<std::string, std::less<>> NeededTargetPluralForms(
    FrameworkAdapter& adapter, std::string_view language,
    const std::set<std::string, std::less<>>& source_forms) {
  std::set<std::string, std::less<>> needed;
  auto* provider = QueryAbility<TargetPluralFormsProvider>(adapter);
  if (provider != nullptr) {
    for (std::string& form : provider->RequiredTargetPluralForms(std::string(language))) {
      needed.insert(std::move(form));
    }
  }
  if (needed.empty()) needed = AllowedCLDRFormSet(language);
  if (provider != nullptr) {
    for (std::string& form : provider->LanguageIndependentPluralForms()) {
      if (source_forms.contains(form)) needed.insert(std::move(form));
    }
  }
  return needed;
}

const std::set<std::string, std::less<>>& NeededPluralForms::For(
    const std::string& language, const std::set<std::string, std::less<>>& source_forms) {
  auto key = std::make_pair(language, source_forms);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    it = cache_.emplace(std::move(key), NeededTargetPluralForms(adapter_, language, source_forms))
             .first;
  }
  return it->second;
}

std::vector<StringEntry> FilterPluralEntriesByCLDR(const std::vector<StringEntry>& entries,
                                                   std::string_view language,
                                                   const std::vector<std::string>& also_kept) {
  if (entries.empty()) return entries;
  auto allowed = AllowedCLDRFormSet(language);
  allowed.insert(also_kept.begin(), also_kept.end());
  std::vector<StringEntry> kept;
  kept.reserve(entries.size());
  for (const StringEntry& e : entries) {
    if (e.plural_form.empty() || allowed.contains(e.plural_form)) {
      kept.push_back(e);
    } else {
      ReportDroppedPluralForm(language, e.plural_form);
    }
  }
  return kept;
}

void ReportDroppedPluralForm(std::string_view language, std::string_view form) {
  std::string pair(language);
  pair += '\0';
  pair += form;
  std::lock_guard<std::mutex> lock(ReportMutex());
  if (!reported_plural_forms().insert(std::move(pair)).second) return;
  platform::Warn(DroppedPluralFormWarning(language, form));
}

}  // namespace velkorin::frameworks
