/*
 * Tests the git functions against real repositories in temporary folders and, where only parsing
 * or arguments matter, against fixed strings and scripted runners. A global environment first
 * moves HOME to an empty folder; GitRepoTest then creates a repository for each test and enters
 * it, because the default runner starts git in the current directory. The current directory and
 * the environment variables belong to the whole process, so these tests cannot run side by side in
 * one process.
 */
#include "git/git.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/process.h"

namespace velkorin::git {

// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of ChangesSummary, outside the unnamed one below.
void PrintTo(const ChangesSummary& s, std::ostream* os) {
  *os << "{staged " << s.staged << ", unstaged " << s.unstaged << ", untracked " << s.untracked
      << "}";
}

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using namespace std::string_view_literals;

// Git in these tests reads no configuration of the machine or the user, only the test's own.
class GitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "git-test-home-XXXXXX").string();
    // mkdtemp replaces the X letters in place, so tmpl holds the real folder name only after this
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    setenv("HOME", home_.c_str(), 1);
    // git also looks for user settings below XDG_CONFIG_HOME, so moving HOME alone would not be
    // enough when that variable is set.
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // Values inherited from the caller, for instance when a git hook starts the tests, would point
    // git at another repository than the one in the current folder.
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG_GLOBAL",
                          "GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS"}) {
      unsetenv(v);
    }
  }
  void TearDown() override { fs::remove_all(home_); }

 private:
  std::string home_;
};
// Registration happens while the program's globals are initialised, before any test runs.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kGitEnvironment = ::testing::AddGlobalTestEnvironment(new GitEnvironment);

class GitRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "git-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // The temporary folder may be reached through a symbolic link; root_ keeps the resolved path.
    root_ = fs::canonical(tmpl).string();
    Git({"init", "-q"});
    // HOME holds no configuration, so the repository carries its own author, which the commits
    // need.
    Git({"config", "user.name", "Velkorin Test"});
    Git({"config", "user.email", "test@example.com"});
    Git({"config", "commit.gpgsign", "false"});
    // Git() names its folder itself, but git_ relies on the current one, so the test has to stand
    // inside the repository.
    fs::current_path(root_);
  }
  void TearDown() override {
    // The folder is left before it is deleted; otherwise the next SetUp would ask for a current
    // path that no longer exists.
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

  // Runs git in the repository's top folder and gives its standard output.
  std::string Git(std::vector<std::string> args) {
    platform::Command cmd;
    cmd.program = "git";
    cmd.args = std::move(args);
    cmd.dir = root_;
    cmd.output = platform::Command::Output::kSeparate;
    platform::RunResult r = platform::Run(platform::Context::Background(), cmd);
    // ASSERT_ macros cannot be used in a function that returns a value, so a failing git command
    // is recorded here and the test goes on.
    EXPECT_TRUE(r.status) << cmd.args[0] << ": " << r.error_output;
    return r.output;
  }
  void Write(const std::string& rel, std::string_view content) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  bool Exists(const std::string& rel) { return fs::exists(fs::path(root_) / rel); }
  std::string Read(const std::string& rel) {
    std::ifstream in(fs::path(root_) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An empty `rel` leads to the repository's top folder.
  void Enter(const std::string& rel) { fs::current_path(fs::path(root_) / rel); }

  // A repository with every kind of change, in names git would otherwise quote or split.
  void MakeMixedChanges() {
    // "[ab].txt" read as a pattern would match "a.txt", and "a -> b.txt" looks like the arrow of a
    // rename in git's line-based output. The names with quotes, blanks or non-ASCII letters show
    // whether paths arrive unquoted.
    for (const char* f : {"plain.txt", "with space.txt", "ünïcödé.txt", "quote\"and\\slash.txt",
                          "old name.txt", "staged.txt", "both.txt", "gone.txt", "a -> b.txt",
                          "sub/dir/nested.txt", "[ab].txt", "a.txt", ".velkorin.yml"}) {
      Write(f, std::string("v1 of ") + f + "\n");
    }
    Git({"add", "-A"});
    Git({"commit", "-q", "-m", "initial"});
    Write("with space.txt", "changed\n");
    Write("ünïcödé.txt", "changed\n");
    Write("quote\"and\\slash.txt", "changed\n");
    Write("a -> b.txt", "changed\n");
    Write("sub/dir/nested.txt", "changed\n");
    Write("[ab].txt", "changed\n");
    Write("staged.txt", "staged\n");
    Write("both.txt", "staged\n");
    Git({"add", "staged.txt", "both.txt"});
    // Writing again after the add leaves both.txt with a staged and an unstaged change, so it is
    // counted twice.
    Write("both.txt", "staged, then changed again\n");
    // git mv updates the index at once and the content is unchanged, so the status shows one
    // rename entry under the new name.
    Git({"mv", "old name.txt", "new name.txt"});
    // The file goes from the working tree only, which makes it an unstaged deletion.
    fs::remove(fs::path(root_) / "gone.txt");
    Write("untracked dir/new file.txt", "new\n");
    Write("sub/ü.txt", "new\n");
    Write("*.log", "new\n");
    Write(".velkorin.lock", "new\n");
  }

  fs::path old_cwd_;
  std::string root_;
  const Runner git_ = DefaultRunner();
};

TEST(ParseStatusOutputTest, Records) {
  std::string_view out =
      "R  new\0old\0 M a -> b\0?? \"q\"\0C  copy\0orig\0MM x\0?? \0 D gone\0 R wt new\0wt old\0"sv;
  std::vector<StatusEntry> want{{'R', ' ', "new"},   {' ', 'M', "a -> b"}, {'?', '?', "\"q\""},
                                {'C', ' ', "copy"},  {'M', 'M', "x"},      {' ', 'D', "gone"},
                                {' ', 'R', "wt new"}};
  EXPECT_EQ(ParseStatusOutput(out), want);
  EXPECT_TRUE(ParseStatusOutput("").empty());
  EXPECT_TRUE(ParseStatusOutput("?? \0"sv).empty());
}

TEST_F(GitRepoTest, IsRepository) {
  Write("a/b/c/file", "x");
  // The ".git" entry is three levels up, so the search has to climb to find it.
  Enter("a/b/c");
  EXPECT_TRUE(IsRepository());
  // A ".git" file, as in a linked worktree, counts as well.
  std::string tmpl = (fs::temp_directory_path() / "git-test-plain-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::create_directories(tmpl + "/deep/er");
  fs::current_path(tmpl + "/deep/er");
  bool plain = IsRepository();
  // Only the presence of the entry counts; its content is not read, so the made-up target does not
  // matter.
  std::ofstream(tmpl + "/.git") << "gitdir: /elsewhere\n";
  bool with_file = IsRepository();
  fs::current_path(old_cwd_);
  fs::remove_all(tmpl);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(with_file);
}

TEST_F(GitRepoTest, QueriesSeeExactlyWhatStatusShows) {
  MakeMixedChanges();
  const Paths tracked{"both.txt",           "new name.txt",   "staged.txt", ".velkorin.yml",
                      "[ab].txt",           "a -> b.txt",     "gone.txt",   "quote\"and\\slash.txt",
                      "sub/dir/nested.txt", "with space.txt", "ünïcödé.txt"};
  // MakeMixedChanges committed this file, so the edit adds an eleventh tracked change, one that
  // `excluded` names.
  Write(".velkorin.yml", "changed\n");
  const Paths untracked{"*.log", ".velkorin.lock", "sub/ü.txt", "untracked dir/new file.txt"};
  const Paths excluded{".velkorin.yml", ".velkorin.lock", ".velkorin.lock~"};

  // Porcelain status paths start at the top level, so the results must be the same from a
  // subdirectory.
  for (const char* where : {"", "sub/dir"}) {
    SCOPED_TRACE(std::string("from '") + where + "'");
    Enter(where);
    auto all = CategorizedChanges(git_, {});
    ASSERT_TRUE(all) << all.error().Text();
    Paths got_tracked = all->tracked, want_tracked = tracked;
    std::sort(got_tracked.begin(), got_tracked.end());
    std::sort(want_tracked.begin(), want_tracked.end());
    EXPECT_EQ(got_tracked, want_tracked);
    EXPECT_EQ(all->untracked, untracked);  // git lists untracked paths sorted

    // both (M M), staged (M), new name (R), and 8 unstaged changes including the deletion.
    EXPECT_EQ(GetUncommittedChangesSummaryExcluding(git_, {}).value(), (ChangesSummary{3, 9, 4}));
    // Leaving out .velkorin.yml lowers the unstaged count from 9 to 8, and .velkorin.lock lowers
    // the untracked count from 4 to 3. The third excluded name does not exist here and changes
    // nothing.
    EXPECT_EQ(GetUncommittedChangesSummaryExcluding(git_, excluded).value(),
              (ChangesSummary{3, 8, 3}));
    // Tracked changes count whatever the list says; only untracked paths are excluded.
    EXPECT_EQ(GetUncommittedChangesSummaryExcludingUntracked(git_, excluded).value(),
              (ChangesSummary{3, 9, 3}));
    auto filtered = CategorizedChanges(git_, excluded).value();
    EXPECT_EQ(filtered.tracked.size(), tracked.size() - 1);
    EXPECT_EQ(filtered.untracked, (Paths{"*.log", "sub/ü.txt", "untracked dir/new file.txt"}));
    EXPECT_TRUE(HasUncommittedChangesExcluding(git_, excluded).value());
    EXPECT_TRUE(HasUncommittedChangesExcludingUntracked(git_, excluded).value());
  }
}

TEST_F(GitRepoTest, ExclusionOfTheProgramsOwnFiles) {
  Write("README", "x\n");
  Git({"add", "README"});
  Git({"commit", "-q", "-m", "initial"});
  const Paths excluded{".velkorin.yml", ".velkorin.lock", ".velkorin.lock~"};
  EXPECT_FALSE(HasUncommittedChangesExcluding(git_, excluded).value());
  EXPECT_EQ(GetUncommittedChangesSummaryExcluding(git_, {}).value(), ChangesSummary{});
  Write(".velkorin.yml", "new\n");
  Write(".velkorin.lock~", "new\n");
  EXPECT_FALSE(HasUncommittedChangesExcludingUntracked(git_, excluded).value());
  EXPECT_FALSE(HasUncommittedChangesExcluding(git_, excluded).value());
  // The same two files count once the list is empty, so the false results above come from the
  // exclusion.
  EXPECT_TRUE(HasUncommittedChangesExcludingUntracked(git_, {}).value());
  Git({"add", ".velkorin.yml"});
  Git({"commit", "-q", "-m", "config"});
  Write(".velkorin.yml", "changed\n");
  // With this untracked file gone, the edit of .velkorin.yml is the only change left.
  fs::remove(fs::path(root_) / ".velkorin.lock~");
  // The file is tracked by now, so this query reports it in spite of the list, while the next one
  // still skips it.
  EXPECT_TRUE(HasUncommittedChangesExcludingUntracked(git_, excluded).value());
  EXPECT_FALSE(HasUncommittedChangesExcluding(git_, excluded).value());
}

TEST_F(GitRepoTest, TemporaryFilesOfAKilledWriteAreNoChange) {
  Write("README", "x\n");
  Git({"add", "README"});
  Git({"commit", "-q", "-m", "initial"});
  Write(".velkorin.lock.velkorin-tmp-4242-0a1b2c3d4e5f", "half\n");
  // The status gives the path with its folders, so the temporary name has to be recognised below
  // res/values-fr as well.
  Write("res/values-fr/.strings.xml.velkorin-tmp-7-00", "<res");
  EXPECT_FALSE(HasUncommittedChangesExcluding(git_, {}).value());
  EXPECT_FALSE(HasUncommittedChangesExcludingUntracked(git_, {}).value());
  EXPECT_EQ(GetUncommittedChangesSummaryExcluding(git_, {}).value(), ChangesSummary{});
  // A file of the user that only resembles the pattern still counts.
  Write("notes.velkorin-tmp-1-a", "mine\n");
  // Both temporary files are still present, so this one extra file is what turns the answer to
  // true.
  EXPECT_TRUE(HasUncommittedChangesExcluding(git_, {}).value());
}

TEST_F(GitRepoTest, DiscardFromASubdirectoryRestoresAndDeletesTheListedPaths) {
  for (const char* f : {"sub/dir/keep.txt", "with space.txt", "ünïcödé.txt",
                        "quote\"and\\slash.txt", "[ab].txt", "a.txt", "both.txt", "gone.txt"}) {
    Write(f, std::string("v1 of ") + f + "\n");
  }
  Git({"add", "-A"});
  Git({"commit", "-q", "-m", "initial"});
  Write("with space.txt", "changed\n");
  Write("ünïcödé.txt", "changed\n");
  Write("quote\"and\\slash.txt", "changed\n");
  Write("[ab].txt", "changed\n");
  // Were "[ab].txt" taken as a pattern, the checkout would restore this file too and lose the
  // edit.
  Write("a.txt", "left alone\n");
  Write("both.txt", "staged\n");
  Git({"add", "both.txt"});
  Write("both.txt", "staged and changed\n");
  fs::remove(fs::path(root_) / "gone.txt");
  Write("*.log", "new\n");
  // This file plays the same part for the deletion: "*.log" as a wildcard would remove it.
  Write("keep.log", "left alone\n");
  Write("sub/ü.txt", "new\n");
  Write("untracked dir/new file.txt", "new\n");

  // From here, a path without the top-level prefix would be looked up below sub/dir and not be
  // found.
  Enter("sub/dir");
  const Paths left_alone{"a.txt", "keep.log"};
  auto changes = CategorizedChanges(git_, left_alone);
  ASSERT_TRUE(changes);
  ASSERT_TRUE(CheckoutHead(git_, changes->tracked)) << "checkout";
  auto cleaned = Clean(git_, changes->untracked);
  ASSERT_TRUE(cleaned) << cleaned.error().Text();

  EXPECT_EQ(Read("with space.txt"), "v1 of with space.txt\n");
  EXPECT_EQ(Read("ünïcödé.txt"), "v1 of ünïcödé.txt\n");
  EXPECT_EQ(Read("quote\"and\\slash.txt"), "v1 of quote\"and\\slash.txt\n");
  EXPECT_EQ(Read("[ab].txt"), "v1 of [ab].txt\n");
  // The index held "staged\n", so this text can only have come from HEAD.
  EXPECT_EQ(Read("both.txt"), "v1 of both.txt\n");
  EXPECT_EQ(Read("gone.txt"), "v1 of gone.txt\n");
  EXPECT_FALSE(Exists("*.log"));
  EXPECT_FALSE(Exists("sub/ü.txt"));
  EXPECT_FALSE(Exists("untracked dir/new file.txt"));
  // Names that are patterns to git matched only themselves.
  EXPECT_EQ(Read("a.txt"), "left alone\n");
  EXPECT_EQ(Read("keep.log"), "left alone\n");
  // What remains is exactly the two paths that were withheld from both calls.
  EXPECT_EQ(CategorizedChanges(git_, {}).value(), (CategorizedPaths{{"a.txt"}, {"keep.log"}}));
}

TEST_F(GitRepoTest, CommitFromASubdirectory) {
  MakeMixedChanges();
  Enter("sub/dir");
  // The rename appears under its new name only; the removal of the old name is already in the
  // index, put there by git mv.
  auto changes = CategorizedChanges(git_, {".velkorin.lock"});
  ASSERT_TRUE(changes);
  Paths all = changes->tracked;
  all.insert(all.end(), changes->untracked.begin(), changes->untracked.end());
  // The list includes gone.txt, which no longer exists on disk. For a tracked path, git add then
  // stages the deletion.
  auto added = AddPaths(git_, all);
  ASSERT_TRUE(added) << added.error().Text();
  ASSERT_TRUE(Commit(git_, "Update source strings"));
  // Only the withheld lock file is left, so the deletion and the rename went into the commit as
  // well.
  EXPECT_EQ(CategorizedChanges(git_, {}).value(), (CategorizedPaths{{}, {".velkorin.lock"}}));
  EXPECT_EQ(Git({"log", "-1", "--format=%s"}), "Update source strings\n");
  std::string files = Git({"show", "--name-only", "-z", "--format=", "HEAD"});
  // The closing NUL is part of the search, so a longer name that merely begins this way would not
  // pass.
  EXPECT_NE(files.find("quote\"and\\slash.txt\0"sv), std::string::npos);
  EXPECT_NE(files.find("untracked dir/new file.txt\0"sv), std::string::npos);
}

TEST_F(GitRepoTest, StageablePathsAreTrackedOrNotIgnored) {
  Write(".gitignore", "*.lock\n");
  Write("app/old.lock", "tracked although ignored\n");
  Write("app/[ab].yml", "tracked\n");
  // This helper passes plain pathspecs, so the bracket is written as "[[]", a set holding only
  // "[", to name the file "[ab].yml".
  Git({"add", ".gitignore", "app/[[]ab].yml"});
  // The ignore rule covers this name, so git adds it only with -f.
  Git({"add", "-f", "app/old.lock"});
  Git({"commit", "-q", "-m", "initial"});
  Write("app/new.lock", "untracked and ignored\n");
  Write("app/a.yml", "untracked\n");
  Enter("app");
  auto found = StageablePaths(
      git_, {"app/old.lock", "app/new.lock", "app/a.yml", "app/[ab].yml", "app/missing.yml"});
  ASSERT_TRUE(found) << found.error().Text();
  std::set<std::string> got(found->begin(), found->end());
  // new.lock falls to the ignore rule and missing.yml is unknown to git, while old.lock stays
  // because the index already holds it.
  EXPECT_EQ(got, (std::set<std::string>{"app/old.lock", "app/a.yml", "app/[ab].yml"}));
  EXPECT_TRUE(StageablePaths(git_, {}).value().empty());
}

TEST_F(GitRepoTest, Failures) {
  std::string tmpl = (fs::temp_directory_path() / "git-test-none-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::current_path(tmpl);
  auto outside = GetUncommittedChangesSummaryExcluding(git_, {});
  fs::current_path(old_cwd_);
  fs::remove_all(tmpl);
  // ASSERT_ leaves the test at once, so the check waits until the folder has been left and
  // removed.
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Text(), "exit status 128");

  // The lines above went back to the starting folder, which is not the repository, so the test has
  // to enter it again.
  Enter("");
  Write("README", "x\n");
  Git({"add", "README"});
  Git({"commit", "-q", "-m", "initial"});
  // Nothing is staged, so git commit exits with 1 and prints its reason, which DefaultRun appends
  // to the error.
  auto nothing = Commit(git_, "empty");
  ASSERT_FALSE(nothing);
  const std::string& text = nothing.error().Text();
  EXPECT_TRUE(text.starts_with("exit status 1\n")) << text;
  EXPECT_NE(text.find("nothing to commit"), std::string::npos) << text;
  // git ends its message with a line break, which DefaultRun trims.
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(nothing.error().As<clierror::ChildExitDetail>(), nullptr);
}

TEST(GitRunnerTest, ActionArgumentsAndEmptyLists) {
  std::vector<std::vector<std::string>> calls;
  Runner recording = DefaultRunner();
  // The functions called below use only `run`, so replacing it is enough to keep the real git from
  // starting.
  recording.run = [&](const std::vector<std::string>& args) -> clierror::Status {
    calls.push_back(args);
    return {};
  };
  EXPECT_TRUE(CheckoutHead(recording, {}));
  EXPECT_TRUE(Clean(recording, {}));
  EXPECT_TRUE(calls.empty());
  // "-n" is also git's dry-run option; the "--" and the prefix make sure it stays a path.
  EXPECT_TRUE(AddPaths(recording, {"a b", "-n"}));
  EXPECT_TRUE(Commit(recording, "msg"));
  EXPECT_TRUE(CheckoutHead(recording, {"x"}));
  EXPECT_TRUE(Clean(recording, {"y"}));
  const std::vector<std::vector<std::string>> want{
      {"add", "--", ":(top,literal)a b", ":(top,literal)-n"},
      {"commit", "-m", "msg"},
      {"checkout", "HEAD", "--", ":(top,literal)x"},
      {"clean", "-fd", "--", ":(top,literal)y"},
  };
  EXPECT_EQ(calls, want);
}

TEST(GitRunnerTest, QueriesUseTheOutputOfTheRunnerTheyAreGiven) {
  {
    Runner scripted = DefaultRunner();
    scripted.output = [](const std::vector<std::string>& args) -> clierror::Result<std::string> {
      EXPECT_EQ(args, (std::vector<std::string>{"status", "--porcelain", "-uall", "-z"}));
      // The same path comes once as tracked and once as untracked, so one script shows how the two
      // kinds of exclusion differ.
      return std::string(" M .velkorin.yml\0?? .velkorin.yml\0"sv);
    };
    EXPECT_TRUE(HasUncommittedChangesExcludingUntracked(scripted, {".velkorin.yml"}).value());
    EXPECT_FALSE(HasUncommittedChangesExcluding(scripted, {".velkorin.yml"}).value());
    EXPECT_EQ(GetUncommittedChangesSummaryExcludingUntracked(scripted, {".velkorin.yml"}).value(),
              (ChangesSummary{0, 1, 0}));
  }
  {
    Runner broken = DefaultRunner();
    broken.output = [](const std::vector<std::string>&) -> clierror::Result<std::string> {
      return clierror::Fail(clierror::Plain("exit status 128"));
    };
    // The runner's error has to come through the parsing step and the query with its text
    // unchanged.
    auto r = CategorizedChanges(broken, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "exit status 128");
  }
  // An empty std::function converts to false, so this verifies that the default runner fills in
  // both members.
  EXPECT_TRUE(DefaultRunner().run && DefaultRunner().output);
}

}  // namespace
}  // namespace velkorin::git
