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

std::vector<StringEntry> FilterPluralEntriesByCLDR(const std::vector<StringEntry>& entries,
                                                   std::string_view language) {
  if (entries.empty()) return entries;
  const auto allowed = AllowedCLDRFormSet(language);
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
