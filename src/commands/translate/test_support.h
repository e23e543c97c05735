// Helpers of the translate tests: a service client for the in-process fake service, entry
// builders, and a scripted adapter.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/client.h"
#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "tests/support/fake_service/fake_service.h"

namespace velkorin::commands::testing {

/// A client of `service` with the fake's accepted token; its address warning goes to `err`.
inline std::shared_ptr<api::APIClient> ClientFor(const velkorin::testing::FakeService& service,
                                                 std::ostream& err) {
  api::ClientOptions options;
  options.token_provider = [] { return clierror::Result<std::string>("test-token"); };
  options.err = &err;
  options.getenv = [url = service.URL()](const std::string& name) -> std::optional<std::string> {
    if (name == "VELKORIN_API_URL") return url;
    return std::nullopt;
  };
  return api::NewClient(false, std::move(options));
}

/// A plain string of `file`.
inline frameworks::StringEntry Plain(std::string key, std::string value,
                                     std::string file = "en.json") {
  frameworks::StringEntry e;
  e.key = std::move(key);
  e.value = std::move(value);
  e.file = std::move(file);
  return e;
}

/// One plural form.
inline frameworks::StringEntry PluralForm(std::string key, std::string form, std::string value,
                                          std::string file = "en.json", std::string variable = "") {
  frameworks::StringEntry e = Plain(std::move(key), std::move(value), std::move(file));
  e.plural_form = std::move(form);
  e.plural_variable = std::move(variable);
  return e;
}

/// One array item.
inline frameworks::StringEntry ArrayItem(std::string key, int64_t index, std::string value,
                                         std::string file = "en.json") {
  frameworks::StringEntry e = Plain(std::move(key), std::move(value), std::move(file));
  e.array_index = index;
  return e;
}

/// A go-i18n job request from English to `language` holding `strings` (key and value each).
inline api::TranslateRequest JobRequest(
    const std::string& language, const std::vector<std::pair<std::string, std::string>>& strings) {
  api::TranslateRequest request;
  request.framework = "go-i18n";
  request.source_language = "en";
  request.target_language = language;
  for (const auto& [key, value] : strings) request.strings.push_back({key, value, "", {}});
  return request;
}

/// An adapter that returns what the test put in it.
class ScriptedAdapter : public frameworks::FrameworkAdapter {
 public:
  std::vector<frameworks::StringEntry> entries;
  std::optional<clierror::Error> extract_error;
  /// Language to the ids its target files hold.
  std::map<std::string, frameworks::ExistingKeys> existing;
  /// Languages whose existing keys cannot be read.
  std::map<std::string, clierror::Error> existing_errors;
  /// Languages asked for existing keys, in order.
  std::vector<std::string> asked;

  clierror::Result<std::vector<frameworks::StringEntry>> ExtractStrings(
      const std::vector<std::string>&) override {
    if (extract_error) return clierror::Fail(*extract_error);
    return entries;
  }
  std::vector<std::string> GetDefaultPaths() override { return {}; }
  clierror::Result<frameworks::ExistingKeys> GetExistingKeys(const std::vector<std::string>&,
                                                             const std::string& language) override {
    asked.push_back(language);
    if (auto it = existing_errors.find(language); it != existing_errors.end()) {
      return clierror::Fail(it->second);
    }
    return existing[language];
  }
  clierror::Status WriteStrings(const std::string&, const std::string&,
                                const std::vector<frameworks::StringEntry>&) override {
    return {};
  }
};

/// A scripted adapter that names the plural forms each language needs (as gettext does).
class ScriptedPluralAdapter : public ScriptedAdapter, public frameworks::TargetPluralFormsProvider {
 public:
  std::map<std::string, std::vector<std::string>> required_forms;
  std::vector<std::string> RequiredTargetPluralForms(const std::string& language) override {
    return required_forms[language];
  }
};

/// A scripted adapter that queues extraction warnings and records export languages.
class ScriptedWarningAdapter : public ScriptedAdapter,
                               public frameworks::PartialExtractionWarner,
                               public frameworks::ExportLanguageConfigurer {
 public:
  std::vector<frameworks::PartialExtractionWarning> warnings;
  std::vector<std::string> export_languages;
  std::vector<frameworks::PartialExtractionWarning> DrainExtractionWarnings() override {
    return std::exchange(warnings, {});
  }
  void SetExportLanguages(const std::string&, const std::vector<std::string>& targets) override {
    export_languages = targets;
  }
};

}  // namespace velkorin::commands::testing
