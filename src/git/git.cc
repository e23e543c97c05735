/*
 * Runs git as a child process and turns its NUL-separated output into status entries, counts and
 * path lists. The queries about changes share ParseStatusEntries, which runs one status, parses it
 * and drops leftover temporary files; each query then applies its own rule for the excluded paths.
 * Functions that hand paths to git prefix them with an exact, top-level pathspec, so paths taken
 * from the status work from any subdirectory.
 */
#include "git/git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "fileutil/fileutil.h"
#include "platform/context.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace velkorin::git {

using clierror::Fail;

namespace {

// Pathspec settings of the user's environment would turn the exact paths below into patterns
// (or, for the literal one, make git read the ":(top,literal)" prefix as part of the name).
const std::vector<platform::EnvChange>& ExactPathEnvironment() {
  // With GIT_ICASE_PATHSPECS kept, for example, a path would also match names that differ from it
  // only in letter case.
  static const std::vector<platform::EnvChange> changes{
      {"GIT_LITERAL_PATHSPECS", std::nullopt},
      {"GIT_GLOB_PATHSPECS", std::nullopt},
      {"GIT_NOGLOB_PATHSPECS", std::nullopt},
      {"GIT_ICASE_PATHSPECS", std::nullopt},
  };
  return changes;
}

platform::Command GitCommand(const std::vector<std::string>& args,
                             platform::Command::Output output) {
  platform::Command cmd;
  cmd.program = "git";
  cmd.args = args;
  cmd.env = ExactPathEnvironment();
  cmd.output = output;
  return cmd;
}

clierror::Status DefaultRun(const std::vector<std::string>& args) {
  // Both streams are captured together because git does not explain every failure on standard
  // error: "nothing to commit" comes on standard output.
  platform::RunResult r = platform::Run(platform::Context::Background(),
                                        GitCommand(args, platform::Command::Output::kCombined));
  if (r.status) return {};
  std::string_view out = platform::TrimSpace(r.output);
  // With nothing printed, the run's error goes out as it is, without a dangling line break.
  if (out.empty()) return r.status;
  const clierror::Error& cause = r.status.error();
  // The original error travels along as the cause, so a caller can still find the child's exit
  // detail behind the longer text.
  return Fail(clierror::WithDetail(cause.Text() + "\n" + std::string(out), nullptr, cause));
}

clierror::Result<std::string> DefaultOutput(const std::vector<std::string>& args) {
  // Standard error is kept apart so that a warning from git cannot end up among the records that
  // the callers parse.
  platform::RunResult r = platform::Run(platform::Context::Background(),
                                        GitCommand(args, platform::Command::Output::kSeparate));
  if (!r.status) return Fail(r.status.error());
  return std::move(r.output);
}

using PathSet = std::unordered_set<std::string_view>;

// The set holds views into the strings of `paths`, so the vector must stay alive and unchanged for
// as long as the set is used.
PathSet MakePathSet(const std::vector<std::string>& paths) {
  return PathSet(paths.begin(), paths.end());
}

// Status paths are relative to the top level and exact; git reads them so from any folder
// of the repository, without wildcards.
std::vector<std::string> TopLevelPathspecs(const std::vector<std::string>& paths) {
  std::vector<std::string> specs;
  specs.reserve(paths.size());
  // "[ab].txt" becomes ":(top,literal)[ab].txt", which cannot match "a.txt". A name that begins
  // with "-" no longer looks like an option either.
  for (const std::string& p : paths) specs.push_back(":(top,literal)" + p);
  return specs;
}

void Count(const StatusEntry& e, ChangesSummary& s) {
  if (e.IsUntracked()) {
    ++s.untracked;
    return;
  }
  // "MM" raises both counters, "M " only the first and " D" only the second, so the sum can exceed
  // the number of paths.
  if (e.x != ' ' && e.x != '?') ++s.staged;
  if (e.y != ' ') ++s.unstaged;
}

}  // namespace

Runner DefaultRunner() { return Runner{DefaultRun, DefaultOutput}; }

ChangesSummary Summarize(const std::vector<StatusEntry>& entries) {
  ChangesSummary s;
  for (const StatusEntry& e : entries) Count(e, s);
  return s;
}

bool IsRepository() {
  // Given a null buffer, getcwd allocates one itself, which is why free releases it. When the
  // current folder cannot be determined, the answer is simply false.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return false;
  std::string dir = cwd.get();
  for (;;) {
    struct stat st;
    // lstat does not follow links, so a folder, a file or even a dangling link named ".git"
    // counts. The root is handled apart to avoid "//.git".
    if (::lstat((dir == "/" ? "/.git" : dir + "/.git").c_str(), &st) == 0) return true;
    std::string parent = fileutil::RawDir(dir);
    if (parent == dir) return false;  // the root
    dir = std::move(parent);
  }
}

