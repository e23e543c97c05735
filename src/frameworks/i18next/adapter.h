// The adapter behaviour the React and React Native adapters share: everything is delegated to
// one I18nextHelper; the two adapters differ only in their default paths.
#pragma once

#include <string>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/i18next/catalog.h"

namespace velkorin::frameworks::i18next {

/// An adapter of i18next catalogs (FrameworkAdapter, InPlaceUpdater, TargetPluralFormsProvider:
/// "_zero" is used for a count of 0 in every language, and ordinal keys take ordinal categories;
/// ExportLanguageConfigurer: the source language names the folder of the source catalogs).
class I18nextAdapter : public FrameworkAdapter,
                       public InPlaceUpdater,
                       public TargetPluralFormsProvider,
                       public ExportLanguageConfigurer {
 public:
  /// `project_root` bounds every write (empty: the working directory, where commands run).
  explicit I18nextAdapter(std::string project_root = "") : helper_(std::move(project_root)) {}

  /// The entries of every catalog, file after file; the first failure gives
  /// "failed to extract strings from <path>: <cause>" and no entries.
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;
  /// The ids the target catalogs of `language` hold; a missing target adds nothing.
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) override;
  /// Writes a fresh target catalog; the language's unused plural forms are left out ("zero"
  /// stays, and "_ordinal" keys keep the language's ordinal categories).
  clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                const std::vector<StringEntry>& entries) override;
  /// The one target path, or none for no entries.
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;
  /// Updates the target catalog in place (see I18nextHelper::UpdateStrings); the language's
  /// unused plural forms are left out as for WriteStrings.
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) override;
  /// The refusal or the left-out keys of UpdateStrings (see I18nextHelper::CheckUpdate).
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) override;

  /// None: the target language's CLDR categories.
  std::vector<std::string> RequiredTargetPluralForms(const std::string&) override { return {}; }
  /// "zero": i18next selects it for a count of 0 whatever the language (not for ordinals).
  std::vector<std::string> LanguageIndependentPluralForms() override { return {"zero"}; }
  /// The "_ordinal" keys (IsI18nextOrdinalKey) take the language's ordinal categories.
  bool IsOrdinalPluralGroup(std::string_view group) override { return IsI18nextOrdinalKey(group); }

  /// Takes the source language, whose folder (at any depth above a namespace catalog) the
  /// targets' folders stand beside.
  void SetExportLanguages(const std::string& source_language,
                          const std::vector<std::string>&) override {
    helper_.SetSourceLanguage(source_language);
  }

  /// The catalog work behind the adapter.
  const I18nextHelper& helper() const { return helper_; }

 private:
  I18nextHelper helper_;
};

/// The adapter of React projects.
class ReactAdapter : public I18nextAdapter {
 public:
  using I18nextAdapter::I18nextAdapter;
  /// public/locales/en/translation.json, src/locales/en.json, locales/en.json.
  std::vector<std::string> GetDefaultPaths() override;
};

/// The adapter of React Native projects.
class ReactNativeAdapter : public I18nextAdapter {
 public:
  using I18nextAdapter::I18nextAdapter;
  /// src/locales/en.json, locales/en.json, assets/locales/en.json.
  std::vector<std::string> GetDefaultPaths() override;
};

}  // namespace velkorin::frameworks::i18next
