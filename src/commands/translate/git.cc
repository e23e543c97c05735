#include "commands/translate/git.h"

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/shared/files.h"
#include "commands/shared/run_support.h"
#include "fileutil/fileutil.h"
#include "git/git.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

clierror::Error GitCheckFailed(const clierror::Error& cause) {
  return clierror::Prefix(i18n::T("translate.error.git_check_failed"), cause);
}

// The changes that count: with rescan exclusions, every entry whose path is neither among them
// nor among `own` (the run's own files); without, every tracked change and the untracked
// entries not in `own`. Either way a file of the run's own changes counts only for what the
// user changed: its change in the index.
std::vector<git::StatusEntry> CountedChanges(std::vector<git::StatusEntry> entries,
                                             const std::vector<std::string>& own,
                                             const TranslateOptions& options) {
  const bool any_state = !options.rescan_dirty_exclusions.empty();
  std::set<std::string> skip(own.begin(), own.end());
  skip.insert(options.rescan_dirty_exclusions.begin(), options.rescan_dirty_exclusions.end());
  const std::set<std::string> run_written(options.run_own_changes.begin(),
                                          options.run_own_changes.end());
  std::erase_if(entries, [&](const git::StatusEntry& entry) {
    if ((any_state || entry.IsUntracked()) && skip.contains(entry.path)) return true;
    return entry.x == ' ' && run_written.contains(entry.path);
  });
  return entries;
}

constexpr size_t kListedPaths = 10;

// The path git's status lists the configuration's changes under, given `named`, the path it
// has in the working directory as the status names it (with the working directory's prefix
// `prefix`). A configuration that is a link is changed in the file the link leads to, so that
// file's path is given, relative to the repository's top; none when it lies outside.
std::optional<std::string> ConfigStatusPath(const std::string& named, std::string_view prefix) {
  struct stat st;
  const std::string name(kConfigFileName);
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return named;
  auto real = fileutil::ResolveRealPath(name);
  auto here = fileutil::ResolveRealPath(".");
  if (!real || !here) return std::nullopt;
  std::string top = *here;
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (!prefix.empty()) {
    if (!top.ends_with("/" + std::string(prefix))) return std::nullopt;
    top.resize(top.size() - prefix.size() - 1);
  }
  if (!real->starts_with(top + "/")) return std::nullopt;
  return real->substr(top.size() + 1);
}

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

std::optional<std::string> ConfigUnchangedInGit(const RunContext& run,
                                                const TranslateOptions& options) {
  if (options.force || !git::IsRepository()) return std::nullopt;
  const git::Runner& git = run.seams.git;
  auto own = OwnDirtyExclusionsForStatus(git);
  if (!own) return std::nullopt;
  const std::string& named = own->front();
  const std::optional<std::string> status_path = ConfigStatusPath(
      named, std::string_view(named).substr(0, named.size() - kConfigFileName.size()));
  if (!status_path) return std::nullopt;
  const std::string& config = *status_path;
  auto listed =
      git.output({"status", "--porcelain", "-uall", "-z", "--", ":(top,literal)" + config});
  // When git cannot say, the change counts as the user's: the check itself reports git's fault.
  if (!listed || !git::ParseStatusOutput(*listed).empty()) return std::nullopt;
  return config;
}

clierror::Status CheckGitSafety(const RunContext& run, const TranslateOptions& options) {
  if (options.force || !git::IsRepository()) return {};

  const git::Runner& git = run.seams.git;
  auto own = OwnDirtyExclusionsForStatus(git);
  if (!own) return clierror::Fail(GitCheckFailed(own.error()));
  auto entries = git::ParseStatusEntries(git);
  if (!entries) return clierror::Fail(GitCheckFailed(entries.error()));
  const std::vector<git::StatusEntry> counted = CountedChanges(std::move(*entries), *own, options);
  if (counted.empty()) return {};
  const git::ChangesSummary summary = git::Summarize(counted);
  std::vector<std::string> paths;
  for (const git::StatusEntry& entry : counted) paths.push_back(entry.path);

  run.Println("");
  run.TPrintln("translate.git.uncommitted_warning");
  run.Println(i18n::TWithData("translate.git.uncommitted_details",
                              {{"Staged", std::to_string(summary.staged)},
                               {"Unstaged", std::to_string(summary.unstaged)},
                               {"Untracked", std::to_string(summary.untracked)}}));
  // The user sees which files stop the run, not only how many.
  for (size_t i = 0; i < paths.size() && i < kListedPaths; ++i) {
    run.Println(i18n::TWithData("translate.git.uncommitted_path", {{"Path", paths[i]}}));
  }
  if (paths.size() > kListedPaths) {
    run.Println(i18n::TWithData("translate.git.uncommitted_more",
                                {{"Count", std::to_string(paths.size() - kListedPaths)}}));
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
