#include "frameworks/plural_filter.h"

#include <iostream>
#include <mutex>
#include <utility>

#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::frameworks {

namespace {

// The process-wide state of the dropped-form warning: the hook and the pairs already reported,
// each stored as language, NUL, form. One lock guards both and the hook call.
struct WarningState {
  std::mutex mu;
  DroppedPluralFormWarning hook = DefaultWarnDroppedPluralForm;
  std::set<std::string, std::less<>> warned;
};

WarningState& State() {
  static WarningState* state = new WarningState();
  return *state;
}

}  // namespace

void DefaultWarnDroppedPluralForm(std::string_view language, std::string_view form) {
  std::cerr << "Warning: dropping plural form " << platform::Quote(form) << " from "
            << platform::Quote(language)
            << " output \u2014 not a CLDR plural category for this language\n";
  std::cerr.clear();  // a failed write is ignored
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
  WarningState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  if (!state.warned.insert(std::move(pair)).second) return;
  if (state.hook) state.hook(language, form);
}

ScopedDroppedPluralFormWarning::ScopedDroppedPluralFormWarning(DroppedPluralFormWarning hook) {
  WarningState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  previous_hook_ = std::exchange(state.hook, std::move(hook));
  previous_warned_ = std::exchange(state.warned, {});
}

ScopedDroppedPluralFormWarning::~ScopedDroppedPluralFormWarning() {
  WarningState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  state.hook = std::move(previous_hook_);
  state.warned = std::move(previous_warned_);
}

}  // namespace velkorin::frameworks
