// Helpers of the translate tests: service clients for the in-process fake service, a run
// context on string streams and a fake clock, entry builders, and a scripted adapter.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/translate.h"
#include "fileutil/fileutil.h"
#include "frameworks/adapter.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"
#include "tests/support/common/env.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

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

/// The client factory of runs against `service` (ClientFor; `service` and `err` outlive them).
inline ServiceClientFactory ClientsFor(const velkorin::testing::FakeService& service,
                                       std::ostream& err) {
  return [&service, &err](const RunContext&, bool) { return ClientFor(service, err); };
}

/// While it lives, writes judge permissions by the owner's mode bits, as they bind a user who is
/// not root: read-only files and folders refuse writes for every user the tests run as.
class OwnerModesBind {
 public:
  OwnerModesBind()
      : access_(fileutil::accessCall(), [](const char* path, int mode) {
          struct stat st;
          if (::stat(path, &st) != 0) return -1;
          if (((mode & W_OK) != 0 && (st.st_mode & S_IWUSR) == 0) ||
              ((mode & X_OK) != 0 && (st.st_mode & S_IXUSR) == 0)) {
            errno = EACCES;
            return -1;
          }
          return 0;
        }) {}

 private:
  platform::ScopedOverride<fileutil::AccessCall> access_;
};

/// A fake clock that also records every wait and may act after each one.
class RecordingClock : public testsupport::FakeClock {
 public:
  bool Sleep(const platform::Context& ctx, std::chrono::nanoseconds duration) override {
    const bool slept = FakeClock::Sleep(ctx, duration);
    std::function<void(std::chrono::nanoseconds)> hook;
    {
      std::lock_guard<std::mutex> lock(mu_);
      sleeps_.push_back(duration);
      hook = on_wake;
    }
    if (hook) hook(Elapsed());
    return slept;
  }
  /// Every wait asked for so far, in order.
  std::vector<std::chrono::nanoseconds> Sleeps() {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }
  void ClearSleeps() {
    std::lock_guard<std::mutex> lock(mu_);
    sleeps_.clear();
  }
  /// Called after each wait with the time elapsed since the start (set before the run).
  std::function<void(std::chrono::nanoseconds)> on_wake;

