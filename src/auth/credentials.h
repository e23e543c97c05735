// Credentials and profiles: the access token of every service request, and the changes to
// the stored profiles, each made as load-modify-save under a lock between processes. Every
// function that reads or changes the record takes the store factory of its caller and makes a
// fresh store from it for each operation.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "auth/record.h"
#include "auth/store.h"
#include "clierror/error.h"

namespace velkorin::auth {

/// The store name of the credentials record.
inline constexpr std::string_view kCredentialsName = "credentials";
/// The environment variable whose value, when set and not empty, is the token of every request.
inline constexpr std::string_view kAuthTokenEnv = "VELKORIN_AUTH_TOKEN";

/// Absence of a named profile; carries the name. A NotFoundDetail, distinct from
/// ErrCredentialsNotFound (nothing stored at all).
class ProfileNotFoundDetail : public clierror::NotFoundDetail {
 public:
  explicit ProfileNotFoundDetail(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

/// A resolved profile and the name it resolved to.
struct ResolvedProfile {
  ProfileCredentials profile;
  std::string name;
};

/// The stored record; the store's errors unchanged, ErrCredentialsNotFound() included.
clierror::Result<Credentials> LoadCredentials(const StoreFactory& stores);
/// Saves the whole record; a null record fails with "auth.error.credentials_nil".
clierror::Status SaveCredentials(const StoreFactory& stores, const Credentials* record);
/// Deletes the whole record (every profile at once), without the lock.
clierror::Status DeleteCredentials(const StoreFactory& stores);

/// The credentials lock file: ConfigDir(".credentials.lock").
clierror::Result<std::string> CredentialsLockPath();
/// Runs `fn` holding the credentials lock; the lock is released on every way out. A failed
/// release is reported (joined after `fn`'s own error when both fail). Never nest it.
clierror::Status WithCredentialsLock(const std::function<clierror::Status()>& fn);

/// The token of a service request: $VELKORIN_AUTH_TOKEN when not empty, else the token of the
/// selected profile, else of the only profile. Safe from many threads (when the factory's stores
/// are); reads the store afresh on every call.
clierror::Result<std::string> GetAuthToken(const StoreFactory& stores);

/// The profile `name`, or when it is empty the selected profile, or the only one.
clierror::Result<ResolvedProfile> ResolveProfile(const Credentials* record, std::string_view name);
/// The token of ResolveProfile's profile; an empty token fails with
/// "auth.error.profile_missing_token".
clierror::Result<std::string> GetAuthTokenForProfile(const Credentials* record,
                                                     std::string_view name);
/// LoadCredentials then ResolveProfile, errors unchanged.
clierror::Result<ProfileCredentials> GetProfile(const StoreFactory& stores, std::string_view name);

/// Adds or replaces the profile `name` under the lock; it becomes selected when `select` is
/// true or when it is the only profile.
clierror::Status SaveProfile(const StoreFactory& stores, std::string_view name,
                             const ProfileCredentials* profile, bool select);
/// Whether a profile `name` is stored (false, no error, when nothing is stored).
clierror::Result<bool> ProfileExists(const StoreFactory& stores, std::string_view name);
/// The name of a stored profile with exactly this e-mail and organization id, else "".
clierror::Result<std::string> FindProfileByUserAndOrg(const StoreFactory& stores,
                                                      std::string_view email,
                                                      std::string_view organization_id);
/// Removes the profile `name` under the lock, reselecting the only remaining profile when the
/// selected one was removed.
clierror::Status DeleteProfile(const StoreFactory& stores, std::string_view name);
/// Selects the stored profile `name` under the lock.
clierror::Status SetSelectedProfile(const StoreFactory& stores, std::string_view name);

}  // namespace velkorin::auth
