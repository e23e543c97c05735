// An in-process stand-in for the translation service, for tests.
//
// FakeService listens on 127.0.0.1 on a free port from the moment it is built and speaks the
// service's whole wire protocol under /api/v1: account, browser sign-in (start, poll, cancel),
// token verification and revocation, onboarding, translation jobs (create, confirm, cancel,
// statuses, results, pending jobs, acknowledgement). It checks what a client must send (the
// bearer token outside /api/v1/cli/auth and none inside it, the User-Agent, the JSON content
// type, the project header on translation requests only) and answers a faulty request with a
// 400 whose "error" names the fault. It records every request for assertions.
//
//   velkorin::testing::FakeService service;          // token "test-token" is accepted
//   setenv("VELKORIN_API_URL", service.URL().c_str(), 1);
//   ... run the code under test ...
//   auto posts = service.RequestsTo("POST", "/api/v1/translate");
//   EXPECT_EQ(posts[0].JSONBody()["target_language"], "de");
//
// Jobs follow a scripted life: created ("pending") -> confirmed ("processing") -> after
// `processing_polls` status queries "completed" (or "failed" for a language listed in
// `fail_languages`). A completed job's result is derived from its request: every text becomes
// "[<target language>] <source text>" (empty texts stay empty), so a test can check the files
// written. `missing_keys` and `drop_plural_forms` give partial results.
//
// Faults are rules: the first rule whose method and path match answers instead of the service
// (a status, a body, headers such as Retry-After or Location, an optional delay), for `times`
// requests. Helpers: FailNext, RateLimitNext, SlowDown. A delay ends early when the service
// stops, so a test that times out never hangs on its fake.
//
// The same server runs as a process for end-to-end tests of the built binary:
// `fake_service_main [--config FILE] [--token T]...` prints its URL on the first line of
// standard output and serves until standard input closes or SIGTERM; run the binary with
// VELKORIN_API_URL set to that URL and VELKORIN_AUTH_TOKEN to an accepted token. There, the control
// endpoints (no token needed) give access to what the in-process API offers:
//   GET  /_fake/requests  every recorded request (JSON list: method, path, query, headers, body)
//   GET  /_fake/jobs      every job (id, language, status, request, acknowledged)
//   POST /_fake/config    replace the configuration (the JSON form of FakeServiceConfig)
//   POST /_fake/rules     add one rule (the JSON form of FakeRule)
//   POST /_fake/reset     forget requests, jobs and sign-in sessions
//
// The JSON form of the configuration (every member optional):
//   {"tokens": ["test-token"], "require_project_id": "", "check_headers": true,
//    "account": {...the GET /api/v1/account reply...},
//    "sign_in": {"pending_polls": 1, "outcome": "complete", "token": "signed-in-token",
//                "email": "dev@example.com", "organization_id": "org_123",
//                "organization_name": "Example Org", "verification_code": "WXYZ-1234",
//                "browser_url": "", "poll_url": ""},
//    "jobs": {"processing_polls": 0, "fail_languages": ["fr"], "missing_keys": ["k"],
//             "drop_plural_forms": {"ru": ["many"]}, "plural_forms": {"ru": ["one", "few",
//             "many", "other"]}, "echo_plural_source": false},
//    "pending_jobs": [{"target_language": "de", "request": {...a TranslateRequest...}}],
//    "rules": [{"method": "GET", "path": "/api/v1/account", "status": 503, "times": 1,
//               "body": "...", "headers": {"Retry-After": "2"}, "delay_ms": 0}]}
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorin::testing {

/// One request as the fake service received it.
struct RecordedRequest {
  std::string method;
  /// The path exactly as sent (not decoded), without the query.
  std::string path;
  /// The raw query after "?", or "" when there was none.
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// The first value of a header (name compared without regard to case).
  std::optional<std::string> Header(std::string_view name) const;
  /// The token of the "Authorization: Bearer <token>" header, if one was sent.
  std::optional<std::string> Bearer() const;
  /// The decoded values of a query parameter, in order ("ids[]" finds "ids%5B%5D=...").
  std::vector<std::string> QueryValues(std::string_view name) const;
  /// The body parsed as JSON; a value of type "discarded" when it is no JSON.
  nlohmann::json JSONBody() const;
  /// The JSON form used by GET /_fake/requests.
  nlohmann::json ToJSON() const;
};

/// A canned answer that takes the place of the service for matching requests.
struct FakeRule {
  /// Method to match; empty matches every method.
  std::string method;
  /// Path to match exactly (as sent, without the query); a final "*" matches any path that
  /// begins with what comes before it.
  std::string path;
  int status = 500;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};
  /// How many requests the rule answers; a negative number answers every request.
  int times = 1;
  /// Time to wait before answering.
  std::chrono::milliseconds delay{0};
  /// When true the delay falls in the middle of the body: headers and the first half go out
  /// at once (a reply that stalls while it is read).
  bool stall_body = false;
  /// When true the service answers normally after the delay (a slow but working service);
  /// status, body and headers are then unused.
  bool pass_through = false;

  nlohmann::json ToJSON() const;
};