 private:
  std::mutex mu_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

/// Prompts for a test: nobody at the terminal, and any question fails the test's run.
inline Prompts NoPrompts() {
  Prompts p;
  p.interactive = [] { return false; };
  p.single_select = [](std::vector<ui::SingleSelectItem>,
                       SingleSelectSettings) -> clierror::Result<ui::PromptResult<std::string>> {
    return clierror::Fail(clierror::Plain("unexpected prompt"));
  };
  p.multi_select =
      [](std::vector<ui::MultiSelectItem>,
         MultiSelectTexts) -> clierror::Result<ui::PromptResult<std::vector<std::string>>> {
    return clierror::Fail(clierror::Plain("unexpected prompt"));
  };
  p.text_input = [](std::string,
                    TextInputSettings) -> clierror::Result<ui::PromptResult<std::string>> {
    return clierror::Fail(clierror::Plain("unexpected prompt"));
  };
  p.wait_for_enter = [] { return clierror::Status{}; };
  return p;
}

/// Puts the non-empty members of `replacement` into `target`.
inline void ApplyPrompts(Prompts& target, const Prompts& replacement) {
  if (replacement.single_select) target.single_select = replacement.single_select;
  if (replacement.multi_select) target.multi_select = replacement.multi_select;
  if (replacement.text_input) target.text_input = replacement.text_input;
  if (replacement.wait_for_enter) target.wait_for_enter = replacement.wait_for_enter;
  if (replacement.interactive) target.interactive = replacement.interactive;
}

/// One run of a test: string streams, a recording fake clock, a pool of `thread_budget`
/// threads, no prompts and no retry jitter; the production seams until a test sets its own.
struct TestRun {
  explicit TestRun(size_t thread_budget = 1, bool discard_output = false)
      : pool(std::make_shared<platform::WorkerPool>(thread_budget)),
        run(Streams(), clock, pool, discard_output) {
    run.prompts = NoPrompts();
    run.waits.retry_jitter = [](std::chrono::nanoseconds) { return std::chrono::nanoseconds(0); };
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  std::istringstream in;
  std::ostringstream out, err;
  RecordingClock clock;
  std::shared_ptr<platform::WorkerPool> pool;
  platform::IOStreams io;
  RunContext run;

 private:
  const platform::IOStreams& Streams() {
    io.in = &in;
    io.out = &out;
    io.err = &err;
    return io;
  }
};

/// A plain string of `file`.
/// Whether `path` is well-formed XML for xmllint ("" when it is, or when xmllint is missing).
inline std::string XmllintErrors(const std::string& path) {
  if (!platform::LookPath("xmllint")) return "";
  platform::Command cmd;
  cmd.program = "xmllint";
  cmd.args = {"--noout", path};
  cmd.output = platform::Command::Output::kSeparate;
  const platform::RunResult run = platform::Run(platform::Context::Background(), cmd);
  return run.status.has_value() ? "" : "xmllint: " + run.error_output;
}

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

/// A scripted adapter whose targets take every update and every check.
class ScriptedUpdatingAdapter : public ScriptedAdapter, public frameworks::InPlaceUpdater {
 public:
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string&, const std::string&,
      const std::vector<frameworks::StringEntry>&) override {
    return std::vector<std::string>{};
  }
  clierror::Result<frameworks::UpdateResult> UpdateStrings(
      const std::string&, const std::string&,
      const std::vector<frameworks::StringEntry>&) override {
    return frameworks::UpdateResult{};
  }
};

/// It records, per language, the UniqueIDs of the entries each check of a target was handed.
class ScriptedCheckedAdapter : public ScriptedUpdatingAdapter {
 public:
  std::map<std::string, std::vector<std::vector<std::string>>> checked;
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string&,
                                                         const std::string& language,
                                                         frameworks::EntryView entries) override {
    std::vector<std::string>& ids = checked[language].emplace_back();
    for (const frameworks::StringEntry& e : entries) ids.push_back(frameworks::UniqueID(e));
    return std::vector<std::string>{};
  }
};

/// Its checks may run side by side: each warns "checked <language>", refuses the languages of
/// `refused` and can place none of the entries of the languages of `unplaceable`.
class ScriptedSideBySideAdapter : public ScriptedUpdatingAdapter {
 public:
  std::set<std::string> refused;
  std::set<std::string> unplaceable;
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string&,
                                                         const std::string& language,
                                                         frameworks::EntryView entries) override {
    platform::Warn("checked " + language + "\n");
    if (refused.contains(language)) return clierror::Fail(clierror::Plain("no " + language));
    std::vector<std::string> unplaced;
    if (unplaceable.contains(language)) {
      for (const frameworks::StringEntry& e : entries) unplaced.push_back(frameworks::UniqueID(e));
    }
    return unplaced;
  }
  bool ChecksSideBySide() const override { return true; }
};

/// Runs `translate` in a temporary copy of a fixture project (with its own per-user state, as
/// the working folder) against the in-process fake service.
class ProjectRunTest : public ::testing::Test {
 protected:
  /// A copy of tests/fixtures/`fixture` (an empty project for "").
  explicit ProjectRunTest(std::string_view fixture) : project_(fixture), chdir_(project_.dir()) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
  }

  /// `translate --yes --force` (with `dry_run`, `--dry-run`); the error text and the run's
  /// output, empty on success. `out` and `err` get the run's streams.
  std::string Translate(std::string* out = nullptr, std::string* err = nullptr,
                        bool dry_run = false) {
    TestRun t;
    t.run.prompts = NoPrompts();
    t.run.seams.client = ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    options.dry_run = dry_run;
    auto status = RunTranslateCommand(t.run, std::move(options));
    if (out != nullptr) *out = t.out.str();
    if (err != nullptr) *err = t.err.str();
    return status ? "" : status.error().Text() + "\n" + t.out.str();
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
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
