// The rescan offer of an interactive `translate` run on a clean tree: a Phoenix project's gettext
// files are regenerated first, then the framework's detector is asked for source files the
// configuration does not list yet, and every file the rescan changed is shown so the user can
// commit it, pause to handle it by hand, go on with it uncommitted, or abort and discard it.
//
// git names paths from the repository's top folder while the configuration and the lockfile lie
// in the working directory, which may be a subfolder: every path below is a status path (from
// the top), the run's own files included, and every git call passes them as exact top-level
// pathspecs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "commands/translate/options.h"
#include "config/config.h"
#include "git/git.h"

namespace velkorin::commands {

/// The run's own files as git's status names them (prefixed with the working directory's
/// path below the repository's top folder).
struct RescanOwnPaths {
  std::string config;    ///< the configuration file
  std::string lockfile;  ///< the lockfile
  /// The configuration, the lockfile and the lockfile's name followed by "~": never counted
  /// as changes of the rescan.
  std::vector<std::string> exclusions;
};

/// The rescan offer (no offer, and no output, under --yes, --force, --dry-run or --json, off
/// an interactive terminal, outside git or on a tree with changes). May add source paths to
/// `config` (saved), replace it with the file's content after a pause, and add the paths the
/// user left uncommitted to the options' rescan_dirty_exclusions. Abort ends the run with the
/// cancellation error after discarding the rescan's changes; Ctrl+C at any of its questions
/// ends it with the cancellation error at once (nothing saved, nothing discarded).
clierror::Status MaybePromptRescan(const RunContext& run, config::Config& config,
                                   TranslateOptions& options);

/// Asks whether to rescan: true for "Yes, rescan"; false for "No, skip", Esc or closed input;
/// the cancellation error for Ctrl+C.
clierror::Result<bool> PromptRescan(const RunContext& run);

/// Offers the new source paths of the project in the working directory and adds the chosen
/// ones to `config` in memory (after the existing ones, sorted). Returns how many it added.
clierror::Result<size_t> MaybeAddNewSourcePaths(const RunContext& run, config::Config& config);

/// The canonical form of every source-language path the detector of `framework` suggests for
/// `root` that `configured` does not list yet (compared in canonical form), sorted and
/// distinct. Nothing for a framework without a detector or a project it does not recognise.
std::vector<std::string> FindNewSourcePaths(const std::string& root, std::string_view framework,
                                            std::string_view source_language,
                                            const std::vector<std::string>& configured);

/// A copy of `base` (its repeats kept) followed by the items of `extra` that are neither in
/// `base` nor repeated, sorted.
std::vector<std::string> AppendUniqueSorted(const std::vector<std::string>& base,
                                            const std::vector<std::string>& extra);

/// Shows the rescan's changes and carries out the user's choice (see MaybePromptRescan).
/// `changed` and `untracked` are status paths; `touched` the own files the rescan edited.
clierror::Status HandleRescanChanges(const RunContext& run, config::Config& config, size_t added,
                                     const std::vector<std::string>& changed,
                                     const std::vector<std::string>& untracked,
                                     TranslateOptions& options,
                                     const std::vector<std::string>& touched,
                                     const RescanOwnPaths& own);

/// Asks how to handle the changes: "commit", "pause", "continue" or "abort"; empty for Esc;
/// the cancellation error for Ctrl+C.
clierror::Result<std::string> PromptRescanCommit(const RunContext& run);

/// Saves `config` to ".velkorin.yml" and says how many paths were added; nothing when
/// `added` is 0.
clierror::Status PersistRescanSourcePaths(const RunContext& run, const config::Config& config,
                                          size_t added);

/// Stages `paths` and the configuration and lockfile where they exist and git may take them
/// (tracked, or not ignored), then commits the index with the rescan's message. False when
/// there was nothing git could stage (no commit is made). git runs through `git`.
clierror::Result<bool> CommitRescanChanges(const git::Runner& git,
                                           const std::vector<std::string>& paths,
                                           const RescanOwnPaths& own);

/// Puts the `changed` paths back as HEAD has them, then deletes the `untracked` ones; the
/// first failure is returned as it is.
clierror::Status DiscardRescanChanges(const git::Runner& git,
                                      const std::vector<std::string>& changed,
                                      const std::vector<std::string>& untracked);

/// Replaces `config` with the content of ".velkorin.yml", keeping `earlier_project_id` when
/// the file's own id is blank; target languages are deduplicated again.
clierror::Status ReloadConfigAfterRescanPause(config::Config& config,
                                              const std::string& earlier_project_id);

/// The paths of `listed` that a change still covers (as git's status tells), sorted and
/// distinct.
clierror::Result<std::vector<std::string>> StillDirtyRescanPaths(
    const git::Runner& git, const std::vector<std::string>& listed, const RescanOwnPaths& own);

/// Whether the changed path `dirty` covers `touched`: the same path, or `dirty` names a folder
/// (it ends with "/") that holds `touched`. Backslashes count as "/".
bool DirtyPathCoversTouchedPath(std::string_view dirty, std::string_view touched);

}  // namespace velkorin::commands
