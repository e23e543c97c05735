// The fake service's own promises that the api tests do not already show: its JSON
// configuration, its header checks, its control endpoints and the process form.
#include "tests/support/fake_service/fake_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace velkorin::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Checks the fake service from the outside: its configuration parser by direct calls, the server
// over HTTP on the loopback address, and the process form through pipes and HTTP. Each server test
// starts its own FakeService, so recorded requests, rules and jobs do not leak from one to
// another. Tests with a client thread use WaitForRequest to know that a request has arrived before
// they go on. ClientHeaders leaves out Content-Type on purpose: tests add it where the service
// asks for it, or show what happens without it.
httplib::Headers ClientHeaders(const std::string& token = "test-token") {
  return {{"User-Agent", "velkorin-cli/test"}, {"Authorization", "Bearer " + token}};
}

TEST(FakeServiceConfigTest, ReadsEveryMember) {
  auto parsed = ParseFakeServiceConfig(json::parse(R"({
    "tokens": ["a", "b"], "require_project_id": "p", "check_headers": false,
    "account": {"email": "x@y.z"},
    "sign_in": {"pending_polls": 3, "outcome": "cancelled", "token": "t"},
    "jobs": {"processing_polls": 2, "fail_languages": ["fr"], "missing_keys": ["k"],
             "drop_plural_forms": {"ru": ["many"]}, "plural_forms": {"ru": ["one", "other"]},
             "echo_plural_source": true},
    "pending_jobs": [{"target_language": "de", "request": {"strings": []}}],
    "rules": [{"method": "GET", "path": "/api/v1/account", "status": 503, "times": -1,
               "headers": {"Retry-After": "2"}, "delay_ms": 5}]})"));
  // The checks below dereference the result, so a parse failure has to end the test here.
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->tokens, (std::set<std::string>{"a", "b"}));
  EXPECT_FALSE(parsed->check_headers);
  EXPECT_EQ(parsed->account["email"], "x@y.z");
  EXPECT_EQ(parsed->sign_in.pending_polls, 3);
  // The input gives no email for the sign-in, so the default must survive the parse.
  EXPECT_EQ(parsed->sign_in.email, "dev@example.com");
  EXPECT_EQ(parsed->jobs.processing_polls, 2);
  EXPECT_TRUE(parsed->jobs.drop_plural_forms.at("ru").contains("many"));
  EXPECT_TRUE(parsed->jobs.echo_plural_source);
  ASSERT_EQ(parsed->pending_jobs.size(), 1u);
  ASSERT_EQ(parsed->rules.size(), 1u);
  EXPECT_EQ(parsed->rules[0].times, -1);
  EXPECT_EQ(parsed->rules[0].delay, std::chrono::milliseconds(5));
  EXPECT_EQ(parsed->rules[0].headers.at(0).second, "2");
}

TEST(FakeServiceConfigTest, NamesTheBadMember) {
  // One fault for each level: a top member of the wrong type, a nested one, a rule without a path,
  // and a root that is no object.
  for (const char* bad : {R"({"tokens": "a"})", R"({"jobs": {"processing_polls": "x"}})",
                          R"({"rules": [{"status": 500}]})", R"([])"}) {
    auto parsed = ParseFakeServiceConfig(json::parse(bad));
    EXPECT_FALSE(parsed) << bad;
  }
  EXPECT_THAT(ParseFakeServiceConfig(json::parse(R"({"tokens": 1})")).error(),
              HasSubstr("config.tokens"));
}

TEST(FakeServiceTest, AnswersFaultyRequestsWithTheFault) {
  FakeService service;
  httplib::Client c("127.0.0.1", service.Port());
  auto no_agent = c.Get("/api/v1/account", {{"Authorization", "Bearer test-token"}});
  // A failed connection gives an empty result, which must not be dereferenced.
  ASSERT_TRUE(no_agent);
  EXPECT_EQ(no_agent->status, 400);
  EXPECT_THAT(no_agent->body, HasSubstr("User-Agent"));

  // `h` grows step by step, and each addition changes which check the request meets. The project
  // id comes last because account requests are refused once it is there.
  httplib::Headers h = ClientHeaders();
  auto wrong_type = c.Get("/api/v1/account", h);
  EXPECT_EQ(wrong_type->status, 400);
  EXPECT_THAT(wrong_type->body, HasSubstr("Content-Type"));

  h.emplace("Content-Type", "application/json");
  EXPECT_EQ(c.Get("/api/v1/account", h)->status, 200);
  httplib::Headers other = ClientHeaders("other");
  other.emplace("Content-Type", "application/json");
  EXPECT_EQ(c.Get("/api/v1/account", other)->status, 401);
  // `h` still carries the token, which is the fault here: signing in has to come without one.
  auto signed_in = c.Post("/api/v1/cli/auth", h, "null", "application/json");
  EXPECT_EQ(signed_in->status, 400);
  EXPECT_THAT(signed_in->body, HasSubstr("must not carry an Authorization"));
  h.emplace("X-Velkorin-Project-Id", "p");
  EXPECT_THAT(c.Get("/api/v1/account", h)->body, HasSubstr("only translation requests"));
  // Refused requests are recorded too: five of the six above were answered with an error.
  EXPECT_EQ(service.Requests().size(), 6u);
}

