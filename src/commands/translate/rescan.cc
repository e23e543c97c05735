/*
 * Offers to extract and look for source strings again before a translate run, then settles what
 * happens to the files this changed. MaybePromptRescan drives it: it asks, runs the gettext step
 * where the framework has one, adds newly found source paths to the configuration in memory, and
 * passes the changes to HandleRescanChanges. There the user commits, pauses, continues or aborts;
 * the configuration file is written for the first three, and then only if paths were added. Paths
 * that stay dirty are collected in the options' rescan_dirty_exclusions, which the later git check
 * ignores. The run's own files are looked up once and passed along, so that status queries can
 * leave them out.
 */
#include "commands/translate/rescan.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "commands/shared/files.h"
#include "commands/shared/mix.h"
#include "commands/shared/run_support.h"
#include "commands/shared/source_paths.h"
#include "commands/translate/git.h"
#include "commands/translate/target_languages.h"
#include "frameworks/registry.h"
#include "git/git.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

using clierror::Fail;

clierror::Error GitCheckFailed(const clierror::Error& cause) {
  return clierror::Prefix(i18n::T("translate.error.git_check_failed"), cause);
}

// The error_code form is used so that a working directory that cannot be read, for instance a
// deleted one, comes back as an error and not as an exception.
clierror::Result<std::string> WorkingDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) {
    return Fail(
        clierror::Prefix(i18n::T("translate.error.get_cwd_failed"), clierror::Plain(ec.message())));
  }
  return cwd.string();
}

// The run's own files as status paths: the working directory may be a subfolder of the
// repository, and status names every path from the top.
clierror::Result<RescanOwnPaths> OwnPaths(const git::Runner& git) {
  auto names = OwnDirtyExclusionsForStatus(git);
  if (!names) return Fail(GitCheckFailed(names.error()));
  RescanOwnPaths own;
  // Relies on the order of the names: configuration first, lockfile second. Both are copied out
  // before the move below empties the vector.
  own.config = (*names)[0];
  own.lockfile = (*names)[1];
  own.exclusions = std::move(*names);
  return own;
}

void PrintPaths(const RunContext& run, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) run.Println("  " + path);
}

// A gettext run that failed half-way may have rewritten files already; the user learns which
// before the run ends, and decides about them.
void ReportChangesOfFailedGettextRun(const RunContext& run, const RescanOwnPaths& own) {
  auto changes = git::CategorizedChanges(run.seams.git, own.exclusions);
  if (!changes) return;  // the run's own error is what counts
  std::vector<std::string> paths = changes->tracked;
  paths.insert(paths.end(), changes->untracked.begin(), changes->untracked.end());
  // With an empty base this sorts the whole list and drops duplicates.
  paths = AppendUniqueSorted({}, paths);
  if (paths.empty()) return;
  run.Println("");
  run.TPrintln("translate.rescan.gettext_failed_changes");
  PrintPaths(run, paths);
  run.TPrintln("translate.rescan.gettext_failed_hint");
  run.Println("");
  run.out().flush();
}

// A choice's label without the number its message leads with: the list numbers its rows.
std::string ChoiceLabel(std::string_view id) {
  std::string label = i18n::T(id);
  size_t digits = 0;
  while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
  // "1. Run" has one digit followed by ". ", so three characters go and "Run" remains. A label
  // such as "10 files" is kept whole, as no ". " follows its digits.
  if (digits > 0 && label.compare(digits, 2, ". ") == 0) label.erase(0, digits + 2);
  return label;
}

// Ctrl+C at any question of the rescan ends the run there, before any job exists; the files the
// rescan changed stay as they are (they were listed), and the configuration is not saved.
clierror::Error RescanInterrupted() { return UserCancelledError("translate.pending.cancelled"); }

