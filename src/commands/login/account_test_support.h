// Helpers of the account-command tests (login, logout, profile, whoami): a private per-user
// environment, the credentials in memory (a store that can be told to fail), string streams,
// runs over them on a fake clock, and the fake service behind VELKORIN_API_URL.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auth/credentials.h"
#include "auth/store.h"
#include "commands/shared/memory_store.h"
#include "commands/shared/run_context.h"
#include "platform/clock.h"
#include "platform/iostreams.h"
#include "platform/worker_pool.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin::commands::testing {

/// The string streams a command runs on (no terminal), with `input` as standard input.
struct Streams {
  explicit Streams(std::string input = "") : in(std::move(input)) {}
  platform::IOStreams io() { return platform::IOStreams{.in = &in, .out = &out, .err = &err}; }
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
};

/// HOME and the XDG folders in a temporary folder, no session bus, VELKORIN_AUTH_TOKEN unset,
/// the credentials of every run in a MemoryStore, and the fake service as the service address.
class AccountTest : public ::testing::Test {
 protected:
  AccountTest() : store_(std::make_shared<MemoryStore>()) {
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

  /// The factory of the test's credential store (store_).
  auth::StoreFactory Stores() const { return FactoryOf(store_); }
  /// A run over `s` (which must outlive it) on `clock`, its credentials in store_; the other
  /// seams are the production ones (the service client reaches the fake service).
  RunContext Run(Streams& s) {
    RunContext run(s.io(), clock, pool_);
    run.seams.credentials = Stores();
    return run;
  }
  /// Stores `profile` under `name` (selected when `select`).
  void Store(const std::string& name, const std::string& token, const std::string& email,
             const std::string& org_id = "", const std::string& org_name = "",
             bool select = false) {
    auth::ProfileCredentials p{token, org_id, org_name, email};
    ASSERT_TRUE(auth::SaveProfile(Stores(), name, &p, select));
  }
  /// The stored record (empty when nothing is stored).
  auth::Credentials Stored() {
    auto record = auth::LoadCredentials(Stores());
    return record ? *record : auth::Credentials{};
  }

  velkorin::testing::FakeService service;
  std::shared_ptr<MemoryStore> store_;
  platform::FakeClock clock;

 private:
  testsupport::TempDir home_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  platform::WorkerPool pool_{1};
};

}  // namespace velkorin::commands::testing
