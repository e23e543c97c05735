// A credential store in memory for the tests of the commands, and the factory a run's seams
// take it through.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/store.h"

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

/// A factory that gives `store` for every operation.
inline auth::StoreFactory FactoryOf(std::shared_ptr<MemoryStore> store) {
  return [store = std::move(store)] { return auth::StoreFactoryResult{store, std::nullopt}; };
}

}  // namespace velkorin::commands::testing