TEST(FakeServiceTest, RulesCountDown) {
  FakeService service;
  // The rule is good for two matches of the pattern; the third request gets the service's own 404.
  service.FailNext("GET", "/x/*", 418, "teapot", 2);
  httplib::Client c("127.0.0.1", service.Port());
  EXPECT_EQ(c.Get("/x/1")->status, 418);
  EXPECT_EQ(c.Get("/x/2")->body, "teapot");
  EXPECT_EQ(c.Get("/x/3")->status, 404);
}

TEST(FakeServiceTest, StoppingEndsDelays) {
  auto service = std::make_unique<FakeService>();
  service->SlowDown("GET", "/api/v1/account", std::chrono::hours(1));
  // The port is captured by value, since `service` is reset while this thread may still be
  // running.
  std::thread client([port = service->Port()] {
    httplib::Client c("127.0.0.1", port);
    (void)c.Get("/api/v1/account");
  });
  // Makes sure the request has reached the server before it stops; otherwise the reset could win
  // the race and no delay would be cut short.
  ASSERT_TRUE(service->WaitForRequest("GET", "/api/v1/account"));
  service.reset();  // must not wait for the hour
  client.join();
}

TEST(FakeServiceTest, WaitForRequestReturnsOnceTheRequestIsRecorded) {
  using std::chrono::milliseconds;
  FakeService service;
  // A zero timeout asks about the present without waiting.
  EXPECT_FALSE(service.WaitForRequest("GET", "/api/v1/account", milliseconds(0)));
  std::thread client([port = service.Port()] {
    httplib::Client c("127.0.0.1", port);
    (void)c.Get("/api/v1/account?x=1");
  });
  // The request carried "?x=1", so the path is compared without its query.
  EXPECT_TRUE(service.WaitForRequest("GET", "/api/v1/account"));
  client.join();
  // One recorded earlier counts at once; the method and the path must both match.
  EXPECT_TRUE(service.WaitForRequest("GET", "/api/v1/account", milliseconds(0)));
  EXPECT_FALSE(service.WaitForRequest("POST", "/api/v1/account", milliseconds(0)));
  EXPECT_FALSE(service.WaitForRequest("GET", "/api/v1/accounts", milliseconds(0)));
}

TEST(FakeServiceTest, ControlEndpoints) {
  FakeService service;
  httplib::Client c("127.0.0.1", service.Port());
  (void)c.Get("/api/v1/account");
  auto requests = c.Get("/_fake/requests");
  ASSERT_TRUE(requests);
  auto list = json::parse(requests->body);
  // Only the account request is listed; the control request that fetches the list does not count.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["path"], "/api/v1/account");

  auto rule =
      c.Post("/_fake/rules", R"({"path": "/api/v1/account", "status": 503})", "application/json");
  EXPECT_EQ(rule->status, 200);
  // This request has no token, yet it gets the rule's 503: rules are applied before the header
  // checks.
  EXPECT_EQ(c.Get("/api/v1/account")->status, 503);
  auto config = c.Post("/_fake/config", R"({"tokens": ["fresh"], "check_headers": false})",
                       "application/json");
  EXPECT_EQ(config->status, 200);
  // Succeeds without a Content-Type because the new configuration turned the header checks off.
  EXPECT_EQ(c.Get("/api/v1/account", ClientHeaders("fresh"))->status, 200);
  EXPECT_EQ(c.Post("/_fake/config", R"({"tokens": 5})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/_fake/reset", "", "application/json")->status, 200);
  EXPECT_EQ(json::parse(c.Get("/_fake/requests")->body).size(), 0u);
  EXPECT_EQ(json::parse(c.Get("/_fake/jobs")->body).size(), 0u);
}

TEST(FakeServiceMainTest, PrintsItsURLAndEndsWhenInputCloses) {
  // `to_child` becomes the child's standard input and `from_child` its standard output; in each
  // pair, index 0 is the reading end and 1 the writing end.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // The child must not hold the writing end of its own input, or it would not see end of file when
  // the test closes its copy.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  // posix_spawn takes pointers to mutable characters, hence arrays instead of string literals.
  char arg0[] = FAKE_SERVICE_MAIN;
  char arg1[] = "--token";
  char arg2[] = "e2e-token";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, FAKE_SERVICE_MAIN, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // With this copy closed, the child holds the only writing end, so fgets below returns at end of
  // file if the child dies early instead of blocking.
  close(from_child[1]);

  FILE* out = fdopen(from_child[0], "r");
  char line[256] = {0};
  // Blocks until the child prints its URL, which also tells the test that the service has been
  // started.
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  std::string url(line);
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  // std::stoi stops at the line break that fgets leaves in the text.
  int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  httplib::Client c("127.0.0.1", port);
  httplib::Headers h = ClientHeaders("e2e-token");
  h.emplace("Content-Type", "application/json");
  auto account = c.Get("/api/v1/account", h);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->status, 200);

  // Gives the child end of file: its reading thread raises SIGUSR1, sigwait returns and main
  // returns 0. This has to come before waitpid, which would otherwise wait forever.
  close(to_child[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Tells a normal exit from death by a signal; the exit code has a meaning only in the first
  // case.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Also closes from_child[0], which fdopen took over.
  fclose(out);
}

}  // namespace
}  // namespace velkorin::testing
