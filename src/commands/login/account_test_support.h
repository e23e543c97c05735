// Helpers of the account-command tests (login, logout, profile, whoami): a private per-user
// environment, a credential store in memory that can be told to fail, string streams, and the
// fake service behind VELKORIN_API_URL.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "auth/credentials.h"
#include "auth/store.h"
#include "platform/iostreams.h"
#include "platform/scoped_override.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin::commands::testing {

/// A credential store in memory; `fail_save` and `fail_load` make those operations fail,
/// `on_save` sees every save.
class MemoryStore : public auth::Store {
 public:
  clierror::Status Delete(const std::string& name) override {
    std::lock_guard lock(mu_);
    records_.erase(name);
    return {};
  }
  clierror::Result<bool> Exists(const std::string& name) override {
    std::lock_guard lock(mu_);
    return records_.contains(name);
  }
  clierror::Result<std::vector<std::string>> List() override {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    for (const auto& [name, record] : records_) names.push_back(name);
    return names;
  }
  clierror::Result<auth::Credentials> Load(const std::string& name) override {
    std::lock_guard lock(mu_);
    if (fail_load) return clierror::Fail(clierror::Plain("keyring is locked"));
    auto it = records_.find(name);
    if (it == records_.end()) return clierror::Fail(auth::ErrCredentialsNotFound());
    return it->second;
  }
  clierror::Status Save(const std::string& name, const auth::Credentials& record) override {
    std::lock_guard lock(mu_);
    if (on_save) on_save();
    if (fail_save) return clierror::Fail(clierror::Plain("keyring refused the item"));
    records_[name] = record;
    return {};
  }

  bool fail_save = false;
  bool fail_load = false;
  /// Called at the start of every save (with the store's lock held).
  std::function<void()> on_save;

 private:
  std::mutex mu_;
  std::map<std::string, auth::Credentials> records_;
};

/// The string streams a command runs on (no terminal), with `input` as standard input.
struct Streams {
  explicit Streams(std::string input = "") : in(std::move(input)) {}
  platform::IOStreams io() { return platform::IOStreams{.in = &in, .out = &out, .err = &err}; }
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
};

/// HOME and the XDG folders in a temporary folder, no session bus, VELKORIN_AUTH_TOKEN unset,
/// the credentials in a MemoryStore, and the fake service as the service address.
class AccountTest : public ::testing::Test {
 protected:
  AccountTest()
      : store_(std::make_shared<MemoryStore>()),
        factory_(auth::seams().store_factory, [store = store_] {
          return auth::StoreFactoryResult{store, std::nullopt};
        }) {
    const std::string& root = home_.path();
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("HOME", root));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, root + "/" + name));
    }
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "VELKORIN_AUTH_TOKEN",
                             "VELKORIN_KEYRING_PASSWORD", "VELKORIN_DEBUG", "CI"}) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
    }
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("VELKORIN_API_URL", service.URL()));
  }

  /// Stores `profile` under `name` (selected when `select`).
  void Store(const std::string& name, const std::string& token, const std::string& email,
             const std::string& org_id = "", const std::string& org_name = "",
             bool select = false) {
    auth::ProfileCredentials p{token, org_id, org_name, email};
    ASSERT_TRUE(auth::SaveProfile(name, &p, select));
  }
  /// The stored record (empty when nothing is stored).
  auth::Credentials Stored() {
    auto record = auth::LoadCredentials();
    return record ? *record : auth::Credentials{};
  }

  velkorin::testing::FakeService service;
  std::shared_ptr<MemoryStore> store_;

 private:
  testsupport::TempDir home_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  platform::ScopedOverride<auth::StoreFactory> factory_;
};

}  // namespace velkorin::commands::testing