std::vector<StatusEntry> ParseStatusOutput(std::string_view out) {
  std::vector<StatusEntry> entries;
  size_t pos = 0;
  // Hands out the text up to the next NUL and moves pos behind it, so successive calls consume the
  // output field by field.
  auto next_field = [&]() -> std::string_view {
    size_t end = out.find('\0', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view field = out.substr(pos, end - pos);
    pos = end + 1;
    return field;
  };
  while (pos < out.size()) {
    std::string_view field = next_field();
    // Two state letters and a blank precede the path, so a usable record has at least four
    // characters.
    if (field.size() < 4) continue;
    // " M a -> b" gives x ' ', y 'M' and the path "a -> b": with -z, names arrive unquoted and an
    // arrow is part of the name.
    StatusEntry e{field[0], field[1], std::string(field.substr(3))};
    // A rename or copy names the new path first, then the original in a field of its own.
    if (e.x == 'R' || e.x == 'C' || e.y == 'R' || e.y == 'C') (void)next_field();
    entries.push_back(std::move(e));
  }
  return entries;
}

clierror::Result<std::vector<StatusEntry>> ParseStatusEntries(const Runner& git) {
  // -uall lists the files inside an untracked folder instead of the folder alone, which the
  // comparison with excluded paths needs. -z turns off the quoting of unusual names.
  auto out = git.output({"status", "--porcelain", "-uall", "-z"});
  if (!out) return Fail(out.error());
  std::vector<StatusEntry> entries = ParseStatusOutput(*out);
  // A temporary file that a killed write of this program left is nobody's change; the next
  // write into its folder removes it.
  std::erase_if(entries, [](const StatusEntry& e) {
    // Only untracked entries are dropped, so a tracked file with such a name still shows its
    // changes.
    return e.IsUntracked() && fileutil::IsTempFileName(e.path);
  });
  return entries;
}

clierror::Result<bool> HasUncommittedChangesExcludingUntracked(
    const Runner& git, const std::vector<std::string>& excluded) {
  auto entries = ParseStatusEntries(git);
  if (!entries) return Fail(entries.error());
  PathSet skip = MakePathSet(excluded);
  for (const StatusEntry& e : *entries) {
    if (!e.IsUntracked() || !skip.contains(e.path)) return true;
  }
  return false;
}

clierror::Result<bool> HasUncommittedChangesExcluding(const Runner& git,
                                                      const std::vector<std::string>& excluded) {
  auto entries = ParseStatusEntries(git);
  if (!entries) return Fail(entries.error());
  PathSet skip = MakePathSet(excluded);
  for (const StatusEntry& e : *entries) {
    if (!skip.contains(e.path)) return true;
  }
  return false;
}

clierror::Result<ChangesSummary> GetUncommittedChangesSummaryExcludingUntracked(
    const Runner& git, const std::vector<std::string>& excluded) {
  auto entries = ParseStatusEntries(git);
  if (!entries) return Fail(entries.error());
  PathSet skip = MakePathSet(excluded);
  ChangesSummary s;
  for (const StatusEntry& e : *entries) {
    if (e.IsUntracked() && skip.contains(e.path)) continue;
    Count(e, s);
  }
  return s;
}

clierror::Result<ChangesSummary> GetUncommittedChangesSummaryExcluding(
    const Runner& git, const std::vector<std::string>& excluded) {
  auto entries = ParseStatusEntries(git);
  if (!entries) return Fail(entries.error());
  PathSet skip = MakePathSet(excluded);
  ChangesSummary s;
  for (const StatusEntry& e : *entries) {
    if (!skip.contains(e.path)) Count(e, s);
  }
  return s;
}

clierror::Result<CategorizedPaths> CategorizedChanges(const Runner& git,
                                                      const std::vector<std::string>& excluded) {
  auto entries = ParseStatusEntries(git);
  if (!entries) return Fail(entries.error());
  PathSet skip = MakePathSet(excluded);
  CategorizedPaths out;
  // The entries belong to this call, so their paths can be moved out; the set refers to
  // `excluded`, which stays untouched.
  for (StatusEntry& e : *entries) {
    if (skip.contains(e.path)) continue;
    (e.IsUntracked() ? out.untracked : out.tracked).push_back(std::move(e.path));
  }
  return out;
}

// A tracked path whose file was deleted is still listed, because --cached reads the index. A path
// git does not know yields no output and no error.
clierror::Result<std::vector<std::string>> StageablePaths(const Runner& git,
                                                          const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  // Without a pathspec, ls-files would list everything below the current folder, so an empty list
  // must be answered here.
  if (paths.empty()) return found;
  // Ignore rules apply to the untracked files only; --full-name names them from the top.
  std::vector<std::string> args{"ls-files", "-z", "--full-name", "--cached", "--others"};
  args.insert(args.end(), {"--exclude-standard", "--"});
  for (std::string& pathspec : TopLevelPathspecs(paths)) args.push_back(std::move(pathspec));
  auto out = git.output(args);
  if (!out) return Fail(out.error());
  // git lists an unmerged path once for each of its index stages, so repeats are dropped and the
  // first position is kept.
  std::unordered_set<std::string> seen;
  for (std::string_view rest = *out; !rest.empty();) {
    size_t end = rest.find('\0');
    std::string path(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!path.empty() && seen.insert(path).second) found.push_back(std::move(path));
  }
  return found;
}

clierror::Status AddPaths(const Runner& git, const std::vector<std::string>& paths) {
  // Unlike CheckoutHead and Clean, an empty list still starts git here, which then adds nothing.
  std::vector<std::string> args{"add", "--"};
  for (std::string& pathspec : TopLevelPathspecs(paths)) args.push_back(std::move(pathspec));
  return git.run(args);
}

clierror::Status Commit(const Runner& git, std::string_view message) {
  return git.run({"commit", "-m", std::string(message)});
}

clierror::Status CheckoutHead(const Runner& git, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  // Naming HEAD resets the index along with the working tree. Without it git would restore from
  // the index and keep staged edits.
  std::vector<std::string> args{"checkout", "HEAD", "--"};
  for (std::string& pathspec : TopLevelPathspecs(paths)) args.push_back(std::move(pathspec));
  return git.run(args);
}

clierror::Status Clean(const Runner& git, const std::vector<std::string>& paths) {
  // Without a path, git clean would delete untracked files throughout the current folder, so an
  // empty list must not reach it.
  if (paths.empty()) return {};
  // By default git refuses to delete anything unless -f is given.
  std::vector<std::string> args{"clean", "-fd", "--"};
  for (std::string& pathspec : TopLevelPathspecs(paths)) args.push_back(std::move(pathspec));
  return git.run(args);
}

}  // namespace velkorin::git
