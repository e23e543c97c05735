// Token resolution and the locked profile changes.
#include "auth/credentials.h"

#include <cstdlib>

#include "fileutil/fileutil.h"
#include "i18n/i18n.h"

namespace velkorin::auth {

using clierror::Fail;

namespace {

// The catalogued errors carry their message alone, with no cause.
clierror::Error Catalogued(std::string_view id) { return clierror::Plain(i18n::T(id)); }

// The name travels as a detail beside the translated message, so a caller can tell this error by
// type and need not parse text.
clierror::Error ProfileNotFound(std::string_view name) {
  return clierror::WithDetail(
      i18n::TWithData("auth.error.profile_not_found", {{"ProfileName", std::string(name)}}),
      std::make_shared<ProfileNotFoundDetail>(std::string(name)));
}

// A fresh store for one operation; the error that made the factory settle for a fallback is
// dropped, as the fallback reports it on every operation.
std::shared_ptr<Store> NewStore(const StoreFactory& stores) { return stores().store; }

}  // namespace

clierror::Result<Credentials> LoadCredentials(const StoreFactory& stores) {
  return NewStore(stores)->Load(std::string(kCredentialsName));
}

// Takes no lock. A caller that changes a stored record must hold the lock from load to save, as
// SaveProfile does, or it overwrites what another process saved in between.
clierror::Status SaveCredentials(const StoreFactory& stores, const Credentials* record) {
  if (record == nullptr) return Fail(Catalogued("auth.error.credentials_nil"));
  return NewStore(stores)->Save(std::string(kCredentialsName), *record);
}

clierror::Status DeleteCredentials(const StoreFactory& stores) {
  return NewStore(stores)->Delete(std::string(kCredentialsName));
}

clierror::Result<std::string> CredentialsLockPath() {
  return fileutil::ConfigDir({".credentials.lock"});
}

clierror::Status WithCredentialsLock(const std::function<clierror::Status()>& fn) {
  auto path = CredentialsLockPath();
  if (!path) return Fail(path.error());
  // On first use the configuration folder may not exist, and the lock file cannot be made without
  // it.
  if (auto made = fileutil::MkdirAllSecure(fileutil::RawDir(*path), fileutil::kPrivateDirMode);
      !made) {
    return Fail(clierror::Prefix("failed to create lock directory", made.error()));
  }
  fileutil::FileLock lock(*path);
  if (auto locked = lock.Lock(); !locked) return Fail(locked.error());
  clierror::Status result = fn();
  auto unlocked = lock.Unlock();
  // An error from the release is given even when `fn` succeeded, so an error here does not prove
  // that nothing was saved.
  if (unlocked) return result;
  if (result) return Fail(unlocked.error());
  return Fail(*clierror::Join({result.error(), unlocked.error()}));
}

clierror::Result<std::string> GetAuthToken(const StoreFactory& stores) {
  // A string_view need not end in a null, which getenv needs, hence the std::string.
  const char* env = std::getenv(std::string(kAuthTokenEnv).c_str());
  // The environment token is returned before a store is made, so it works with no keyring or a
  // damaged record.
  if (env != nullptr && *env != '\0') return std::string(env);
  auto record = LoadCredentials(stores);
  if (!record) return Fail(record.error());
  return GetAuthTokenForProfile(&*record, "");
}

// The name comes from the argument, else the selection, else the only profile. Once chosen it must
// exist: with profile "a" alone and "gone" selected, the result is an error about "gone" and not
// "a".
clierror::Result<ResolvedProfile> ResolveProfile(const Credentials* record, std::string_view name) {
  if (record == nullptr) return Fail(Catalogued("auth.error.credentials_nil"));
  std::string use(name);
  if (use.empty()) use = record->selected_profile;
  if (use.empty() && record->profiles.size() == 1) use = record->profiles.begin()->first;
  if (!use.empty()) {
    auto it = record->profiles.find(use);
    if (it == record->profiles.end()) return Fail(ProfileNotFound(use));
    return ResolvedProfile{it->second, use};
  }
  if (!record->profiles.empty()) return Fail(Catalogued("auth.error.no_profile_selected"));
  return Fail(Catalogued("auth.error.no_profiles"));
}

clierror::Result<std::string> GetAuthTokenForProfile(const Credentials* record,
                                                     std::string_view name) {
  auto resolved = ResolveProfile(record, name);
  if (!resolved) return Fail(resolved.error());
  if (resolved->profile.auth_token.empty()) {
    return Fail(clierror::Plain(
        i18n::TWithData("auth.error.profile_missing_token", {{"ProfileName", resolved->name}})));
  }
  // `resolved` holds a copy of the profile, so the move takes nothing from `record`.
  return std::move(resolved->profile.auth_token);
}

clierror::Result<ProfileCredentials> GetProfile(const StoreFactory& stores, std::string_view name) {
  auto record = LoadCredentials(stores);
  if (!record) return Fail(record.error());
  auto resolved = ResolveProfile(&*record, name);
  if (!resolved) return Fail(resolved.error());
  return std::move(resolved->profile);
}

clierror::Status SaveProfile(const StoreFactory& stores, std::string_view name,
                             const ProfileCredentials* profile, bool select) {
  // Checked before the lock is taken, so a bad call creates neither the lock file nor a store.
  if (name.empty()) return Fail(Catalogued("auth.error.profile_name_empty"));
  if (profile == nullptr) return Fail(Catalogued("auth.error.profile_nil"));
  if (profile->auth_token.empty()) return Fail(Catalogued("auth.error.profile_token_empty"));
  return WithCredentialsLock([&]() -> clierror::Status {
    // A missing record counts as an empty one, which is how the first is made. Other load errors
    // stop here, since saving from an empty record would wipe out the stored profiles.
    Credentials record;
    auto loaded = LoadCredentials(stores);
    if (loaded) {
      record = std::move(*loaded);
    } else if (!loaded.error().Is(ErrCredentialsNotFound())) {
      return Fail(loaded.error());
    }
    std::string key(name);
    record.profiles[key] = *profile;
    // Counted after the insert, so the first profile is selected even when `select` is false.
    if (select || record.profiles.size() == 1) record.selected_profile = key;
    return SaveCredentials(stores, &record);
  });
}

clierror::Result<bool> ProfileExists(const StoreFactory& stores, std::string_view name) {
  auto record = LoadCredentials(stores);
  if (!record) {
    // Only absence means false. A store that cannot be read gives its error.
    if (record.error().Is(ErrCredentialsNotFound())) return false;
    return Fail(record.error());
  }
  return record->profiles.contains(std::string(name));
}

clierror::Result<std::string> FindProfileByUserAndOrg(const StoreFactory& stores,
                                                      std::string_view email,
                                                      std::string_view organization_id) {
  auto record = LoadCredentials(stores);
  if (!record) {
    if (record.error().Is(ErrCredentialsNotFound())) return std::string();
    return Fail(record.error());
  }
  // E-mails are compared byte by byte, so case matters; the first match in the order of `profiles`
  // wins.
  for (const auto& [name, profile] : record->profiles) {
    if (profile.email == email && profile.organization_id == organization_id) return name;
  }
  return std::string();
}

clierror::Status DeleteProfile(const StoreFactory& stores, std::string_view name) {
  return WithCredentialsLock([&]() -> clierror::Status {
    auto record = LoadCredentials(stores);
    if (!record) return Fail(record.error());
    std::string key(name);
    auto it = record->profiles.find(key);
    if (it == record->profiles.end()) return Fail(ProfileNotFound(key));
    record->profiles.erase(it);
    // Of "b" and "c" with "b" selected, removing "b" selects "c". Of three, removing the selected
    // one leaves no selection, and a later lookup without a name fails until one is chosen.
    // Removing the last profile saves an empty record.
    if (record->selected_profile == key) {
      record->selected_profile.clear();
      if (record->profiles.size() == 1) record->selected_profile = record->profiles.begin()->first;
    }
    return SaveCredentials(stores, &*record);
  });
}

clierror::Status SetSelectedProfile(const StoreFactory& stores, std::string_view name) {
  return WithCredentialsLock([&]() -> clierror::Status {
    auto record = LoadCredentials(stores);
    if (!record) return Fail(record.error());
    std::string key(name);
    // Checked under the same lock as the save, so a profile deleted by another process cannot end
    // up selected.
    if (!record->profiles.contains(key)) return Fail(ProfileNotFound(key));
    record->selected_profile = key;
    return SaveCredentials(stores, &*record);
  });
}

}  // namespace velkorin::auth
