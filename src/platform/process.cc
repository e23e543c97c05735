#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/strings.h"
#include "platform/syserror.h"

extern char** environ;

namespace velkorin::platform {

using clierror::Fail;

namespace {

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool IsExecutableFile(const std::string& path, int* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = EISDIR;
    return false;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

clierror::Error StartError(std::string_view program, int err) {
  std::string text = "exec: " + Quote(program) + ": " + ErrnoText(err);
  auto leaf = clierror::WithDetail(ErrnoText(err), std::make_shared<ErrnoDetail>(err));
  if (err == ENOENT) {
    return clierror::WithDetail(text, std::make_shared<clierror::NotFoundDetail>(), leaf);
  }
  return clierror::WithDetail(text, nullptr, leaf);
}

clierror::Error ContextError(const Context& ctx) {
  return clierror::Plain(ctx.DeadlineExceeded() ? "context deadline exceeded" : "context canceled");
}

std::string SignalText(int sig) {
  const char* desc = sigdescr_np(sig);
  std::string text = desc ? desc : "signal " + std::to_string(sig);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

clierror::Status ExitStatus(int wstatus) {
  if (WIFEXITED(wstatus)) {
    int code = WEXITSTATUS(wstatus);
    if (code == 0) return {};
    return Fail(clierror::WithDetail("exit status " + std::to_string(code),
                                     std::make_shared<clierror::ChildExitDetail>(code, 0)));
  }
  if (WIFSIGNALED(wstatus)) {
    int sig = WTERMSIG(wstatus);
    std::string text = "signal: " + SignalText(sig);
    if (WCOREDUMP(wstatus)) text += " (core dumped)";
    return Fail(clierror::WithDetail(text, std::make_shared<clierror::ChildExitDetail>(-1, sig)));
  }
  return Fail(clierror::Plain("unexpected wait status " + std::to_string(wstatus)));
}

std::vector<std::string> ChildEnvironment(const std::vector<EnvChange>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const EnvChange& c : changes) {
    std::string prefix = c.name + "=";
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(prefix); });
    if (c.value) env.push_back(prefix + *c.value);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Reads what is available on `fd` into `out`; returns false at end of file or on an error.
bool ReadSome(int fd, std::string& out) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

// Kills the child when the caller's context ends, until the child has been waited for. The
// child is only ever signalled before it is reaped, so its process id cannot have been reused.
class Watcher {
 public:
  // `target` is what kill() is given: the child's pid, or its negated process group id.
  Watcher(const Context& ctx, pid_t target, int wake_fd)
      : ctx_(ctx), inner_(ctx.WithCancel()), target_(target), wake_fd_(wake_fd) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watcher() {
    inner_.Cancel();
    thread_.join();
  }
  // Called once the child has ended (not yet reaped): no signal may be sent from now on.
  void ChildEnded() {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  bool killed() {
    std::lock_guard lock(mu_);
    return killed_;
  }

 private:
  void Watch() {
    while (!inner_.WaitFor(std::chrono::hours(24))) {
    }
    {
      std::lock_guard lock(mu_);
      if (!ended_ && ctx_.Done()) {
        ::kill(target_, SIGKILL);
        killed_ = true;
      }
    }
    char c = 'x';
    (void)!::write(wake_fd_, &c, 1);
  }

  Context ctx_;
  Context inner_;
  pid_t target_;
  int wake_fd_;
  std::mutex mu_;
  bool ended_ = false;
  bool killed_ = false;
  std::thread thread_;
};

// Spawn attributes that start the child with no signal blocked and every signal at its default
// action (what this process ignores or handles does not carry over), plus `extra_flags`.
void InitChildAttributes(posix_spawnattr_t& attr, short extra_flags) {
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(
      &attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

}  // namespace

clierror::Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  int err = ENOENT;
  if (n.find('/') != std::string::npos) {
    if (IsExecutableFile(n, &err)) return n;
    return Fail(StartError(n, err));
  }
  if (!n.empty()) {
    const char* path = std::getenv("PATH");
    for (const std::string& dir : Split(path ? path : "", ':')) {
      // A relative entry ("" or ".") would run a program planted in the project being worked on.
      if (dir.empty() || dir.front() != '/') continue;
      std::string candidate = dir + "/" + n;
      int ignored;
      if (IsExecutableFile(candidate, &ignored)) return candidate;
    }
  }
  return Fail(clierror::WithDetail("exec: " + Quote(n) + ": executable file not found in $PATH",
                                   std::make_shared<clierror::NotFoundDetail>()));
}

RunResult Run(const Context& ctx, const Command& cmd) {
  RunResult result;
  auto fail = [&](clierror::Error e) {
    result.status = Fail(std::move(e));
    return std::move(result);
  };
  if (ctx.Done()) return fail(ContextError(ctx));
  auto resolved = LookPath(cmd.program);
  if (!resolved) return fail(resolved.error());
  if (!cmd.dir.empty()) {
    struct stat st;
    if (::stat(cmd.dir.c_str(), &st) != 0) return fail(SystemError("chdir", cmd.dir, errno));
    if (!S_ISDIR(st.st_mode)) return fail(SystemError("chdir", cmd.dir, ENOTDIR));
  }

  std::vector<std::string> argv_strings{cmd.program};
  argv_strings.insert(argv_strings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env_strings = ChildEnvironment(cmd.env);
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp = Pointers(env_strings);

  const bool capture = cmd.output != Command::Output::kInherit;
  const bool separate = cmd.output == Command::Output::kSeparate;
  Fd out_r, out_w, err_r, err_w, null_in;
  int p[2];
  if (capture) {
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(SystemError("pipe", "", errno));
    out_r.fd = p[0];
    out_w.fd = p[1];
  }
  if (separate) {
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(SystemError("pipe", "", errno));
    err_r.fd = p[0];
    err_w.fd = p[1];
  }
  if (!cmd.inherit_stdin) {
    null_in.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in.fd < 0) return fail(SystemError("open", "/dev/null", errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (null_in.fd >= 0) posix_spawn_file_actions_adddup2(&actions, null_in.fd, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, separate ? err_w.fd : out_w.fd, 2);
  }
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());
  // Descriptors the program opened without O_CLOEXEC (a library's) stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  // A group of its own has the child's pid as its id; it stays reserved until the child is
  // reaped, so a kill of the group before that reaches no stranger.
  InitChildAttributes(attr, cmd.own_process_group ? POSIX_SPAWN_SETPGROUP : 0);
  if (cmd.own_process_group) posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int spawn_err = ::posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  out_w.Close();
  err_w.Close();
  null_in.Close();
  if (spawn_err != 0) return fail(StartError(cmd.program, spawn_err));

  Fd wake_r, wake_w;
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_r.fd = p[0];
    wake_w.fd = p[1];
  }
  int wstatus = 0;
  bool killed = false;
  {
    Watcher watcher(ctx, cmd.own_process_group ? -pid : pid, wake_w.fd);
    std::string* sinks[2] = {&result.output, &result.error_output};
    Fd* sources[2] = {&out_r, &err_r};
    // Read until both streams end, or until the context kills the child: a grandchild that
    // keeps a stream open must not hold a cancelled run.
    for (;;) {
      pollfd fds[3];
      int idx[3];
      nfds_t n = 0;
      for (int i = 0; i < 2; ++i) {
        if (sources[i]->fd >= 0) {
          fds[n] = {sources[i]->fd, POLLIN, 0};
          idx[n++] = i;
        }
      }
      if (n == 0) break;
      if (wake_r.fd >= 0) {
        fds[n] = {wake_r.fd, POLLIN, 0};
        idx[n++] = -1;
      }
      if (::poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      bool woken = false;
      for (nfds_t k = 0; k < n; ++k) {
        if (fds[k].revents == 0) continue;
        if (idx[k] < 0) {
          woken = true;
        } else if (!ReadSome(fds[k].fd, *sinks[idx[k]])) {
          sources[idx[k]]->Close();
        }
      }
      if (woken && watcher.killed()) break;
    }
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    watcher.ChildEnded();
    killed = watcher.killed();
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  // What a killed child wrote before it died is kept, without waiting on its grandchildren.
  for (int i = 0; i < 2 && killed; ++i) {
    Fd* src = i == 0 ? &out_r : &err_r;
    if (src->fd < 0) continue;
    ::fcntl(src->fd, F_SETFL, ::fcntl(src->fd, F_GETFL) | O_NONBLOCK);
    std::string& sink = i == 0 ? result.output : result.error_output;
    size_t before;
    do {
      before = sink.size();
    } while (ReadSome(src->fd, sink) && sink.size() != before);
  }
  result.status = ExitStatus(wstatus);
  return result;
}

clierror::Status StartDetached(const Command& cmd) {
  auto resolved = LookPath(cmd.program);
  if (!resolved) return Fail(resolved.error());
  std::vector<std::string> argv_strings{cmd.program};
  argv_strings.insert(argv_strings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env_strings = ChildEnvironment(cmd.env);
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp = Pointers(env_strings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  // A session of its own: Ctrl+C at the program's terminal does not reach the child.
  InitChildAttributes(attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int spawn_err = ::posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawn_err != 0) return Fail(StartError(cmd.program, spawn_err));
  // Nobody waits for the child's end; a thread reaps it so that it leaves no zombie behind.
  std::thread([pid] {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace velkorin::platform
