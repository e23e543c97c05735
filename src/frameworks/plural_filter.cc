/*
 * Decides which plural forms a language's output needs or may hold, and filters out entries with
 * other forms. The sets come from the CLDR categories, cardinal or ordinal, and an adapter
 * offering TargetPluralFormsProvider can supply its own cardinal forms. NeededPluralForms caches
 * these answers per adapter. FilterPluralEntriesByCLDR works without an adapter and reports what
 * it drops, with one warning per pair of language and form across the process.
 */
#include "frameworks/plural_filter.h"

#include <mutex>
#include <optional>
#include <span>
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

// Takes no lock itself; ReportDroppedPluralForm holds ReportMutex while it uses the set.
ReportedPluralForms& reported_plural_forms() {
  static ReportedPluralForms* reported = new ReportedPluralForms();
  return *reported;
}

std::string DroppedPluralFormWarning(std::string_view language, std::string_view form) {
  return "Warning: dropping plural form " + platform::Quote(form) + " from " +
         platform::Quote(language) +
         " output \u2014 not a CLDR plural category for this language\n";
}

namespace {

// Copies the views into owned strings; std::less<> lets callers look up a string_view without
// building a string.
std::set<std::string, std::less<>> FormSet(std::span<const std::string_view> categories) {
  return std::set<std::string, std::less<>>(categories.begin(), categories.end());
}

// Without a provider or a group name, a group counts as cardinal.
bool IsOrdinalGroup(TargetPluralFormsProvider* provider, std::string_view group) {
  return provider != nullptr && !group.empty() && provider->IsOrdinalPluralGroup(group);
}

}  // namespace

std::set<std::string, std::less<>> AllowedCLDRFormSet(std::string_view language) {
  return FormSet(langutil::CLDRPluralCategories(language));
}

std::set<std::string, std::less<>> AllowedCLDROrdinalFormSet(std::string_view language) {
  return FormSet(langutil::CLDROrdinalCategories(language));
}

std::set<std::string, std::less<>> NeededTargetPluralForms(
    FrameworkAdapter& adapter, std::string_view language,
    const std::set<std::string, std::less<>>& source_forms, std::string_view group) {
  auto* provider = QueryAbility<TargetPluralFormsProvider>(adapter);
  // Ordinal groups skip the provider's required forms and the source forms altogether.
  if (IsOrdinalGroup(provider, group)) return AllowedCLDROrdinalFormSet(language);
  std::set<std::string, std::less<>> needed;
  if (provider != nullptr) {
    for (std::string& form : provider->RequiredTargetPluralForms(std::string(language))) {
      needed.insert(std::move(form));
    }
  }
  // The fallback must come before the language-independent forms are added. If the provider
  // requires nothing but one such form is in the source, adding it first would make `needed`
  // non-empty and the CLDR forms would be missing.
  if (needed.empty()) needed = AllowedCLDRFormSet(language);
  if (provider != nullptr) {
    for (std::string& form : provider->LanguageIndependentPluralForms()) {
      if (source_forms.contains(form)) needed.insert(std::move(form));
    }
  }
  return needed;
}

const std::set<std::string, std::less<>>& NeededPluralForms::For(
    const std::string& language, const std::set<std::string, std::less<>>& source_forms,
    std::string_view group) {
  // The flag is separate from the pointer because null is a valid answer, which would otherwise be
  // asked for again on each call.
  if (!provider_known_) {
    provider_ = QueryAbility<TargetPluralFormsProvider>(adapter_);
    provider_known_ = true;
  }
  const bool ordinal = IsOrdinalGroup(provider_, group);
  // Every ordinal group of a language needs the same forms, whatever its source holds.
  static const std::set<std::string, std::less<>> kAnyForms;
  // Leaving the source forms out of the key lets ordinal groups with {one, other} and {other}
  // share one entry per language.
  const std::set<std::string, std::less<>>& key_forms = ordinal ? kAnyForms : source_forms;
  // Looked up by references: the key is copied only when it is new.
  auto it = cache_.find(std::forward_as_tuple(language, ordinal, key_forms));
  if (it == cache_.end()) {
    std::set<std::string, std::less<>> forms =
        ordinal ? AllowedCLDROrdinalFormSet(language)
                : NeededTargetPluralForms(adapter_, language, source_forms);
    it = cache_.emplace(std::make_tuple(language, ordinal, key_forms), std::move(forms)).first;
  }
  return it->second;
}

// Keeps the entries in their order. `also_kept` widens the cardinal set only; ordinal groups are
// held to the ordinal categories alone. With CLDR's English sets, "few" stays in an ordinal group
// but is dropped, with a warning, from a cardinal one.
std::vector<StringEntry> FilterPluralEntriesByCLDR(const std::vector<StringEntry>& entries,
                                                   std::string_view language,
                                                   const std::vector<std::string>& also_kept,
                                                   const OrdinalGroupTest& is_ordinal) {
  if (entries.empty()) return entries;
  auto allowed = AllowedCLDRFormSet(language);
  allowed.insert(also_kept.begin(), also_kept.end());
  // Filled when the first ordinal entry turns up, so that lists without one skip the lookup.
  std::optional<std::set<std::string, std::less<>>> ordinal_allowed;
  std::vector<StringEntry> kept;
  kept.reserve(entries.size());
  for (const StringEntry& e : entries) {
    const std::set<std::string, std::less<>>* forms = &allowed;
    if (!e.plural_form.empty() && is_ordinal &&
        is_ordinal(PluralGroupIdentity(e.key, e.plural_variable))) {
      if (!ordinal_allowed) ordinal_allowed = AllowedCLDROrdinalFormSet(language);
      forms = &*ordinal_allowed;
    }
    // An entry without a plural form is not a plural and passes whatever the language.
    if (e.plural_form.empty() || forms->contains(e.plural_form)) {
      kept.push_back(e);
    } else {
      ReportDroppedPluralForm(language, e.plural_form);
    }
  }
  return kept;
}

void ReportDroppedPluralForm(std::string_view language, std::string_view form) {
  std::string pair(language);
  // The NUL keeps pairs apart that would read the same when joined: "a" with "bc" and "ab" with
  // "c".
  pair += '\0';
  pair += form;
  // Held until the warning is out, so concurrent reports cannot both find a pair new. The mutex is
  // not recursive, so a warning must not lead back into this function.
  std::lock_guard<std::mutex> lock(ReportMutex());
  if (!reported_plural_forms().insert(std::move(pair)).second) return;
  platform::Warn(DroppedPluralFormWarning(language, form));
}

}  // namespace velkorin::frameworks