// Clean lexically, with "/" as the only separator.
std::string CleanSlashPath(std::string_view path) {
  std::string p(path);
  // Backslashes are turned first, so that "a\b" and "a/b" compare as the same path.
  std::replace(p.begin(), p.end(), '\\', '/');
  return CanonicalSourcePath(p);
}

}  // namespace

// Success means the run goes on, whether or not a rescan took place. An error ends it, and that
// includes Ctrl+C and the abort choice.
clierror::Status MaybePromptRescan(const RunContext& run, config::Config& config,
                                   TranslateOptions& options) {
  if (options.yes || options.force || options.dry_run || options.json) return {};
  // A run that cannot ask ends here before the repository is looked up.
  if (!run.prompts.interactive() || !git::IsRepository()) return {};

  const git::Runner& git = run.seams.git;
  auto own = OwnPaths(git);
  if (!own) return Fail(own.error());
  auto dirty = git::HasUncommittedChangesExcludingUntracked(git, own->exclusions);
  if (!dirty) return Fail(GitCheckFailed(dirty.error()));
  // With tracked changes already present, those of the rescan could not be told from the user's
  // own, and the abort choice would revert both.
  if (*dirty) return {};

  auto wanted = PromptRescan(run);
  if (!wanted) return Fail(wanted.error());
  if (!*wanted) return {};

  // This comes before the search for source paths, so that files it creates are already on disk
  // when the detector looks.
  if (config.framework == "phoenix") {
    if (auto prepared = RunPhoenixRescanPrep(run); !prepared) {
      ReportChangesOfFailedGettextRun(run, *own);
      return prepared;
    }
  }

  auto added = MaybeAddNewSourcePaths(run, config);
  if (!added) return Fail(added.error());
  std::vector<std::string> touched;
  // The configuration has changed only in memory so far and is among the excluded names, so status
  // cannot report it. It is put on the list by hand.
  if (*added > 0) touched.push_back(own->config);

  auto changes = git::CategorizedChanges(git, own->exclusions);
  if (!changes) return Fail(GitCheckFailed(changes.error()));
  // Added source paths alone are enough to ask, even when no file in the repository changed.
  if (!changes->tracked.empty() || !changes->untracked.empty() || !touched.empty()) {
    return HandleRescanChanges(run, config, *added, changes->tracked, changes->untracked, options,
                               touched, *own);
  }
  run.TPrintln("translate.rescan.no_changes");
  return {};
}

// False covers both the skip row and Esc, after which the run goes on without a rescan. Ctrl+C is
// an error instead.
clierror::Result<bool> PromptRescan(const RunContext& run) {
  // Buffered text has to be out before the question is drawn.
  run.out().flush();
  auto answer =
      run.prompts.single_select({{ChoiceLabel("translate.rescan.prompt.option_1"), "run"},
                                 {ChoiceLabel("translate.rescan.prompt.option_2"), "skip"}},
                                {i18n::T("translate.rescan.prompt.title")});
  if (!answer) return Fail(answer.error());
  if (answer->interrupted) return Fail(RescanInterrupted());
  return !answer->cancelled && answer->value == "run";
}

// Returns how many paths the user took. They are added in memory only; the caller passes the count
// on so that PersistRescanSourcePaths knows whether there is anything to save.
clierror::Result<size_t> MaybeAddNewSourcePaths(const RunContext& run, config::Config& config) {
  auto root = WorkingDirectory();
  if (!root) return Fail(root.error());
  std::vector<std::string> found =
      FindNewSourcePaths(*root, config.framework, config.source_language, config.source_paths);
  if (found.empty()) return 0;

  std::vector<ui::MultiSelectItem> items;
  for (const std::string& path : found) items.push_back({path, path, "", true});
  run.out().flush();
  auto chosen = run.prompts.multi_select(std::move(items),
                                         {.title = i18n::T("translate.rescan.new_paths.title"),
                                          .help = i18n::T("translate.rescan.new_paths.help")});
  if (!chosen) return Fail(chosen.error());
  if (chosen->interrupted) return Fail(RescanInterrupted());
  // Esc and an empty selection both leave the configuration as it was.
  if (chosen->cancelled || chosen->value.empty()) return 0;
  config.source_paths = AppendUniqueSorted(config.source_paths, chosen->value);
  return chosen->value.size();
}

