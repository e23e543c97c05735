/*
 * Carries out the adapter calls for i18next catalogs by passing them to a helper that does the
 * file work. What is added here is a check of the language code before it becomes part of a target
 * path, and a plural filter on the entries about to be written.
 */
#include "frameworks/i18next/adapter.h"

#include "frameworks/adapter_helpers.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::i18next {

clierror::Result<std::vector<StringEntry>> I18nextAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  return ExtractFromEachFile(
      source_paths, [this](const std::string& path) { return helper_.ExtractSource(path); });
}

clierror::Result<ExistingKeys> I18nextAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  return helper_.GetExistingKeys(source_paths, language);
}

clierror::Status I18nextAdapter::WriteStrings(const std::string& source_path,
                                              const std::string& language,
                                              const std::vector<StringEntry>& entries) {
  if (auto st = ValidateLanguageForPath(language); !st) return st;
  // Filtering first keeps forms the language does not use out of the file. For English a few entry
  // is dropped under a cardinal key but kept under an ordinal one, since English ordinals have
  // that category. A failure of the write is passed on; its result on success is not.
  auto written = helper_.WriteStrings(
      source_path, language,
      FilterPluralEntriesByCLDR(entries, language, LanguageIndependentPluralForms(),
                                IsI18nextOrdinalKey));
  if (!written) return clierror::Fail(written.error());
  return {};
}

clierror::Result<std::vector<std::string>> I18nextAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  // No entries means no paths even for an invalid language, because this test comes before the
  // language check.
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return std::vector<std::string>{helper_.DetermineTargetPath(source_path, language)};
}

clierror::Result<UpdateResult> I18nextAdapter::UpdateStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return helper_.UpdateStrings(
      source_path, language,
      FilterPluralEntriesByCLDR(entries, language, LanguageIndependentPluralForms(),
                                IsI18nextOrdinalKey));
}

clierror::Result<std::vector<std::string>> I18nextAdapter::CheckUpdate(
    const std::string& source_path, const std::string& language, EntryView entries) {
  // The same check as in UpdateStrings, so a code refused there is refused here too.
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return helper_.CheckUpdate(source_path, language, entries);
}

// The first path names the language by its folder, the other two by the file name.
std::vector<std::string> ReactAdapter::GetDefaultPaths() {
  return {"public/locales/en/translation.json", "src/locales/en.json", "locales/en.json"};
}

std::vector<std::string> ReactNativeAdapter::GetDefaultPaths() {
  return {"src/locales/en.json", "locales/en.json", "assets/locales/en.json"};
}

}  // namespace velkorin::frameworks::i18next