/// How the browser sign-in of the fake ends. A session answers "pending" `pending_polls` times,
/// then the outcome; an outcome of "pending" never ends (a user who never signs in). A
/// cancelled session (DELETE of its poll path) answers "cancelled" from then on.
struct FakeSignIn {
  /// Polls answered "pending" before the outcome.
  int pending_polls = 1;
  /// "complete", "cancelled", or another status the client should keep polling on.
  std::string outcome = "complete";
  /// The token handed out on "complete"; it is accepted from then on.
  std::string token = "signed-in-token";
  std::string email = "dev@example.com";
  std::string organization_id = "org_123";
  std::string organization_name = "Example Org";
  std::string verification_code = "WXYZ-1234";
  /// The browser address handed out; empty for "<service URL>/browser/<session>".
  std::string browser_url;
  /// The poll path handed out; empty for "/api/v1/cli/auth/poll/<session>".
  std::string poll_url;
};

/// How translation jobs behave.
struct FakeJobs {
  /// Status queries that still report "processing" after confirmation.
  int processing_polls = 0;
  /// Target languages whose jobs end "failed".
  std::set<std::string> fail_languages{};
  /// Keys left out of every result and reported as failed strings.
  std::set<std::string> missing_keys{};
  /// Per target language, plural forms left out of results (reported as missing forms).
  std::map<std::string, std::set<std::string>> drop_plural_forms{};
  /// Per target language, the plural forms a result holds (default: the forms sent and the
  /// target language's CLDR categories); a form that was not sent takes the text of "other" (or
  /// of the first form sent).
  std::map<std::string, std::vector<std::string>> plural_forms{};
  /// Whether result plural groups repeat the request's plural_source.
  bool echo_plural_source = false;
};

/// A completed job of an "earlier run", listed by the pending-jobs endpoint.
struct FakePendingJob {
  std::string target_language;
  /// The TranslateRequest JSON the job was made from (its result is derived from it).
  nlohmann::json request;
};

struct FakeServiceConfig {
  /// Bearer tokens that are accepted.
  std::set<std::string> tokens = {"test-token"};
  /// When not empty, translation requests must carry this X-Velkorin-Project-Id.
  std::string require_project_id;
  /// Whether header faults (User-Agent, Content-Type, misplaced Authorization or project
  /// header) are answered with 400.
  bool check_headers = true;
  /// The reply of GET /api/v1/account.
  nlohmann::json account = DefaultAccount();
  FakeSignIn sign_in;
  FakeJobs jobs;
  std::vector<FakePendingJob> pending_jobs{};
  std::vector<FakeRule> rules{};
  /// Whether a client may send further requests over a connection, as a real service lets it.
  /// Off, every reply closes its connection, so that a client in the same process keeps none
  /// open to hold up the service's stop. Read when the service starts.
  bool keep_alive = false;

