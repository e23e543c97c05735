/*
 * Builds the surroundings that auth tests run in: redirected per-user folders and variables, child
 * processes, and a private D-Bus bus with a keyring daemon on it. Start launches the bus, learns
 * its address from a pipe, launches the keyring daemon against that address, waits for its bus
 * name and proves storage with a probe item. Shared keeps the outcome for the whole process in
 * function-local statics, and a gtest environment stops the daemons after the last test. Locking
 * and unlocking use a short GDBus connection to that address, while SecretTool goes through a
 * child process.
 */
#include "auth/auth_test_support.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "auth/jwe.h"

extern char** environ;

namespace velkorin::auth::testing {

// Members are destroyed in reverse order of declaration, so the iteration override ends first,
// then the variables, and the folder last, when none of the variables set here lead to it any
// more.
PrivateHome::PrivateHome() : fast_(keyringFileIterations(), jwe::kMinIterations) {
  const std::string& root = dir_.path();
  for (const char* sub : {"/home", "/config", "/data", "/run"}) {
    ::mkdir((root + sub).c_str(), 0700);
  }
  auto set = [this](const char* name, std::optional<std::string> value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  };
  set("HOME", root + "/home");
  set("XDG_CONFIG_HOME", root + "/config");
  set("XDG_DATA_HOME", root + "/data");
  set("XDG_RUNTIME_DIR", root + "/run");
  set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  set("VELKORIN_AUTH_TOKEN", std::nullopt);
  set("VELKORIN_KEYRING_PASSWORD", std::nullopt);
}

namespace {

// Copies the parent's environment without the names in `extra`, then appends `extra`. With HOME=/a
// inherited and HOME=/b in `extra`, the child gets HOME=/b alone; with two entries it would be up
// to the child which one it reads.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!extra.contains(name)) out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged while it is
// in use. The null at the end is how posix_spawnp finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns argv with the given standard streams (-1 keeps the test's own).
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int in_fd, int out_fd, int err_fd, const std::vector<int>& close_fds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so a pipe end opened with O_CLOEXEC reaches the child
  // as a standard stream while its original number closes at exec.
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  for (int fd : close_fds) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = MergedEnvironment(env);
  auto arg_ptrs = Pointers(args);
  auto env_ptrs = Pointers(envs);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::string& input,
              const std::map<std::string, std::string>& env) {
  testsupport::RunOptions options;
  options.input = input;
  for (const auto& [name, value] : env) options.env.emplace_back(name, value);
  return testsupport::RunProgram(argv, options);
}

pid_t StartProgram(const std::vector<std::string>& argv, int stdin_fd) {
  return Spawn(argv, {}, stdin_fd, -1, -1, {});
}

int WaitProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string p = path;
  size_t start = 0;
  // For "/usr/bin:/bin" the colon at 8 gives "/usr/bin" and start 9; the next search finds none,
  // substr takes the rest, "/bin", and the loop ends. Empty pieces are skipped.
  while (start <= p.size()) {
    size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? colon : colon - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

namespace {

std::unique_ptr<KeyringDaemon>& SharedDaemon() {
  static std::unique_ptr<KeyringDaemon> daemon;
  return daemon;
}

// Stops the shared daemons when the test program ends.
class DaemonEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (SharedDaemon()) SharedDaemon()->Stop();
  }
};

[[maybe_unused]] ::testing::Environment* const kDaemonEnvironment =
    ::testing::AddGlobalTestEnvironment(new DaemonEnvironment);

std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 600) text = text.substr(text.size() - 600);
  return text;
}

void OnNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  *static_cast<bool*>(data) = true;
}

gboolean OnGiveUp(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Waits until `name` has an owner on the bus at `address`, at most `seconds`. This waits for
// an event; the bound only stops a daemon that never comes up from hanging the test.
bool WaitForName(const std::string& address, const char* name, unsigned seconds) {
  // Callbacks of the watch go to the context that is the thread's default when the watch is made.
  // A context of its own, pushed first, gets them delivered by the loop below.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  bool appeared = false;
  if (conn != nullptr) {
    // With exit-on-close set, GDBus would end the test program when the bus goes away.
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    bool gave_up = false;
    // A name that already has an owner is reported too, so a daemon that was quicker than this
    // watch is not missed.
    guint watch = g_bus_watch_name_on_connection(conn, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 OnNameAppeared, nullptr, &appeared, nullptr);
    GSource* timer = g_timeout_source_new_seconds(seconds);
    g_source_set_callback(timer, OnGiveUp, &gave_up, nullptr);
    g_source_attach(timer, context);
    while (!appeared && !gave_up) g_main_context_iteration(context, TRUE);
    // OnGiveUp may already have removed the timer from the context; the reference held here keeps
    // the pointer valid for this call.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_bus_unwatch_name(watch);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    // Runs what is still queued while `appeared`, whose address the watch was given, exists.
    while (g_main_context_iteration(context, FALSE)) {
    }
  } else {
    g_error_free(err);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return appeared;
}

// The pid is set to -1 after the child is reaped, so a second call does nothing. Values of 0 and
// below are skipped because kill takes them for process groups.
void StopChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

}  // namespace

// A failed start is remembered like a successful one: later callers get null and the first reason
// at once, without waiting again. `why` is written only on failure.
KeyringDaemon* KeyringDaemon::Shared(std::string* why) {
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    SharedDaemon() = Start(&failure);
  }
  if (!SharedDaemon()) *why = failure;
  return SharedDaemon().get();
}

