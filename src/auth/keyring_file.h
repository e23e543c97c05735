// The encrypted-file backend of the keyring: one compact JWE file per item in a private
// folder, and the per-user salt from which its default password is derived.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keyring.h"
#include "clierror/error.h"

namespace velkorin::auth {

/// Name of the salt file inside the keyring folder.
inline constexpr std::string_view kKeyringSaltFileName = "keyring-salt";
/// Size of the salt in bytes.
inline constexpr size_t kKeyringSaltSize = 32;
/// The setting that replaces the derived password of the encrypted-file backend when it is
/// set and not empty.
inline constexpr std::string_view kKeyringPasswordEnv = "VELKORIN_KEYRING_PASSWORD";

/// PBKDF2 iterations of the items the encrypted-file backend writes (items are read with the
/// count they carry). Tests lower it: sanitizers slow PBKDF2 down twentyfold.
int& keyringFileIterations();

/// The password callback of the encrypted-file backend.
using KeyringPasswordFunc = std::function<clierror::Result<std::string>(std::string_view prompt)>;

/// Opens the encrypted-file backend over `dir`. A folder that exists must be a folder owned
/// by the current user and not writable by group or others; otherwise this fails and says
/// why. A missing folder is created (mode 0700) when the first item is stored.
clierror::Result<std::unique_ptr<Keyring>> OpenFileKeyring(const std::string& dir,
                                                           KeyringPasswordFunc password);

/// Checks that `dir`, when it exists, is a folder of the current user that neither group
/// nor others may write. A missing folder passes.
clierror::Status CheckPrivateFolder(const std::string& dir);

/// The file name of the item `key`: letters, digits and "_" stay, every other byte becomes
/// "%XX", so no item file can be mistaken for the salt, a lock or a temporary file.
std::string KeyringItemFileName(std::string_view key);
/// The key of an item file name, or nothing when `name` is not one.
std::optional<std::string> KeyringKeyFromFileName(std::string_view name);

/// The 32-byte salt in "keyring-salt" of `dir`. A missing file is created exclusively (never
/// replacing one another process made meanwhile); a file of another length is replaced; a
/// file that exists but cannot be read is an error and is left as it is.
clierror::Result<std::string> GetOrCreateKeyringSalt(const std::string& dir);

/// Lower-case hex HMAC-SHA256 keyed with `salt` over `host` followed by `user`.
std::string DeriveKeyringPassword(std::string_view salt, std::string_view host,
                                  std::string_view user);

/// The user name the derived password uses: $USER, else $USERNAME, else empty.
std::string KeyringUserName();
/// The host name the derived password uses (empty when it cannot be read).
std::string KeyringHostName();

/// The password of the encrypted-file backend over `dir`: the value of
/// VELKORIN_KEYRING_PASSWORD when it is set and not empty, else the derived password.
clierror::Result<std::string> KeyringFilePassword(const std::string& dir);

}  // namespace velkorin::auth
