/*
 * Builds throwaway projects on disk and runs programs in them with a controlled environment. A
 * TestProject lays out two sibling folders under one temporary root, the project and a private
 * home, and its Run and Git methods turn their arguments into RunOptions for RunProgram. That
 * function merges the environment changes, wires up three pipes, moves data until the streams
 * close or time runs out, and then collects the exit status. A failed start comes back in the
 * RunResult, while CopyTree and SnapshotTree let std::filesystem exceptions through.
 */
#include "tests/support/project/project.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velkorin::testsupport {

namespace fs = std::filesystem;

namespace {

// The environment of a child: ours with `changes` applied in order.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  // A map keeps one value per name, so a later change to the same name replaces an earlier one and
  // the child sees no duplicates.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // The split is at the first '=', since values may hold more: "A=b=c" gives the name A and the
    // value b=c.
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

std::string NowRFC3339() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Quoting keeps text such as no or 1 a string in YAML. The quote and the backslash are escaped, so
// a"b becomes "a\"b"; a line break goes through as it is.
std::string YamlQuote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// ---- small helpers ----

void CopyTree(const std::string& from, const std::string& to) {
  // Creates missing parents too, which fs::copy does not do. A file already in the target under
  // the same name makes the copy throw.
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::map<std::string, std::string> SnapshotTree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path().filename() == ".git") {
      // Keeps the iterator from entering .git, at any depth, while the walk goes on with its
      // siblings.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), root).string()] = ReadFile(it->path().string());
    }
  }
  return files;
}

std::string FixturePath(std::string_view name) {
#ifdef VELKORIN_SOURCE_DIR
  return std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/" + std::string(name);
#else
  const char* src = std::getenv("VELKORIN_SOURCE_DIR");
  return std::string(src != nullptr ? src : ".") + "/tests/fixtures/" + std::string(name);
#endif
}

std::string VelkorinExecutable() {
#ifdef VELKORIN_EXECUTABLE
  return VELKORIN_EXECUTABLE;
#else
  const char* exe = std::getenv("VELKORIN_EXECUTABLE");
  // The bare name holds no slash, so RunProgram looks it up on PATH.
  return exe != nullptr ? exe : "velkorin";
#endif
}

// ---- running programs ----

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // All six ends are close-on-exec, and dup2 clears that flag on descriptors 0, 1 and 2, so the
  // child keeps just those copies. If it also held the write end of its own input, it would never
  // see that input end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> env = ChildEnvironment(options.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // `args` and `env` own the characters that the char* arrays point to, so neither may change
  // before the spawn call returns.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  // argv must not be empty. A relative path with a slash is resolved after the change to
  // options.cwd.
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
               : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: with its own copy of a write end open, the reads below
  // would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }

  // Feed the input and drain both outputs together, so no pipe ever fills up and blocks.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_outputs = 2;
  // One deadline covers the whole run, so a program that keeps printing is cut off as well.
  const auto give_up = std::chrono::steady_clock::now() + options.hang_limit;
  bool hung = false;
  // An output ends when its last writer closes it, so a background process that inherited one
  // keeps this loop going after the program itself has ended.
  while (open_outputs > 0 || in_fd >= 0) {
    pollfd pfds[3];
    int n = 0;
    // Leads from a poll slot back to its stream: 0 and 1 as in `fds`, 2 for the input. With
    // standard output closed and input left, slot 0 maps to 1 and slot 1 to 2.
    int map[3];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        pfds[n] = {fds[i], POLLIN, 0};
        map[n++] = i;
      }
    }
    if (in_fd >= 0) {
      pfds[n] = {in_fd, POLLOUT, 0};
      map[n++] = 2;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          give_up - std::chrono::steady_clock::now())
                          .count();
    const int ready = left > 0 ? poll(pfds, n, static_cast<int>(left)) : 0;
    // Zero means that poll ran out of time or that none was left to begin with.
    if (ready == 0) {
      hung = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      if (pfds[k].revents == 0) continue;
      if (map[k] == 2) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A program that ends or closes its input early makes the write fail with EPIPE, as
        // SIGPIPE is ignored. The rest of the input is dropped and the outputs are still
        // collected.
        if (w < 0 || written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(pfds[k].fd, buf, sizeof buf);
      if (r > 0) {
        sinks[map[k]]->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[map[k]]);
        fds[map[k]] = -1;
        --open_outputs;
      }
    }
  }
  for (int& fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (hung) {
    // Set again because the program may have ended by itself just before the kill, leaving a
    // normal status.
    result.exit_code = -1;
    result.err += "\n[" + argv[0] + " was killed: still running after " +
                  std::to_string(options.hang_limit.count()) + " s]\n";
  }
  return result;
}

// ---- projects ----