// `d` owns what has been started so far, so an early return stops it through the destructor.
std::unique_ptr<KeyringDaemon> KeyringDaemon::Start(std::string* why) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
    if (!OnPath(program)) {
      *why = std::string(program) + " is not installed (Debian packages dbus, gnome-keyring, " +
             "libsecret-tools)";
      return nullptr;
    }
  }
  std::unique_ptr<KeyringDaemon> d(new KeyringDaemon());
  d->dir_ = std::make_unique<TempDir>();
  const std::string root = d->dir_->path();
  for (const char* sub : {"/run", "/data", "/home", "/config", "/services"}) {
    ::mkdir((root + sub).c_str(), 0700);
  }
  // A bus of its own with nothing to activate: only the daemon started here can serve.
  {
    // The block ends before dbus-daemon is started, which closes the stream and gets the text into
    // the file.
    std::ofstream conf(root + "/bus.conf");
    // The bus picks its own socket name below /run, which is why the address is read back later.
    // The policy has to allow owning names, or the keyring daemon could not take its own.
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir="
         << root << "/run</listen><auth>EXTERNAL</auth><servicedir>" << root
         << "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
            "</busconfig>\n";
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  // --nofork keeps the daemon a direct child, so bus_pid_ is the process that StopChild must end.
  d->bus_pid_ =
      Spawn({"dbus-daemon", "--config-file=" + root + "/bus.conf", "--nofork", "--print-address=1"},
            {}, -1, out[1], -1, {});
  ::close(out[1]);
  // The write end in this process is closed by now, so a daemon that dies without printing ends
  // the loop with end of file. The line break has to end it otherwise, as a running daemon keeps
  // its end open.
  std::string address;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address.push_back(c);
  ::close(out[0]);
  if (d->bus_pid_ < 0 || address.empty()) {
    *why = "dbus-daemon did not start";
    return nullptr;
  }
  d->address_ = address;

  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  std::string log = root + "/keyring.log";
  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The folders lead into the temporary root, so the login collection is made there and the user's
  // own keyring stays out of it.
  d->keyring_pid_ =
      Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            {{"DBUS_SESSION_BUS_ADDRESS", address},
             {"HOME", root + "/home"},
             {"XDG_RUNTIME_DIR", root + "/run"},
             {"XDG_DATA_HOME", root + "/data"},
             {"XDG_CONFIG_HOME", root + "/config"}},
            in[0], log_fd, log_fd, {});
  ::close(in[0]);
  ::close(log_fd);
  // The login collection's password: empty, one line.
  (void)!::write(in[1], "\n", 1);
  ::close(in[1]);
  if (d->keyring_pid_ < 0) {
    *why = "gnome-keyring-daemon did not start";
    return nullptr;
  }
  if (!WaitForName(address, "org.freedesktop.secrets", 20)) {
    *why = "gnome-keyring-daemon did not take the Secret Service name: " + Tail(log);
    return nullptr;
  }
  // The login collection is made on first use; make sure it exists and is the default.
  RunResult probe = d->SecretTool({"store", "--label=probe", "service", "velkorin-probe"}, "probe");
  if (probe.exit_code != 0) {
    *why = "the Secret Service does not store items: " + probe.err + Tail(log);
    return nullptr;
  }
  (void)d->SecretTool({"clear", "service", "velkorin-probe"});
  return d;
}

KeyringDaemon::~KeyringDaemon() { Stop(); }

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

// Calls one method on the keyring daemon over a private connection, giving whether it worked.
bool CallDaemon(const std::string& address, const std::function<bool(GDBusConnection*)>& calls) {
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (conn == nullptr) {
    g_error_free(err);
    return false;
  }
  g_dbus_connection_set_exit_on_close(conn, FALSE);
  bool ok = calls(conn);
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return ok;
}

// The caller owns the reply and must unref it; null means the failure has been reported to gtest.
// A floating `args` is taken over by the call. The timeout is 10000 milliseconds.
GVariant* Call(GDBusConnection* conn, const char* interface, const char* method, GVariant* args) {
  GError* err = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(conn, kSecretsName, kSecretsPath, interface, method, args,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (reply == nullptr) {
    ADD_FAILURE() << method << ": " << err->message;
    g_error_free(err);
  }
  return reply;
}

}  // namespace

bool KeyringDaemon::LockDefaultCollection() const {
  return CallDaemon(address_, [](GDBusConnection* conn) {
    const gchar* paths[] = {kLoginCollection, nullptr};
    GVariant* reply =
        Call(conn, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  });
}

bool KeyringDaemon::UnlockDefaultCollection() const {
  return CallDaemon(address_, [](GDBusConnection* conn) {
    // The daemon takes the password over a session of its own, here an unencrypted one.
    GVariant* opened = Call(conn, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (opened == nullptr) return false;
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // `output` is a new reference, while `session` points into `opened`, which must live until
    // `secret` has copied the path.
    g_variant_get(opened, "(v&o)", &output, &session);
    // The password is the line the daemon read at start: a lone line break.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "\n", 1, 1), "text/plain");
    GVariant* reply =
        Call(conn, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
             "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLoginCollection, secret));
    // `secret` gets no unref: it was floating and became part of the call's arguments.
    g_variant_unref(output);
    g_variant_unref(opened);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  });
}

// The keyring daemon goes first, while the bus it is connected to still runs.
void KeyringDaemon::Stop() {
  StopChild(keyring_pid_);
  StopChild(bus_pid_);
}

RunResult KeyringDaemon::SecretTool(const std::vector<std::string>& args,
                                    const std::string& input) const {
  std::vector<std::string> argv = {"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, input, {{"DBUS_SESSION_BUS_ADDRESS", address_}});
}

}  // namespace velkorin::auth::testing