  static nlohmann::json DefaultAccount();
};

/// Reads the JSON form of the configuration (see the top of this file).
std::expected<FakeServiceConfig, std::string> ParseFakeServiceConfig(const nlohmann::json& j);
/// Reads the JSON form of one rule.
std::expected<FakeRule, std::string> ParseFakeRule(const nlohmann::json& j);

/// One translation job the fake service knows.
struct FakeJob {
  std::string id;
  std::string target_language;
  /// "pending", "processing", "completed", "failed" or "cancelled".
  std::string status;
  nlohmann::json request;
  /// The status's error text of a failed job.
  std::string error;
  bool acknowledged = false;
  /// Status queries answered while processing.
  int polls = 0;

  nlohmann::json ToJSON() const;
};

class FakeService {
 public:
  /// Starts serving at once on 127.0.0.1 (a free port).
  explicit FakeService(FakeServiceConfig config = {});
  /// Stops serving; waiting handlers end at once.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  /// "http://127.0.0.1:<port>", without a final "/".
  const std::string& URL() const;
  int Port() const;

  // ---- configuration (safe while requests are served) ----

  /// Replaces the whole configuration (jobs and requests are kept).
  void Configure(FakeServiceConfig config);
  /// A copy of the configuration in use.
  FakeServiceConfig Config() const;
  void AcceptToken(std::string token);
  void RejectToken(const std::string& token);
  void SetAccount(nlohmann::json account);
  void SetSignIn(FakeSignIn sign_in);
  void SetJobs(FakeJobs jobs);
  void RequireProjectID(std::string project_id);
  void AddPendingJob(FakePendingJob job);

  /// Adds a rule (checked in the order added, before the service's own answers).
  void AddRule(FakeRule rule);
  /// Every job confirmation fails with 400: a run creates its jobs and ends before any polling.
  void RefuseConfirmations();
  /// The next `times` requests to `method` `path` get `status` with `body`.
  void FailNext(std::string method, std::string path, int status, std::string body = "",
                int times = 1);
  /// The next `times` requests to `method` `path` get 429, with a Retry-After header unless
  /// `retry_after` is none.
  void RateLimitNext(std::string method, std::string path, std::optional<std::string> retry_after,
                     int times = 1);
  /// Requests to `method` `path` are answered normally, after `delay`.
  void SlowDown(std::string method, std::string path, std::chrono::milliseconds delay,
                int times = -1);
  void ClearRules();

  // ---- what happened ----

  std::vector<RecordedRequest> Requests() const;
  /// The requests with this method and exact path (query not compared).
  std::vector<RecordedRequest> RequestsTo(std::string_view method, std::string_view path) const;
  /// Returns true as soon as a request with this method and exact path has been recorded (at
  /// once when one was already), false when none comes within `hang_limit` or the service stops.
  bool WaitForRequest(std::string_view method, std::string_view path,
                      std::chrono::milliseconds hang_limit = std::chrono::seconds(60)) const;
  /// Returns true once a reply of a `stall_body` rule has sent its first half and stalls
  /// (at once when one already did), false when none does within `hang_limit`. When the client
  /// runs in this process, it returns only once the client has read all that was sent.
  bool WaitForStalledReply(std::chrono::milliseconds hang_limit = std::chrono::seconds(60)) const;
  void ClearRequests();

  std::vector<FakeJob> Jobs() const;
  std::optional<FakeJob> Job(const std::string& id) const;
  /// Moves a job to "completed" or to "failed" at once.
  void CompleteJob(const std::string& id);
  void FailJob(const std::string& id, std::string error = "translation failed");
  /// The result reply the service gives (or would give) for a job, derived from its request.
  nlohmann::json ResultFor(const std::string& id) const;
  /// Whether the onboarding step was reported complete.
  bool OnboardingCompleted() const;
  /// Forgets requests, jobs and sign-in sessions.
  void Reset();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkorin::testing
