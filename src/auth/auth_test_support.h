// Test helpers of the auth package: a private per-user environment in a temporary folder,
// a runner for child programs, and a private D-Bus session bus with a real Secret Service
// daemon (gnome-keyring) on it.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/keyring_file.h"
#include "platform/scoped_override.h"
#include "tests/support/project/project.h"

namespace velkorin::auth::testing {

using testsupport::ScopedEnv;
using testsupport::TempDir;

/// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR in a temporary folder; no session
/// bus; VELKORIN_AUTH_TOKEN and VELKORIN_KEYRING_PASSWORD unset; the encrypted-file keyring
/// writes items with the fewest PBKDF2 iterations it allows. Restores everything at the end.
class PrivateHome {
 public:
  PrivateHome();
  const std::string& root() const { return dir_.path(); }
  /// $XDG_CONFIG_HOME/velkorin
  std::string ConfigDir() const { return dir_.path() + "/config/velkorin"; }
  /// $XDG_CONFIG_HOME/velkorin/keyring
  std::string KeyringDir() const { return ConfigDir() + "/keyring"; }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  platform::ScopedOverride<int> fast_;
};

using testsupport::RunResult;

/// Runs `argv` (argv[0] looked up on PATH) with the current environment plus `env`, writing
/// `input` to its standard input, and waits for it (testsupport::RunProgram).
RunResult Run(const std::vector<std::string>& argv, const std::string& input = "",
              const std::map<std::string, std::string>& env = {});

/// Whether `program` is found on PATH.
bool OnPath(const std::string& program);

/// Starts `argv` (looked up on PATH) with `stdin_fd` as its standard input; -1 on failure.
pid_t StartProgram(const std::vector<std::string>& argv, int stdin_fd);
/// Waits for `pid` and gives its exit status (-1 when a signal ended it).
int WaitProgram(pid_t pid);

/// A private session bus (dbus-daemon) with gnome-keyring-daemon serving the Secret Service
/// on it, its login collection unlocked with an empty password. One per test process, shared
/// by the tests that need it and stopped when the process ends.
class KeyringDaemon {
 public:
  /// The running daemon, or nullptr with `why` set when it cannot run here.
  static KeyringDaemon* Shared(std::string* why);
  ~KeyringDaemon();
  /// The bus address to put in DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  /// Runs secret-tool against this daemon.
  RunResult SecretTool(const std::vector<std::string>& args, const std::string& input = "") const;
  /// Locks the default (login) collection, as a user or a screen locker would.
  bool LockDefaultCollection() const;
  /// Unlocks it again with its password, without a prompt.
  bool UnlockDefaultCollection() const;
  /// Stops both daemons.
  void Stop();

 private:
  KeyringDaemon() = default;
  static std::unique_ptr<KeyringDaemon> Start(std::string* why);

  std::unique_ptr<TempDir> dir_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace velkorin::auth::testing
