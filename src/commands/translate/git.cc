#include "commands/translate/git.h"

#include <string>
#include <vector>

#include "git/git.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

clierror::Error GitCheckFailed(const clierror::Error& cause) {
  return clierror::Prefix(i18n::T("translate.error.git_check_failed"), cause);
}

}  // namespace

const std::vector<std::string>& VelkorinOwnDirtyExclusions() {
  static const std::vector<std::string> names{".velkorin.yml", ".velkorin.lock", ".velkorin.lock~"};
  return names;
}

clierror::Result<std::vector<std::string>> OwnDirtyExclusionsForStatus() {
  // Status paths are relative to the top folder; the files a run writes lie in the working
  // directory, which may be a subfolder of the repository.
  auto prefix = git::runner().output({"rev-parse", "--show-prefix"});
  if (!prefix) return clierror::Fail(prefix.error());
  std::string dir(platform::TrimSpace(*prefix));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::vector<std::string> names;
  for (const std::string& name : VelkorinOwnDirtyExclusions()) names.push_back(dir + name);
  return names;
}

clierror::Result<bool> PromptGitProceed(const RunContext& run) {
  std::vector<ui::SingleSelectItem> items{
      {i18n::T("translate.git.proceed_prompt.option_1"), "continue"},
      {i18n::T("translate.git.proceed_prompt.option_2"), "cancel"},
  };
  auto answer =
      run.prompts.single_select(std::move(items), i18n::T("translate.git.proceed_prompt.title"));
  if (!answer) return clierror::Fail(answer.error());
  if (answer->cancelled) return false;
  return answer->value == "continue";
}

clierror::Status CheckGitSafety(const RunContext& run, const TranslateOptions& options) {
  if (options.force || !git::IsRepository()) return {};

  auto own = OwnDirtyExclusionsForStatus();
  if (!own) return clierror::Fail(GitCheckFailed(own.error()));

  clierror::Result<bool> dirty;
  clierror::Result<git::ChangesSummary> summary;
  if (options.rescan_dirty_exclusions.empty()) {
    dirty = git::HasUncommittedChangesExcludingUntracked(*own);
    if (dirty && *dirty) summary = git::GetUncommittedChangesSummaryExcludingUntracked(*own);
  } else {
    std::vector<std::string> excluded = options.rescan_dirty_exclusions;
    excluded.insert(excluded.end(), own->begin(), own->end());
    dirty = git::HasUncommittedChangesExcluding(excluded);
    if (dirty && *dirty) summary = git::GetUncommittedChangesSummaryExcluding(excluded);
  }
  if (!dirty) return clierror::Fail(GitCheckFailed(dirty.error()));
  if (!*dirty) return {};
  if (!summary) return clierror::Fail(GitCheckFailed(summary.error()));

  run.Println("");
  run.TPrintln("translate.git.uncommitted_warning");
  run.Println(i18n::TWithData("translate.git.uncommitted_details",
                              {{"Staged", std::to_string(summary->staged)},
                               {"Unstaged", std::to_string(summary->unstaged)},
                               {"Untracked", std::to_string(summary->untracked)}}));
  run.Println("");
  run.TPrintln("translate.git.uncommitted_recommendation");
  run.Println("");
  run.out().flush();

  // Nobody can answer the prompt (CI, or no terminal): the run fails instead of counting as
  // a user's cancellation, and the error model infers its fix (commit, or --force).
  if (!run.prompts.interactive()) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.git.error.not_interactive")));
  }
  auto proceed = PromptGitProceed(run);
  if (!proceed) return clierror::Fail(proceed.error());
  if (!*proceed) return clierror::Fail(UserCancelledError("translate.git.cancelled"));
  return {};
}

clierror::Status MaybePromptRescan(const RunContext&, config::Config&, TranslateOptions&) {
  return {};
}

}  // namespace velkorin::commands
