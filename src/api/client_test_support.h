// A fake service and a client pointed at it, for the api tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>

#include "api/client.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/fake_service/fake_service.h"

namespace velkorin::api {

class ClientFixture : public ::testing::Test {
 protected:
  /// A client for the fake service, with `env` as its environment (VELKORIN_API_URL is the
  /// service unless `env` names it) and the token "test-token".
  std::shared_ptr<APIClient> MakeClient(bool debug = false,
                                        std::map<std::string, std::string> env = {}) {
    if (!env.contains("VELKORIN_API_URL")) env["VELKORIN_API_URL"] = service.URL();
    ClientOptions o;
    o.version = "1.2.3";
    o.err = &err;
    o.token_provider = [this]() -> clierror::Result<std::string> {
      ++token_calls;
      return token;
    };
    o.getenv = [env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.clock = &clock;
    return NewClient(debug, std::move(o));
  }

  testing::FakeService service;
  std::ostringstream err;
  std::string token = "test-token";
  std::atomic<int> token_calls{0};
  testsupport::FakeClock clock{
      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
  platform::Context ctx = platform::Context::Background();
};

}  // namespace velkorin::api
