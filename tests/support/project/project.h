// Temporary projects for tests: a copy of a fixture project in a fresh folder with a real git
// repository, a private per-user environment (HOME and the XDG folders), and runs of the built
// binary in it with captured output and exit status.
//
//   TestProject p("go-i18n");
//   p.WriteConfig({.framework = "go-i18n", .source_language = "en",
//                  .target_languages = {"de"}, .source_paths = {"locales/en.json"}});
//   p.InitGit();
//   p.SetServiceURL(service.URL());
//   RunResult r = p.Run({"translate", "--dry-run"});
//   EXPECT_EQ(r.exit_code, 0) << r.err;
//
// Nothing here touches the real user's files: every run of the binary gets HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR inside the project's
// temporary folder, CI=true, and an update-check cache that says the check was just made.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/common/env.h"
#include "tests/support/common/files.h"

namespace velkorin::testsupport {

/// What a finished program gave. `exit_code` is -1 when it could not start or a signal ended it.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// How to run a program.
struct RunOptions {
  /// Working directory; empty for the caller's.
  std::string cwd;
  /// Environment changes over the caller's environment: a value sets, nullopt removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  /// Written to the program's standard input, which is then closed.
  std::string input;
  /// A program still running after this long is killed, and the run reports it (exit code -1,
  /// a line on `err`): a hung program fails its test instead of the suite.
  std::chrono::seconds hang_limit{300};
};

/// Runs `argv` (argv[0] looked up on PATH when it holds no "/") and waits for it, capturing
/// standard output and standard error apart; a program that outlives `options.hang_limit` is
/// killed.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

/// Copies the folder `from` with everything in it to `to` (created).
void CopyTree(const std::string& from, const std::string& to);
/// Relative path to content, for every regular file below `root` (".git" left out).
std::map<std::string, std::string> SnapshotTree(const std::string& root);

/// The folder of the fixture project `name` in the source tree (tests/fixtures/<name>).
std::string FixturePath(std::string_view name);
/// The built binary (the VELKORIN_EXECUTABLE definition, else $VELKORIN_EXECUTABLE).
std::string VelkorinExecutable();

/// The fields of a ".velkorin.yml".
struct ProjectConfig {
  std::string framework;
  std::string source_language = "en";
  std::vector<std::string> target_languages;
  std::vector<std::string> source_paths;
  /// Written as "project_id" when not empty.
  std::string project_id = "00000000-0000-4000-8000-000000000000";
};

/// A temporary copy of a fixture project with a private per-user environment.
class TestProject {
 public:
  /// Copies tests/fixtures/`fixture` into a new temporary folder; an empty name starts an
  /// empty project.
  explicit TestProject(std::string_view fixture = "");
  TestProject(const TestProject&) = delete;
  TestProject& operator=(const TestProject&) = delete;

  /// The project folder, and the folder of the private per-user state (outside the project).
  const std::string& dir() const { return project_; }
  const std::string& home() const { return home_; }
  /// The project folder joined with `relative`.
  std::string Path(std::string_view relative) const;

  /// Writes ".velkorin.yml".
  void WriteConfig(const ProjectConfig& config);
  /// Reads, writes, tests and removes files of the project by relative path.
  std::string Read(std::string_view relative) const;
  void Write(std::string_view relative, std::string_view content) const;
  bool Exists(std::string_view relative) const;
  void Remove(std::string_view relative) const;
  /// Every file of the project (".git" left out), by relative path.
  std::map<std::string, std::string> Snapshot() const { return SnapshotTree(project_); }

  /// Makes the project folder a git repository (user name and e-mail set) and, when `commit`,
  /// commits everything in it. Returns false when git failed.
  bool InitGit(bool commit = true);
  /// Runs git with `args` in the project folder.
  RunResult Git(const std::vector<std::string>& args) const;

  /// The service address (VELKORIN_API_URL) and token (VELKORIN_AUTH_TOKEN; nullopt: unset)
  /// of every run.
  void SetServiceURL(std::string url) { service_url_ = std::move(url); }
  void SetToken(std::optional<std::string> token) { token_ = std::move(token); }
  /// The environment every run gets (per-user folders, CI, service address, token).
  std::vector<std::pair<std::string, std::optional<std::string>>> Env() const;

  /// Runs the built binary with `args` in the project folder (or `cwd` below it when given).
  RunResult Run(const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::optional<std::string>>> extra_env = {},
                std::string input = "", std::string_view cwd = "") const;

 private:
  TempDir root_;
  std::string project_;
  std::string home_;
  std::string service_url_;
  std::optional<std::string> token_ = "test-token";
};

}  // namespace velkorin::testsupport