// Configured paths and candidates are compared in canonical form, so a path spelled differently in
// the configuration is not offered again. The result is sorted and free of duplicates.
std::vector<std::string> FindNewSourcePaths(const std::string& root, std::string_view framework,
                                            std::string_view source_language,
                                            const std::vector<std::string>& configured) {
  std::shared_ptr<frameworks::Detector> detector = frameworks::DetectorFor(framework);
  // An unknown framework, like a folder in which nothing is detected, gives an empty list, which
  // the caller takes as nothing to offer.
  if (!detector) return {};
  std::optional<frameworks::DetectionResult> detected = detector->Detect(root);
  if (!detected) return {};
  std::set<std::string> known;
  for (const std::string& path : configured) known.insert(CanonicalSourcePath(path));
  std::set<std::string> found;
  for (const std::string& candidate :
       FilterPathsForSourceLanguage(framework, detected->default_paths, source_language)) {
    std::string canonical = CanonicalSourcePath(candidate);
    if (!canonical.empty() && !known.contains(canonical)) found.insert(std::move(canonical));
  }
  return {found.begin(), found.end()};
}

// The base keeps its order and its duplicates; only the additions are sorted and made distinct.
// For example, base {"b", "a"} with extra {"d", "a", "c", "d"} gives {"b", "a", "c", "d"}.
std::vector<std::string> AppendUniqueSorted(const std::vector<std::string>& base,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> out = base;
  const std::set<std::string> in_base(base.begin(), base.end());
  std::set<std::string> added;
  for (const std::string& item : extra) {
    if (!in_base.contains(item)) added.insert(item);
  }
  out.insert(out.end(), added.begin(), added.end());
  return out;
}

// The lists are merged for display and for the exclusions, but changed and untracked stay separate
// for the abort choice, which restores the one and deletes the other.
clierror::Status HandleRescanChanges(const RunContext& run, config::Config& config, size_t added,
                                     const std::vector<std::string>& changed,
                                     const std::vector<std::string>& untracked,
                                     TranslateOptions& options,
                                     const std::vector<std::string>& touched,
                                     const RescanOwnPaths& own) {
  std::vector<std::string> all = changed;
  all.insert(all.end(), untracked.begin(), untracked.end());
  all.insert(all.end(), touched.begin(), touched.end());
  const std::vector<std::string> listed = AppendUniqueSorted({}, all);

  run.Println("");
  run.TPrintln("translate.rescan.changes_header");
  PrintPaths(run, listed);
  run.Println("");

  auto choice = PromptRescanCommit(run);
  if (!choice) return Fail(choice.error());

  if (*choice == "commit") {
    // Saved first, so that the file git stages already holds the new source paths. If saving
    // fails, nothing is committed.
    if (auto saved = PersistRescanSourcePaths(run, config, added); !saved) return saved;
    auto committed = CommitRescanChanges(run.seams.git, listed, own);
    if (!committed) return Fail(committed.error());
    // False means there was nothing to stage; the run goes on without the message.
    if (*committed) run.TPrintln("translate.rescan.committed");
    return {};
  }
  if (*choice == "pause") {
    // Taken before the pause, because the reload replaces the whole configuration and the user may
    // have emptied the id in the file.
    const std::string earlier_project_id = config.project_id;
    // Saved before waiting, so that the user sees the added paths in the file and the reload does
    // not lose them.
    if (auto saved = PersistRescanSourcePaths(run, config, added); !saved) return saved;
    run.TPrintln("translate.rescan.paused_help");
    run.out().flush();
    if (auto waited = run.prompts.wait_for_enter(); !waited) return waited;
    if (auto reloaded = ReloadConfigAfterRescanPause(config, earlier_project_id); !reloaded) {
      return reloaded;
    }
    // Asked only after the wait, since the user may have committed or reverted some of the paths.
    // Those are then no longer excluded from the git check.
    auto still = StillDirtyRescanPaths(run.seams.git, listed, own);
    if (!still) return Fail(still.error());
    options.rescan_dirty_exclusions = AppendUniqueSorted(options.rescan_dirty_exclusions, *still);
    return {};
  }
  if (*choice == "abort") {
    // The configuration in memory is dropped with the run; the file stays as it was.
    if (auto discarded = DiscardRescanChanges(run.seams.git, changed, untracked); !discarded) {
      run.Println(i18n::TWithData("translate.rescan.error.discard_failed",
                                  {{"Error", discarded.error().Text()}}));
    }
    return Fail(UserCancelledError("translate.rescan.aborted"));
  }
  // "continue", and Esc: the listed paths stay as they are and the git check ignores them.
  if (auto saved = PersistRescanSourcePaths(run, config, added); !saved) return saved;
  options.rescan_dirty_exclusions = AppendUniqueSorted(options.rescan_dirty_exclusions, listed);
  return {};
}

