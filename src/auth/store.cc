// The keyring-backed credential store and the store factory.
#include "auth/store.h"

#include <fmt/format.h>

#include "auth/keyring_file.h"
#include "fileutil/fileutil.h"

namespace velkorin::auth {

using clierror::Fail;
using clierror::Prefix;

namespace {

// Tells an absent item from a keyring that failed; Delete, Exists and Load each give the two cases
// different results.
bool IsItemNotFound(const clierror::Error& err) { return err.Is(ErrKeyringItemNotFound()); }

// Delete, Exists, Load and Save build their key here, and List cuts the same prefix off again, so
// the two must stay inverse: "credentials" becomes "profile:credentials" and comes back as
// "credentials".
std::string KeyForProfile(const std::string& name) { return std::string(kKeyPrefix) + name; }

// Keeps each record as one keyring item whose data is the record's YAML text. Nothing is cached,
// so each call goes to the keyring, and a failure gets a prefix that says which operation it
// stopped.
class KeyringStore : public Store {
 public:
  explicit KeyringStore(std::unique_ptr<Keyring> keyring) : keyring_(std::move(keyring)) {}

  clierror::Status Delete(const std::string& name) override {
    auto removed = keyring_->Remove(KeyForProfile(name));
    // Removing an item that is not there counts as done, so a caller may delete twice or without
    // checking first.
    if (!removed && !IsItemNotFound(removed.error())) {
      return Fail(Prefix("failed to delete credentials from keyring", removed.error()));
    }
    return {};
  }

  // Absence is an answer (false), while another keyring failure is an error, so a keyring that
  // cannot be read is not mistaken for an empty one.
  clierror::Result<bool> Exists(const std::string& name) override {
    auto item = keyring_->Get(KeyForProfile(name));
    if (item) return true;
    if (IsItemNotFound(item.error())) return false;
    return Fail(Prefix("failed to check keyring", item.error()));
  }

  clierror::Result<std::vector<std::string>> List() override {
    auto keys = keyring_->Keys();
    if (!keys) return Fail(Prefix("failed to list keyring keys", keys.error()));
    std::vector<std::string> names;
    for (const std::string& key : *keys) {
      // Keys without the prefix are passed over as not being records. The names keep the order in
      // which the keyring gave the keys.
      if (key.starts_with(kKeyPrefix)) names.push_back(key.substr(kKeyPrefix.size()));
    }
    return names;
  }

  clierror::Result<Credentials> Load(const std::string& name) override {
    auto item = keyring_->Get(KeyForProfile(name));
    if (!item) {
      // Returned without a prefix, because callers recognise this error by identity; the other
      // failures below are wrapped with context instead.
      if (IsItemNotFound(item.error())) return Fail(ErrCredentialsNotFound());
      return Fail(Prefix("failed to load credentials from keyring", item.error()));
    }
    auto record = DecodeCredentials(item->data);
    if (!record) return Fail(Prefix("failed to unmarshal credentials", record.error()));
    return record;
  }

  clierror::Status Save(const std::string& name, const Credentials& record) override {
    // Encoding comes before any keyring call, so a record that cannot be encoded, for instance one
    // with invalid UTF-8, leaves the stored item as it was.
    auto yaml = EncodeCredentials(record);
    if (!yaml) return Fail(Prefix("failed to marshal credentials", yaml.error()));
    KeyringItem item{KeyForProfile(name), std::move(*yaml),
                     fmt::format("Velkorin CLI credentials for profile '{}'", name),
                     "API authentication token and organization info"};
    if (auto saved = keyring_->Set(item); !saved) {
      return Fail(Prefix("failed to save credentials to keyring", saved.error()));
    }
    return {};
  }

 private:
  std::unique_ptr<Keyring> keyring_;
};

// What the program uses when no keyring backend opens (for instance a keyring folder that
// others may write): every operation reports why, so nothing is silently lost or hidden.
class UnavailableStore : public Store {
 public:
  explicit UnavailableStore(clierror::Error why) : why_(std::move(why)) {}
  clierror::Status Delete(const std::string&) override { return Fail(why_); }
  clierror::Result<bool> Exists(const std::string&) override { return Fail(why_); }
  clierror::Result<std::vector<std::string>> List() override { return Fail(why_); }
  clierror::Result<Credentials> Load(const std::string&) override { return Fail(why_); }
  clierror::Status Save(const std::string&, const Credentials&) override { return Fail(why_); }

 private:
  // Kept for the life of the store, since each operation returns this same error again.
  clierror::Error why_;
};

}  // namespace

const clierror::Error& ErrCredentialsNotFound() {
  // Created on first use and deliberately never deleted, so the reference stays valid even while
  // other static objects are being destroyed at exit. There must be only one such object, because
  // the error is compared by identity.
  static const clierror::Error* err = new clierror::Error(
      clierror::WithDetail("credentials not found", std::make_shared<clierror::NotFoundDetail>()));
  return *err;
}

std::shared_ptr<Store> NewKeyringStoreOver(std::unique_ptr<Keyring> keyring) {
  return std::make_shared<KeyringStore>(std::move(keyring));
}

clierror::Result<KeyringConfig> KeyringSettings() {
  auto dir = fileutil::ConfigDir({"keyring"});
  // Passed on without a prefix, since NewKeyringStore adds "failed to open keyring" itself.
  if (!dir) return Fail(dir.error());
  KeyringConfig config;
  config.service_name = std::string(kServiceName);
  config.allowed_backends = {KeyringBackend::kKeychain, KeyringBackend::kWinCred,
                             KeyringBackend::kSecretService, KeyringBackend::kPass,
                             KeyringBackend::kFile};
  config.file_dir = *dir;
  // The lambda holds its own copy of the folder, so the config can outlive this function. The
  // password is worked out when the callback is called, not while the settings are built.
  config.file_password = [dir = *dir](std::string_view) { return KeyringFilePassword(dir); };
  return config;
}

clierror::Result<std::shared_ptr<Store>> NewKeyringStore() {
  auto config = KeyringSettings();
  if (!config) return Fail(Prefix("failed to open keyring", config.error()));
  auto keyring = OpenKeyring(*config);
  if (!keyring) return Fail(Prefix("failed to open keyring", keyring.error()));
  return NewKeyringStoreOver(std::move(*keyring));
}

// The store pointer is set on both paths, so a caller may use it without a null check. The error
// is given twice on failure: at once in the result, and again from each operation of the fallback
// store.
StoreFactoryResult DefaultStoreFactory() {
  auto store = NewKeyringStore();
  if (!store) return {std::make_shared<UnavailableStore>(store.error()), store.error()};
  return {std::move(*store), std::nullopt};
}

}  // namespace velkorin::auth