TestProject::TestProject(std::string_view fixture)
    : root_("velkorin-project-"),
      project_(root_.path() + "/project"),
      home_(root_.path() + "/home") {
  // The home folder sits beside the project folder, not in it, so snapshots and commits of the
  // project do not contain it.
  if (fixture.empty()) {
    fs::create_directories(project_);
  } else {
    CopyTree(FixturePath(fixture), project_);
  }
  for (const char* sub : {"config", "cache/velkorin", "data", "state", "runtime"}) {
    fs::create_directories(home_ + "/" + sub);
  }
  // The XDG base directory rules want XDG_RUNTIME_DIR open to its owner alone.
  fs::permissions(home_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  // A check made just now: the update notice never reaches out during a test.
  WriteFile(
      home_ + "/cache/velkorin/update-check.json",
      "{\"checked_at\":\"" + NowRFC3339() + "\",\"last_notified_at\":\"0001-01-01T00:00:00Z\"}");
}

std::string TestProject::Path(std::string_view relative) const {
  return project_ + "/" + std::string(relative);
}

void TestProject::WriteConfig(const ProjectConfig& config) {
  std::string text = "version: 1\n";
  if (!config.project_id.empty()) text += "project_id: " + YamlQuote(config.project_id) + "\n";
  text += "framework: " + YamlQuote(config.framework) + "\n";
  text += "source_language: " + YamlQuote(config.source_language) + "\n";
  // An empty list leaves its key without a value, which YAML reads as null.
  text += "target_languages:\n";
  for (const std::string& t : config.target_languages) text += "  - " + YamlQuote(t) + "\n";
  text += "source_paths:\n";
  for (const std::string& p : config.source_paths) text += "  - " + YamlQuote(p) + "\n";
  Write(".velkorin.yml", text);
}

std::string TestProject::Read(std::string_view relative) const { return ReadFile(Path(relative)); }

void TestProject::Write(std::string_view relative, std::string_view content) const {
  WriteFile(Path(relative), content);
}

bool TestProject::Exists(std::string_view relative) const { return fs::exists(Path(relative)); }

void TestProject::Remove(std::string_view relative) const {
  std::error_code ec;
  // Passing an error code keeps remove_all from throwing, and a missing path is no error for it.
  fs::remove_all(Path(relative), ec);
}

RunResult TestProject::Git(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = project_;
  // HOME, the XDG folder and GIT_CONFIG_NOSYSTEM keep the user's and the machine's git settings
  // out. The fixed dates keep the clock out of the commit ids.
  options.env = {{"HOME", home_},
                 {"XDG_CONFIG_HOME", home_ + "/config"},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_AUTHOR_DATE", "2024-01-01T00:00:00Z"},
                 {"GIT_COMMITTER_DATE", "2024-01-01T00:00:00Z"}};
  return RunProgram(argv, options);
}

bool TestProject::InitGit(bool commit) {
  // The settings go into the new repository, so init comes first, and the commit needs the name
  // and e-mail. In an empty project git has nothing to commit and fails, so InitGit(true) returns
  // false there.
  if (Git({"init", "-q", "-b", "main"}).exit_code != 0) return false;
  if (Git({"config", "user.name", "Test"}).exit_code != 0) return false;
  if (Git({"config", "user.email", "test@example.com"}).exit_code != 0) return false;
  if (Git({"config", "commit.gpgsign", "false"}).exit_code != 0) return false;
  if (!commit) return true;
  if (Git({"add", "-A"}).exit_code != 0) return false;
  return Git({"commit", "-q", "-m", "fixture"}).exit_code == 0;
}

std::vector<std::pair<std::string, std::optional<std::string>>> TestProject::Env() const {
  // The removed names matter too: LC_ALL would override LANG, and an empty service_url_ takes out
  // a VELKORIN_API_URL inherited from the caller.
  std::vector<std::pair<std::string, std::optional<std::string>>> env{
      {"HOME", home_},
      {"XDG_CONFIG_HOME", home_ + "/config"},
      {"XDG_CACHE_HOME", home_ + "/cache"},
      {"XDG_DATA_HOME", home_ + "/data"},
      {"XDG_STATE_HOME", home_ + "/state"},
      {"XDG_RUNTIME_DIR", home_ + "/runtime"},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"VELKORIN_KEYRING_PASSWORD", std::nullopt},
      {"VELKORIN_DEBUG", std::nullopt},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", std::nullopt},
      {"LANGUAGE", std::nullopt},
      {"CI", "true"},
      {"VELKORIN_API_URL", service_url_.empty() ? std::nullopt : std::optional(service_url_)},
      {"VELKORIN_AUTH_TOKEN", token_},
  };
  return env;
}

RunResult TestProject::Run(
    const std::vector<std::string>& args,
    std::vector<std::pair<std::string, std::optional<std::string>>> extra_env, std::string input,
    std::string_view cwd) const {
  std::vector<std::string> argv{VelkorinExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = cwd.empty() ? project_ : Path(cwd);
  options.env = Env();
  // Appended last so that extra_env wins: {"CI", nullopt} there removes the CI=true that Env()
  // set.
  options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
  options.input = std::move(input);
  return RunProgram(argv, options);
}

}  // namespace velkorin::testsupport
