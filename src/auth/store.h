// The credential store: the credentials record kept as one item of the operating system's
// credential store, made by a factory that the caller hands in (tests hand in their own).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/keyring.h"
#include "auth/record.h"
#include "clierror/error.h"

namespace velkorin::auth {

/// The keyring service all items belong to.
inline constexpr std::string_view kServiceName = "velkorin-cli";
/// Prefix of the keyring key of a record name ("profile:credentials").
inline constexpr std::string_view kKeyPrefix = "profile:";

/// A place that holds named credentials records.
class Store {
 public:
  virtual ~Store() = default;
  /// Removes the record `name`; a missing record is no error.
  virtual clierror::Status Delete(const std::string& name) = 0;
  /// Whether the record `name` is stored.
  virtual clierror::Result<bool> Exists(const std::string& name) = 0;
  /// The names of the stored records.
  virtual clierror::Result<std::vector<std::string>> List() = 0;
  /// The record `name`; exactly ErrCredentialsNotFound() when it is not stored.
  virtual clierror::Result<Credentials> Load(const std::string& name) = 0;
  /// Stores `record` as `name`, replacing what was there.
  virtual clierror::Status Save(const std::string& name, const Credentials& record) = 0;
};

/// The one error of a record that is not stored: text "credentials not found", a
/// NotFoundDetail, compared by identity (err.Is(ErrCredentialsNotFound())).
const clierror::Error& ErrCredentialsNotFound();

/// What a store factory gives: always a store, and the error that made it settle for a
/// fallback, if any.
struct StoreFactoryResult {
  std::shared_ptr<Store> store;
  std::optional<clierror::Error> error;
};
using StoreFactory = std::function<StoreFactoryResult()>;

/// The keyring-backed store over `keyring`.
std::shared_ptr<Store> NewKeyringStoreOver(std::unique_ptr<Keyring> keyring);

/// Opens the keyring with the program's settings and gives the store over it; failure:
/// "failed to open keyring: <cause>".
clierror::Result<std::shared_ptr<Store>> NewKeyringStore();

/// The production factory: the keyring store, or, when no keyring backend opens, a store
/// whose every operation fails with that error (so the reason reaches the user).
StoreFactoryResult DefaultStoreFactory();

/// The settings OpenKeyring gets: service "velkorin-cli", backends keychain, wincred,
/// secret-service, pass, file; the file folder ConfigDir("keyring") and its derived password.
clierror::Result<KeyringConfig> KeyringSettings();

}  // namespace velkorin::auth
