// `init`: the interactive wizard that writes the project configuration .velkorin.yml.
//
// It detects the framework, asks for the source and target languages, the source paths (a
// multi-choice with string counts, for Phoenix projects after the optional gettext step), the
// terms never to translate and the four style options, saves the file, prints the next steps
// and reports the onboarding step to the service. It is interactive only: every answer comes
// from a prompt, and the end of the input at any prompt cancels it before anything is written.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "config/config.h"
#include "platform/context.h"
#include "platform/iostreams.h"
#include "ui/multi_select.h"
#include "ui/prompt.h"
#include "ui/single_select.h"

namespace velkorin::commands {

/// What `init` reports to the service once the file is saved.
class TutorialInitCallbackClient {
 public:
  virtual ~TutorialInitCallbackClient() = default;
  /// Marks the tutorial-init onboarding step complete.
  virtual clierror::Status CompleteTutorialInitOnboarding(const platform::Context& ctx) = 0;
};

/// The texts of a multiple-choice prompt.
struct MultiSelectTexts {
  std::string title;
  std::string help;
  std::string select_all;
  std::string select_none;
};

/// The replaceable parts of `init`: its prompts, the terminal test, the token and service
/// client of the onboarding report, and the dependency check and install of the gettext step.
struct InitSeams {
  /// A single choice with a title and a starting row (ignored outside the list).
  std::function<clierror::Result<ui::PromptResult<std::string>>(
      const platform::IOStreams& io, std::vector<ui::SingleSelectItem> items, std::string title,
      int initial_index)>
      single_select;
  /// A multiple choice with its four texts.
  std::function<clierror::Result<ui::PromptResult<std::vector<std::string>>>(
      const platform::IOStreams& io, std::vector<ui::MultiSelectItem> items,
      MultiSelectTexts texts)>
      multi_select;
  /// A one-line text prompt, pre-filled with `initial` (`initTextInput`).
  std::function<clierror::Result<ui::PromptResult<std::string>>(
      const platform::IOStreams& io, std::string prompt, std::string initial)>
      text_input;
  /// Whether prompts and spinners reach a person (SupportsInteractiveUI).
  std::function<bool(const platform::IOStreams& io)> interactive;
  /// The token that decides the next steps and whether onboarding is reported (`initAuthToken`).
  std::function<clierror::Result<std::string>()> auth_token;
  /// The service client of the onboarding report; null sends nothing (`newTutorialInitClient`).
  std::function<std::shared_ptr<TutorialInitCallbackClient>(const platform::IOStreams& io)>
      new_tutorial_init_client;
  /// Limit of the onboarding report.
  std::chrono::nanoseconds onboarding_timeout = std::chrono::seconds(3);
  /// Whether the Phoenix project at `root` has its dependencies installed (`mixDepsInstalled`).
  std::function<bool(const std::string& root)> mix_deps_installed;
  /// Installs them with `mix deps.get` (`runMixDepsGetStep`).
  std::function<clierror::Status(const RunContext& run)> run_mix_deps_get_step;
};
/// The seams in use; tests replace them with platform::ScopedOverride.
InitSeams& initSeams();

/// The `init` command: no flags; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewInitCommand();

/// Runs the wizard in the working directory, then reports onboarding (whose failure is only a
/// warning on standard output).
clierror::Status RunInit(const platform::IOStreams& io);

/// The wizard alone (`runInitCore`): the answers, the saved file and the next steps.
clierror::Status RunInitCore(const RunContext& run);

/// Reports the onboarding step when a token resolves, within the onboarding limit; a failure
/// prints "Warning: Could not report onboarding completion: <cause>".
void ReportTutorialInitCompletion(const platform::IOStreams& io);

/// One row of a style table: the value written to the configuration, its label and
/// description ids; the first row of each table is its default.
struct TranslationStyleOption {
  std::string value;
  std::string label_id;
  std::string description_id;
  bool is_default = false;
};
/// The four style tables and their title ids.
const std::vector<TranslationStyleOption>& ToneOptions();
const std::vector<TranslationStyleOption>& PolitenessOptions();
const std::vector<TranslationStyleOption>& DomainOptions();
const std::vector<TranslationStyleOption>& AudienceOptions();

/// The terms of a do-not-translate answer: split at commas outside single or double quotes,
/// the quotes dropped, each term trimmed, empty ones left out.
std::vector<std::string> ParseDoNotTranslateTerms(std::string_view text);

/// The path prompt: every path counted for `framework` below `root` ("1 string", "N strings",
/// nothing for 0 or a failed count), preselected per ShouldPreselectPath; the chosen paths in
/// list order (possibly none); Esc or the end of input cancels `init`.
clierror::Result<std::vector<std::string>> PromptSelectPaths(const RunContext& run,
                                                             const std::string& root,
                                                             const std::string& framework,
                                                             const std::vector<std::string>& paths);

}  // namespace velkorin::commands
