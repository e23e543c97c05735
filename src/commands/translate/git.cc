#include "commands/translate/git.h"

#include <set>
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

// The changed paths that count, as the check counts them: with `any_state`, every path not in
// `excluded`; otherwise every tracked change and the untracked paths not in `excluded`.
clierror::Result<std::vector<std::string>> CountedChangedPaths(
    const git::Runner& git, const std::vector<std::string>& excluded, bool any_state) {
  auto entries = git::ParseStatusEntries(git);
  if (!entries) return clierror::Fail(entries.error());
  const std::set<std::string> skip(excluded.begin(), excluded.end());
  std::vector<std::string> paths;
  for (const git::StatusEntry& entry : *entries) {
    if ((any_state || entry.IsUntracked()) && skip.contains(entry.path)) continue;
    paths.push_back(entry.path);
  }
  return paths;
}

constexpr size_t kListedPaths = 10;

}  // namespace

const std::vector<std::string>& VelkorinOwnDirtyExclusions() {
  static const std::vector<std::string> names{".velkorin.yml", ".velkorin.lock", ".velkorin.lock~"};
  return names;
}

clierror::Result<std::vector<std::string>> OwnDirtyExclusionsForStatus(const git::Runner& git) {
  // Status paths are relative to the top folder; the files a run writes lie in the working
  // directory, which may be a subfolder of the repository.
  auto prefix = git.output({"rev-parse", "--show-prefix"});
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
      run.prompts.single_select(std::move(items), {i18n::T("translate.git.proceed_prompt.title")});
  if (!answer) return clierror::Fail(answer.error());
  if (answer->cancelled) return false;
  return answer->value == "continue";
}

clierror::Status CheckGitSafety(const RunContext& run, const TranslateOptions& options) {
  if (options.force || !git::IsRepository()) return {};

  const git::Runner& git = run.seams.git;
  auto own = OwnDirtyExclusionsForStatus(git);
  if (!own) return clierror::Fail(GitCheckFailed(own.error()));

  clierror::Result<bool> dirty;
  clierror::Result<git::ChangesSummary> summary;
  clierror::Result<std::vector<std::string>> paths;
  if (options.rescan_dirty_exclusions.empty()) {
    dirty = git::HasUncommittedChangesExcludingUntracked(git, *own);
    if (dirty && *dirty) {
      summary = git::GetUncommittedChangesSummaryExcludingUntracked(git, *own);
      paths = CountedChangedPaths(git, *own, false);
    }
  } else {
    std::vector<std::string> excluded = options.rescan_dirty_exclusions;
    excluded.insert(excluded.end(), own->begin(), own->end());
    dirty = git::HasUncommittedChangesExcluding(git, excluded);
    if (dirty && *dirty) {
      summary = git::GetUncommittedChangesSummaryExcluding(git, excluded);
      paths = CountedChangedPaths(git, excluded, true);
    }
  }
  if (!dirty) return clierror::Fail(GitCheckFailed(dirty.error()));
  if (!*dirty) return {};
  if (!summary) return clierror::Fail(GitCheckFailed(summary.error()));
  if (!paths) return clierror::Fail(GitCheckFailed(paths.error()));

  run.Println("");
  run.TPrintln("translate.git.uncommitted_warning");
  run.Println(i18n::TWithData("translate.git.uncommitted_details",
                              {{"Staged", std::to_string(summary->staged)},
                               {"Unstaged", std::to_string(summary->unstaged)},
                               {"Untracked", std::to_string(summary->untracked)}}));
  // The user sees which files stop the run, not only how many.
  for (size_t i = 0; i < paths->size() && i < kListedPaths; ++i) {
    run.Println(i18n::TWithData("translate.git.uncommitted_path", {{"Path", (*paths)[i]}}));
  }
  if (paths->size() > kListedPaths) {
    run.Println(i18n::TWithData("translate.git.uncommitted_more",
                                {{"Count", std::to_string(paths->size() - kListedPaths)}}));
  }
  run.Println("");
  run.TPrintln("translate.git.uncommitted_recommendation");
  run.TPrintln("translate.git.force_hint");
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

}  // namespace velkorin::commands
