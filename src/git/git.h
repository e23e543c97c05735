// What git says about the working tree (uncommitted, staged, unstaged and untracked paths), and
// the staging, commit and discarding of paths. Every call starts git afresh through the runner
// it is given; nothing is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::git {

/// How git is started: every invocation runs through one, in the current working directory.
/// A run holds the one its calls use (tests hand in fakes).
struct Runner {
  /// Runs git with `args` for an action. A failure is the run's error, followed by a line
  /// break and git's trimmed output when it printed anything ("exit status 1\n...").
  std::function<clierror::Status(const std::vector<std::string>& args)> run;
  /// Runs git with `args` for a query and gives its standard output; a failure is the run's
  /// own error ("exit status 128"), without git's message.
  std::function<clierror::Result<std::string>(const std::vector<std::string>& args)> output;
};

/// The production runner: the program "git" found on PATH, with the user's pathspec settings
/// removed from its environment so that paths are taken exactly.
Runner DefaultRunner();

/// One entry of the status: `x` the state in the index, `y` in the working tree, `path` the
/// path relative to the repository's top level ("/"-separated; for a rename, the new path).
struct StatusEntry {
  char x = ' ';
  char y = ' ';
  std::string path;
  /// Both columns are "?".
  bool IsUntracked() const { return x == '?' && y == '?'; }
  bool operator==(const StatusEntry&) const = default;
};

/// Numbers of changed paths: staged, unstaged and untracked (a path may count twice).
struct ChangesSummary {
  int64_t staged = 0;
  int64_t unstaged = 0;
  int64_t untracked = 0;
  bool operator==(const ChangesSummary&) const = default;
};

/// Changed paths in status order: tracked ones (staged or not) and untracked ones.
struct CategorizedPaths {
  std::vector<std::string> tracked;
  std::vector<std::string> untracked;
  bool operator==(const CategorizedPaths&) const = default;
};

/// The staged, unstaged and untracked counts of `entries`: an untracked entry counts as
/// untracked only; any other counts as staged when its index letter is neither "?" nor a blank,
/// and as unstaged when its working-tree letter is not a blank.
ChangesSummary Summarize(const std::vector<StatusEntry>& entries);

/// Whether the working directory or one of its parents holds an entry named ".git".
bool IsRepository();

/// Whether there is a tracked change (whatever `excluded` says) or an untracked path that is
/// not in `excluded` (compared exactly with the status path).
clierror::Result<bool> HasUncommittedChangesExcludingUntracked(
    const Runner& git, const std::vector<std::string>& excluded);
/// Whether any changed path, tracked or untracked, is not in `excluded`.
clierror::Result<bool> HasUncommittedChangesExcluding(const Runner& git,
                                                      const std::vector<std::string>& excluded);
/// Staged and unstaged counts of every tracked change; untracked paths not in `excluded`.
clierror::Result<ChangesSummary> GetUncommittedChangesSummaryExcludingUntracked(
    const Runner& git, const std::vector<std::string>& excluded);
/// The same counts over the changed paths that are not in `excluded`.
clierror::Result<ChangesSummary> GetUncommittedChangesSummaryExcluding(
    const Runner& git, const std::vector<std::string>& excluded);
/// The changed paths that are not in `excluded`, tracked and untracked apart.
clierror::Result<CategorizedPaths> CategorizedChanges(const Runner& git,
                                                      const std::vector<std::string>& excluded);

/// The `paths` (status paths) that git would stage: tracked ones, and untracked ones that no
/// ignore rule covers; missing ones are left out. In git's order, as status paths.
clierror::Result<std::vector<std::string>> StageablePaths(const Runner& git,
                                                          const std::vector<std::string>& paths);
/// Stages `paths` (status paths, taken exactly and from the repository's top level).
clierror::Status AddPaths(const Runner& git, const std::vector<std::string>& paths);
/// Commits whatever the index holds with `message`.
clierror::Status Commit(const Runner& git, std::string_view message);
/// Puts `paths` back as HEAD has them; an empty list runs nothing.
clierror::Status CheckoutHead(const Runner& git, const std::vector<std::string>& paths);
/// Deletes the untracked `paths`; an empty list runs nothing.
clierror::Status Clean(const Runner& git, const std::vector<std::string>& paths);

/// The status of the working tree, from a fresh run of "git status --porcelain -uall -z".
clierror::Result<std::vector<StatusEntry>> ParseStatusEntries(const Runner& git);
/// The entries of the NUL-separated porcelain output `out`; records too short to hold a
/// path are skipped, and the original path that follows a rename or copy is dropped.
std::vector<StatusEntry> ParseStatusOutput(std::string_view out);

}  // namespace velkorin::git