// The returned words are compared literally in HandleRescanChanges, so the two must change
// together. Esc gives an empty string, which matches none of them and falls through to the
// "continue" case.
clierror::Result<std::string> PromptRescanCommit(const RunContext& run) {
  run.out().flush();
  auto answer = run.prompts.single_select(
      {{ChoiceLabel("translate.rescan.commit_prompt.option_1"), "commit"},
       {ChoiceLabel("translate.rescan.commit_prompt.option_2"), "pause"},
       {ChoiceLabel("translate.rescan.commit_prompt.option_3"), "continue"},
       {ChoiceLabel("translate.rescan.commit_prompt.option_4"), "abort"}},
      {i18n::T("translate.rescan.commit_prompt.title")});
  if (!answer) return Fail(answer.error());
  if (answer->interrupted) return Fail(RescanInterrupted());
  if (answer->cancelled) return std::string();
  return answer->value;
}

clierror::Status PersistRescanSourcePaths(const RunContext& run, const config::Config& config,
                                          size_t added) {
  // Without added paths the file is not rewritten at all.
  if (added == 0) return {};
  if (auto saved = config::SaveConfigToPath(config, std::string(kConfigFileName)); !saved) {
    return Fail(
        clierror::Prefix(i18n::T("translate.rescan.error.config_save_failed"), saved.error()));
  }
  run.Println(
      i18n::TWithData("translate.rescan.source_paths_updated", {{"Count", std::to_string(added)}}));
  return {};
}

// Returns false, without a commit, when no path is left to stage.
clierror::Result<bool> CommitRescanChanges(const git::Runner& git,
                                           const std::vector<std::string>& paths,
                                           const RescanOwnPaths& own) {
  // The path itself is not needed: a working directory that cannot be read ends the commit here,
  // before anything is staged.
  if (auto cwd = WorkingDirectory(); !cwd) return Fail(cwd.error());
  // The configuration and the lockfile join the commit where git would take them: an ignored
  // lockfile would make `git add` fail, and a missing one has nothing to give.
  auto own_files = git::StageablePaths(git, {own.config, own.lockfile});
  if (!own_files) {
    return Fail(
        clierror::Prefix(i18n::T("translate.rescan.error.stage_failed"), own_files.error()));
  }
  std::vector<std::string> staged;
  for (const std::string& path : paths) {
    // The configuration is left out here and comes back through own_files only if git would take
    // it, so an ignored one does not make the add fail.
    if (path != own.config) staged.push_back(path);
  }
  staged = AppendUniqueSorted(staged, *own_files);
  if (staged.empty()) return false;
  if (auto added = git::AddPaths(git, staged); !added) {
    return Fail(clierror::Prefix(i18n::T("translate.rescan.error.stage_failed"), added.error()));
  }
  // Nothing undoes the add when the commit fails, so the paths stay staged.
  if (auto committed = git::Commit(git, i18n::T("translate.rescan.commit_message")); !committed) {
    return Fail(clierror::Prefix(i18n::T("translate.rescan.error.commit_failed_staged"),
                                 committed.error()));
  }
  return true;
}

