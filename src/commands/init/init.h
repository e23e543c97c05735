// `init`: the interactive wizard that writes the project configuration .velkorin.yml.
//
// It detects the framework, asks for the source and target languages, the source paths (a
// multi-choice with string counts, for Phoenix projects after the optional gettext step), the
// terms never to translate and the four style options, saves the file, prints the next steps
// and reports the onboarding step to the service. It is interactive only: every answer comes
// from a prompt, so without a terminal on standard input and output (or under CI) it ends at
// once, and Ctrl+C or the end of the input at any prompt cancels it; nothing is written before
// the last answer. Esc goes back to the framework list at the framework confirmation and
// cancels everywhere else.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"

namespace velkorin::commands {

/// Limit of the onboarding report.
inline constexpr std::chrono::seconds kOnboardingTimeout{3};

/// The `init` command: no flags; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewInitCommand();

/// Runs the wizard in the working directory, then reports onboarding (whose failure is only a
/// warning on standard output).
clierror::Status RunInit(const RunContext& run);

/// The wizard alone (`runInitCore`): the answers (through the run's prompts), the saved file
/// and the next steps (logging in is one when no token resolves from the run's credentials).
/// Without a terminal to ask on it fails at once with exit status 2, saying that it needs one.
clierror::Status RunInitCore(const RunContext& run);

/// Reports the onboarding step through the run's onboarding client when a token resolves,
/// within `timeout`; a failure prints "Warning: Could not report onboarding completion:
/// <cause>".
void ReportTutorialInitCompletion(const RunContext& run,
                                  std::chrono::nanoseconds timeout = kOnboardingTimeout);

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
