// The keyring facility: items of one service kept in the first credential backend that the
// running system offers, in a fixed order of preference. On Linux these are the Secret Service
// (the desktop's keyring daemon over D-Bus) and an encrypted folder of files.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::auth {

/// One stored item: its key, its secret data and the texts a keyring viewer shows.
struct KeyringItem {
  std::string key;
  std::string data;
  std::string label;
  std::string description;
};

/// The backends of the facility, named as the settings name them.
enum class KeyringBackend { kKeychain, kWinCred, kSecretService, kPass, kFile };

/// The setting's name of `backend` ("keychain", "wincred", "secret-service", "pass", "file").
std::string_view KeyringBackendName(KeyringBackend backend);

/// An open keyring of one service. Missing items fail with ErrKeyringItemNotFound.
class Keyring {
 public:
  virtual ~Keyring() = default;
  /// The item stored under `key`.
  virtual clierror::Result<KeyringItem> Get(const std::string& key) = 0;
  /// Stores `item` under its key, replacing an item of that key.
  virtual clierror::Status Set(const KeyringItem& item) = 0;
  /// Removes the item of `key`; a missing item fails with ErrKeyringItemNotFound.
  virtual clierror::Status Remove(const std::string& key) = 0;
  /// The keys of every item of the service.
  virtual clierror::Result<std::vector<std::string>> Keys() = 0;
  /// The backend that holds the items.
  virtual KeyringBackend backend() const = 0;
};

/// The error of a missing item: text "the specified item could not be found in the keyring",
/// with a NotFoundDetail. Compare by identity (Is) or look for the detail.
const clierror::Error& ErrKeyringItemNotFound();

/// Settings of OpenKeyring.
struct KeyringConfig {
  /// The service whose items the keyring holds.
  std::string service_name;
  /// Backends in the order of preference; the first one that opens is used.
  std::vector<KeyringBackend> allowed_backends;
  /// Folder of the encrypted-file backend.
  std::string file_dir;
  /// Gives the password of the encrypted-file backend; called only when an item is encrypted
  /// or decrypted, with a prompt text that it may ignore.
  std::function<clierror::Result<std::string>(std::string_view prompt)> file_password;
};

/// Opens the first allowed backend that is available here. Backends this build lacks or that
/// are not available are skipped without a message; when none opens, the error says why the
/// last one could not.
clierror::Result<std::unique_ptr<Keyring>> OpenKeyring(const KeyringConfig& config);

/// Bounds on every wait for the Secret Service. A daemon that does not answer in time, or a
/// locked default collection that is not unlocked in time, makes the backend unavailable.
struct SecretServiceTimeouts {
  std::chrono::milliseconds call{5000};
  std::chrono::milliseconds unlock{60000};
};

/// The bounds in use (tests shorten them with platform::ScopedOverride).
SecretServiceTimeouts& secretServiceTimeouts();

}  // namespace velkorin::auth