// Tracked files go back to their committed state first. If that fails, the untracked files are not
// removed.
clierror::Status DiscardRescanChanges(const git::Runner& git,
                                      const std::vector<std::string>& changed,
                                      const std::vector<std::string>& untracked) {
  if (auto restored = git::CheckoutHead(git, changed); !restored) return restored;
  return git::Clean(git, untracked);
}

// The configuration is assigned only after a successful load, so on an error the caller's copy is
// unchanged.
clierror::Status ReloadConfigAfterRescanPause(config::Config& config,
                                              const std::string& earlier_project_id) {
  auto reloaded = config::LoadConfigFromPath(std::string(kConfigFileName));
  if (!reloaded) {
    return Fail(clierror::Prefix(i18n::T("translate.error.config_load_failed"), reloaded.error()));
  }
  // An id of nothing but spaces counts as empty. The earlier id is then put back in memory only,
  // not in the file.
  if (platform::TrimSpace(reloaded->project_id).empty() &&
      !platform::TrimSpace(earlier_project_id).empty()) {
    reloaded->project_id = earlier_project_id;
  }
  config = std::move(*reloaded);
  // The user may have listed a language twice meanwhile; each one is still sent once.
  DeduplicateTargetLanguages(config);
  return {};
}

// Returns the listed paths that are still dirty, not all dirty ones. A file the user changed
// during the pause that was not listed is therefore still seen by the git check.
clierror::Result<std::vector<std::string>> StillDirtyRescanPaths(
    const git::Runner& git, const std::vector<std::string>& listed, const RescanOwnPaths& own) {
  if (listed.empty()) return std::vector<std::string>{};
  // A listed configuration file (the rescan added source paths to it) is a path like the
  // others: still dirty, it stays excluded.
  std::vector<std::string> excluded;
  for (const std::string& name : own.exclusions) {
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) excluded.push_back(name);
  }
  auto changes = git::CategorizedChanges(git, excluded);
  if (!changes) return Fail(GitCheckFailed(changes.error()));
  std::vector<std::string> dirty = changes->tracked;
  dirty.insert(dirty.end(), changes->untracked.begin(), changes->untracked.end());
  std::vector<std::string> kept;
  for (const std::string& path : listed) {
    // Status may name a new folder as a whole and not the files in it, so equality alone would
    // miss a listed file inside such a folder.
    if (std::any_of(dirty.begin(), dirty.end(),
                    [&](const std::string& d) { return DirtyPathCoversTouchedPath(d, path); })) {
      kept.push_back(path);
    }
  }
  return AppendUniqueSorted({}, kept);
}

// The test works one way: a dirty folder covers the files below it, but a dirty file does not
// cover its folder.
bool DirtyPathCoversTouchedPath(std::string_view dirty, std::string_view touched) {
  std::string dirty_slashed(dirty);
  std::replace(dirty_slashed.begin(), dirty_slashed.end(), '\\', '/');
  // Read from the uncleaned path, because cleaning may drop the trailing slash that marks a
  // folder.
  const bool names_folder = dirty_slashed.ends_with("/");
  const std::string d = CleanSlashPath(dirty);
  const std::string t = CleanSlashPath(touched);
  if (d == t) return true;
  // "po/" covers "po/de.po", while "po" without the slash covers only itself. The "/" added to the
  // prefix keeps "po/" from covering "po-old/de.po".
  return names_folder && t.starts_with(d + "/");
}

}  // namespace velkorin::commands
