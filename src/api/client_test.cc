// The transport: address rules, headers, the token, the status table, size limits, time-outs,
// cancellation and debug output, against the fake service; kept connections against a server
// of the test's own.
#include "api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "api/client_test_support.h"
#include "api/errors.h"

namespace velkorin::api {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(APIURLTest, AcceptsHTTPSAndLocalHTTPOnly) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://api.example.com", true},
      {"HTTPS://api.example.com/", true},
      {"https://", true},
      {"http://localhost", true},
      {"http://localhost:8080", true},
      {"http://127.0.0.1:9000/base", true},
      {"http://user@localhost:1", true},
      {"http://LOCALHOST", false},
      {"http://[::1]:8080", false},
      {"http://example.com", false},
      {"http://127.0.0.2", false},
      {"ftp://localhost", false},
      {"localhost:8080", false},
      {"not a url", false},
      {"http://localhost:port", false},
      {"https://a b", false},
      {"https://ok\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAcceptedAPIURL(c.url), c.accepted) << c.url;
}

class ClientTest : public ClientFixture {};

TEST_F(ClientTest, CustomAddressIsAnnouncedAndUsed) {
  auto client = MakeClient();
  EXPECT_EQ(client->BaseURL(), service.URL());
  EXPECT_EQ(err.str(),
            "Warning: Using custom API URL from VELKORIN_API_URL: " + service.URL() + "\n");
}

TEST_F(ClientTest, RefusedAddressFallsBackToBuiltIn) {
  auto client = MakeClient(true, {{"VELKORIN_API_URL", "http://example.com"}});
  EXPECT_EQ(client->BaseURL(), DefaultBaseURL());
  EXPECT_EQ(err.str(),
            "Warning: Ignoring invalid VELKORIN_API_URL value: http://example.com (must be HTTPS "
            "or localhost HTTP)\n[DEBUG] Using API URL: " +
                std::string(DefaultBaseURL()) + "\n");
}

TEST_F(ClientTest, EmptyAddressIsUnset) {
  auto client = MakeClient(true, {{"VELKORIN_API_URL", ""}});
  EXPECT_EQ(client->BaseURL(), DefaultBaseURL());
  EXPECT_EQ(err.str(), "");
}

TEST_F(ClientTest, PasswordInAddressIsNotShown) {
  auto client = MakeClient(false, {{"VELKORIN_API_URL", "https://me:secret@example.com"}});
  EXPECT_EQ(client->BaseURL(), "https://me:secret@example.com");
  EXPECT_THAT(err.str(), Not(HasSubstr("secret")));
  EXPECT_THAT(err.str(), HasSubstr("https://me:xxxxx@example.com"));
}

TEST_F(ClientTest, DebugFromEnvironmentOnAnyValue) {
  for (const char* value : {"0", "false", "1"}) {
    EXPECT_TRUE(MakeClient(false, {{"VELKORIN_DEBUG", value}})->Debug()) << value;
  }
  EXPECT_FALSE(MakeClient(false, {{"VELKORIN_DEBUG", ""}})->Debug());
}

TEST_F(ClientTest, SendsHeadersAndFreshTokenEveryTime) {
  auto client = MakeClient();
  client->SetProjectID("  proj-1 \t");
  ASSERT_TRUE(client->GetAccount(ctx));
  token = "second-token";
  service.AcceptToken("second-token");
  ASSERT_TRUE(client->GetPendingJobs(ctx));
  EXPECT_EQ(token_calls, 2);

  auto reqs = service.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer test-token");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "velkorin-cli/1.2.3");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("X-Velkorin-Project-Id"), std::nullopt);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer second-token");
  EXPECT_EQ(reqs[1].Header("X-Velkorin-Project-Id"), "proj-1");
}

TEST_F(ClientTest, BlankProjectIDSendsNoHeader) {
  auto client = MakeClient();
  client->SetProjectID("   ");
  ASSERT_TRUE(client->GetPendingJobs(ctx));
  EXPECT_EQ(service.Requests().at(0).Header("X-Velkorin-Project-Id"), std::nullopt);
}

TEST_F(ClientTest, TokenErrorComesBackUnchangedAndNothingIsSent) {
  clierror::Error no_credentials = clierror::Plain("no credentials");
  ClientOptions o;
  o.err = &err;
  o.getenv = [this](const std::string& n) -> std::optional<std::string> {
    if (n == "VELKORIN_API_URL") return service.URL();
    return std::nullopt;
  };
  o.token_provider = [&]() -> clierror::Result<std::string> {
    return clierror::Fail(no_credentials);
  };
  auto failing = NewClient(false, o);
  auto got = failing->GetAccount(ctx);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().SameAs(no_credentials));
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(ClientTest, ControlCharactersInHeaderValuesAreRefusedBeforeSending) {
  const std::string bad_tokens[] = {"tok\r\nX-Evil: 1", "tok\n", "tok\x01", std::string("to\0k", 4),
                                    "tok\x7f"};
  for (const std::string& bad : bad_tokens) {
    token = bad;
    auto got = MakeClient()->GetAccount(ctx);
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().Text(), HasSubstr("control character"));
  }
  token = "test-token";
  auto client = MakeClient();
  client->SetProjectID("proj\nX-Evil: 1");
  auto got = client->GetPendingJobs(ctx);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Text(), HasSubstr("project id"));
  EXPECT_TRUE(service.Requests().empty());
}

struct StatusCase {
  int status;
  std::string body;
  std::string message;
};

TEST_F(ClientTest, StatusTable) {
  const StatusCase cases[] = {
      {401, R"({"error":"ignored"})", "Authentication failed"},
      {403, "", "Access denied. Please check your account permissions"},
      {500, "boom", "Server error. Please try again later or contact support"},
      {502, "", "Server error. Please try again later or contact support"},
      {503, "", "Server error. Please try again later or contact support"},
      {404, R"({"error":"  job not found  ","message":"m"})", "job not found"},
      {409, R"({"message":" only message "})", "only message"},
      {400, R"({"error":"","message":""})", R"({"error":"","message":""})"},
      {400, R"({"detail":"x"})", R"({"detail":"x"})"},
      {404, "  \n ", "HTTP error: status 404"},
      {404, "", "HTTP error: status 404"},
      {501, " plain text ", "plain text"},
      {202, R"({"job_id":"x"})", R"({"job_id":"x"})"},
      {504, "", "HTTP error: status 504"},
  };
  auto client = MakeClient();
  for (const StatusCase& c : cases) {
    service.FailNext("GET", "/api/v1/account", c.status, c.body);
    auto got = client->GetAccount(ctx);
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().Text(), c.message) << c.status;
    EXPECT_TRUE(IsHTTPStatusError(got.error(), c.status));
    EXPECT_FALSE(IsRateLimitedError(got.error()).first);
  }
}

TEST_F(ClientTest, NoContentIsSuccess) {
  auto client = MakeClient();
  service.FailNext("POST", "/api/v1/translate/job-1/acknowledge", 204);
  EXPECT_TRUE(client->AcknowledgeJob(ctx, "job-1"));
  service.FailNext("POST", "/api/v1/translate/job-1/acknowledge", 201);
  EXPECT_TRUE(client->AcknowledgeJob(ctx, "job-1"));
}

TEST_F(ClientTest, RedirectIsNotFollowed) {
  testing::FakeRule rule;
  rule.method = "GET";
  rule.path = "/api/v1/account";
  rule.status = 302;
  rule.headers = {{"Location", service.URL() + "/api/v1/elsewhere"}};
  service.AddRule(rule);
  auto got = MakeClient()->GetAccount(ctx);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsHTTPStatusError(got.error(), 302));
  EXPECT_EQ(got.error().Text(), "HTTP error: status 302");
  EXPECT_EQ(service.Requests().size(), 1u);
}

struct RetryCase {
  std::optional<std::string> header;
  std::chrono::nanoseconds delay;
  std::string message;
};

TEST_F(ClientTest, RateLimitCarriesTheDelay) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // The clock stands 0.2 s after a whole second, so a date 91 s on is 90.8 s away.
  clock.Advance(milliseconds(200));
  const RetryCase cases[] = {
      {"120", seconds(120), "Rate limit exceeded. Please retry after 120 seconds"},
      {"Tue, 14 Nov 2023 22:14:51 GMT", milliseconds(90800),
       "Rate limit exceeded. Please retry after 91 seconds"},
      {"0", seconds(0), "Rate limit exceeded. Please retry after 0 seconds"},
      {"-5", seconds(0), "Rate limit exceeded. Please retry after -5 seconds"},
      {"1.5", seconds(0), "Rate limit exceeded. Please retry after 1.5 seconds"},
      {"Mon, 13 Nov 2023 00:00:00 GMT", seconds(0),
       "Rate limit exceeded. Please retry after Mon, 13 Nov 2023 00:00:00 GMT seconds"},
      {"99999999999999999999999", kMaxRetryAfter,
       "Rate limit exceeded. Please retry after 86400 seconds"},
      {"Fri, 31 Dec 9999 23:59:59 GMT", kMaxRetryAfter,
       "Rate limit exceeded. Please retry after 86400 seconds"},
      {std::nullopt, seconds(0), "Rate limit exceeded. Please try again later"},
  };
  auto client = MakeClient();
  for (const RetryCase& c : cases) {
    service.RateLimitNext("POST", "/api/v1/translate/job-1/confirm", c.header);
    auto got = client->ConfirmTranslationJob(ctx, "job-1");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), c.message) << c.header.value_or("(none)");
    const auto* status = got.error().As<HTTPStatusError>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->RetryAfter(), c.delay) << c.header.value_or("(none)");
    // What a caller waits is held to a minute, however long the service asks for.
    auto [limited, delay] = IsRateLimitedError(clierror::Prefix("outer", got.error()));
    EXPECT_TRUE(limited);
    EXPECT_EQ(delay, std::min<std::chrono::nanoseconds>(c.delay, seconds(60)))
        << c.header.value_or("(none)");
  }
}

TEST_F(ClientTest, ReplyOverTenMebibytesFailsCleanly) {
  std::string body = R"({"email":"a@b.c"})";
  body.resize(kMaxResponseBody + 1, ' ');
  testing::FakeRule rule;
  rule.path = "/api/v1/account";
  rule.status = 200;
  rule.body = body;
  service.AddRule(rule);
  auto got = MakeClient()->GetAccount(ctx);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "Failed to decode response: the reply is larger than 10485760 bytes");
}

TEST_F(ClientTest, TransportStopsReadingAtTheLimit) {
  testing::FakeRule rule;
  rule.path = "/big";
  rule.status = 200;
  rule.body = std::string(100000, 'x');
  service.AddRule(rule);
  HTTPRequest request;
  request.url = service.URL() + "/big";
  request.body_limit = [](long status) { return status == 200 ? size_t{1000} : size_t{0}; };
  auto reply = SendHTTP(request);
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body.size(), 1000u);
  EXPECT_TRUE(reply->body_truncated);
  EXPECT_FALSE(reply->read_error.has_value());
}

TEST_F(ClientTest, ErrorBodyIsReadUpTo256KiB) {
  std::string body(kMaxErrorBody + 5000, 'e');
  service.FailNext("GET", "/api/v1/account", 400, body);
  auto got = MakeClient()->GetAccount(ctx);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text().size(), kMaxErrorBody);
}

TEST_F(ClientTest, UndecodableRepliesFail) {
  auto client = MakeClient();
  for (const char* body : {"", "{", R"({"usage":{"current":1.0}})", R"({"email":5})", "[]"}) {
    testing::FakeRule rule;
    rule.path = "/api/v1/account";
    rule.status = 200;
    rule.body = body;
    service.AddRule(rule);
    auto got = client->GetAccount(ctx);
    ASSERT_FALSE(got) << body;
    EXPECT_THAT(got.error().Text(), StartsWith("Failed to decode response: ")) << body;
  }
}

// A socket bound to a port of 127.0.0.1 that the system picked, and the port.
int BoundSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A port on which nothing listens: bound, then released.
int FreePort() {
  int port = 0;
  close(BoundSocket(port));
  return port;
}

TEST_F(ClientTest, ConnectionRefusedIsANetworkError) {
  const std::string address = "http://127.0.0.1:" + std::to_string(FreePort());
  auto client = MakeClient(false, {{"VELKORIN_API_URL", address}});
  auto got = client->GetAccount(ctx);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Text(), StartsWith("Cannot reach the translation service at " + address +
                                             ": Get \"http://127.0.0.1:"));
  ASSERT_NE(got.error().As<UnreachableServiceDetail>(), nullptr);
  EXPECT_EQ(got.error().As<UnreachableServiceDetail>()->BaseURL(), address);
  // Wrapped as a step's failure, the advice is still the network's, not a login.
  const clierror::Error step = clierror::Prefix("Authentication failed", got.error());
  EXPECT_THAT(clierror::SuggestedFix(step),
              AllOf(HasSubstr("network"), HasSubstr("VELKORIN_API_URL")));
}

TEST_F(ClientTest, TimeOutIsANetworkError) {
  service.SlowDown("GET", "/api/v1/account", std::chrono::seconds(20));
  ClientOptions o;
  o.err = &err;
  o.timeout = std::chrono::milliseconds(150);
  o.token_provider = [] { return clierror::Result<std::string>("test-token"); };
  o.getenv = [this](const std::string& n) -> std::optional<std::string> {
    if (n == "VELKORIN_API_URL") return service.URL();
    return std::nullopt;
  };
  auto got = NewClient(false, o)->GetAccount(ctx);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Text(), StartsWith("Cannot reach the translation service at "));
  EXPECT_THAT(got.error().Text(), HasSubstr("imed out"));
}

TEST_F(ClientTest, StallWhileReadingIsAReadError) {
  testing::FakeRule rule;
  rule.path = "/api/v1/account";
  rule.status = 200;
  rule.body = R"({"email":"a@b.c"})";
  rule.stall_body = true;
  rule.delay = std::chrono::seconds(20);
  service.AddRule(rule);
  // The run ends once the headers and half of the body have arrived, however long they took.
  auto ends = ctx.WithCancel();
  std::thread canceller([&] {
    EXPECT_TRUE(service.WaitForStalledReply());
    ends.Cancel();
  });
  auto got = MakeClient()->GetAccount(ends);
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "Failed to read response: Get \"" + service.URL() +
                                    "/api/v1/account\": context canceled");
  // A deadline that ended the run is named as such.
  auto expired = ctx.WithTimeout(std::chrono::nanoseconds(0));
  auto late = MakeClient()->GetAccount(expired);
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Text(), HasSubstr(": context deadline exceeded"));
}

TEST_F(ClientTest, CancelledContextStopsTheRequest) {
  auto cancelled = ctx.WithCancel();
  cancelled.Cancel();
  auto got = MakeClient()->GetAccount(cancelled);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Text(), HasSubstr(": context canceled"));
  EXPECT_TRUE(service.Requests().empty());

  service.SlowDown("GET", "/api/v1/account", std::chrono::seconds(20));
  auto running = ctx.WithCancel();
  std::thread canceller([&] {
    EXPECT_TRUE(service.WaitForRequest("GET", "/api/v1/account"));
    running.Cancel();
  });
  got = MakeClient()->GetAccount(running);
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Text(), HasSubstr(": context canceled"));
}

TEST_F(ClientTest, DebugLinesShowBodiesButNeverSecrets) {
  auto client = MakeClient(true);
  err.str("");
  ASSERT_TRUE(client->GetAccount(ctx));
  std::string out = err.str();
  EXPECT_THAT(out, HasSubstr("[DEBUG] Request: GET " + service.URL() + "/api/v1/account\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Response: 200 200 OK\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Response body: {\"email\":\"dev@example.com\""));
  EXPECT_THAT(out, Not(HasSubstr("test-token")));
  EXPECT_THAT(out, Not(HasSubstr("Authorization")));

  err.str("");
  service.FailNext("POST", "/api/v1/cli/auth/verify", 400, R"({"error":"bad token tok-9"})");
  EXPECT_FALSE(client->VerifyToken(ctx, "tok-9"));
  ASSERT_TRUE(client->RevokeToken(ctx, "tok-9"));
  out = err.str();
  EXPECT_THAT(out, HasSubstr("[DEBUG] Body: [REDACTED]\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Error body: [REDACTED]\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] Request: DELETE " + service.URL() + "/api/v1/cli/tokens\n"));
  EXPECT_THAT(out, Not(HasSubstr("tok-9")));

  err.str("");
  service.FailNext("GET", "/api/v1/account", 404, "gone");
  EXPECT_FALSE(client->GetAccount(ctx));
  EXPECT_THAT(err.str(),
              HasSubstr("[DEBUG] Response: 404 404 Not Found\n[DEBUG] Error body: gone\n"));

  // Nothing the service sends reaches the terminal raw: a body that is no JSON, with the
  // controls that retitle, ring and clear it, and an error text with a C1 CSI and a bidi
  // override, in the debug lines and in the error itself.
  err.str("");
  service.FailNext("GET", "/api/v1/account", 200, "\x1b]0;owned\x07\x1b[2J not json");
  EXPECT_FALSE(client->GetAccount(ctx));
  service.FailNext("GET", "/api/v1/account", 400, R"({"error": "bad \u009b2J \u202eexe.txt"})");
  auto refused = client->GetAccount(ctx);
  ASSERT_FALSE(refused);
  for (const std::string& shown : {err.str(), refused.error().Text()}) {
    EXPECT_EQ(shown.find_first_of("\x07\x1b"), std::string::npos) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("\xc2\x9b")));
    EXPECT_THAT(shown, Not(HasSubstr("\u202e")));
  }
  EXPECT_THAT(err.str(), HasSubstr("[DEBUG] Response body: \\x1b]0;owned\\x07\\x1b[2J not json\n"));
  EXPECT_THAT(refused.error().Text(), HasSubstr("bad \\u009b2J \\u202eexe.txt"));
}

// A server on a port of its own that answers by a script, for what the fake service cannot
// show: which connection each request came over. `replies` are, connection by connection, the
// replies it sends, one for each request it reads; an empty one answers nothing, and the
// connection is closed, as a service does that drops an idle connection just as the client
// sends over it. A connection is closed once its replies have run out.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::vector<std::string>> replies)
      : replies_(std::move(replies)) {
    listener_ = BoundSocket(port_);
    listen(listener_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The requests read, connection by connection, once the script has run out.
  std::vector<std::vector<std::string>> Finish() {
    if (thread_.joinable()) thread_.join();
    return requests_;
  }

 private:
  void Serve() {
    for (const std::vector<std::string>& replies : replies_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) return;  // the client gave up
      const int conn = accept(listener_, nullptr, nullptr);
      requests_.emplace_back();
      for (const std::string& reply : replies) {
        std::string request = ReadRequest(conn);
        if (request.empty()) break;
        requests_.back().push_back(request);
        if (reply.empty()) break;
        send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(conn);
    }
  }
  // One request, head and body, or "" when the connection ends first.
  static std::string ReadRequest(int conn) {
    std::string text;
    char buf[4096];
    size_t head_end = std::string::npos;
    size_t want = 0;
    while (head_end == std::string::npos || text.size() < want) {
      pollfd ready{conn, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) return "";
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return "";
      text.append(buf, static_cast<size_t>(n));
      if (head_end == std::string::npos &&
          (head_end = text.find("\r\n\r\n")) != std::string::npos) {
        const size_t length = text.find("Content-Length: ");
        want = head_end + 4 +
               (length < head_end ? std::strtoul(text.c_str() + length + 16, nullptr, 10) : 0);
      }
    }
    return text;
  }

  std::vector<std::vector<std::string>> replies_;
  std::vector<std::vector<std::string>> requests_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(TransportTest, ConnectionsAreKeptAndOneDroppedWhileIdleIsReplaced) {
  auto reply = [](std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
  };
  // The second request goes over the first connection, which the server then drops unanswered;
  // the third comes on a connection of its own.
  ScriptedServer server({{reply("first"), ""}, {reply("second"), reply("third")}});
  HTTPRequest get;
  get.url = server.URL() + "/a";
  auto first = SendHTTP(get);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->body, "first");
  HTTPRequest post;
  post.method = "POST";
  post.url = server.URL() + "/b";
  post.body = "payload";
  auto second = SendHTTP(post);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(second->body, "second");
  auto third = SendHTTP(get);
  ASSERT_TRUE(third) << third.error().Text();
  EXPECT_EQ(third->body, "third");

  const auto requests = server.Finish();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(requests[0].size(), 2u);
  EXPECT_THAT(requests[0][0], StartsWith("GET /a "));
  EXPECT_THAT(requests[0][1], StartsWith("POST /b "));
  ASSERT_EQ(requests[1].size(), 2u);
  // Sent again whole, body and all.
  EXPECT_THAT(requests[1][0], AllOf(StartsWith("POST /b "), HasSubstr("\r\n\r\npayload")));
  EXPECT_THAT(requests[1][1], StartsWith("GET /a "));
}

TEST_F(ClientTest, WorkersShareOneClient) {
  auto client = MakeClient(true);
  std::vector<std::thread> workers;
  std::atomic<int> ok{0};
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (client->GetAccount(ctx)) ++ok;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(ok, 40);
  std::istringstream lines(err.str());
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.starts_with("[DEBUG] ") || line.starts_with("Warning: ")) << line;
  }
}

}  // namespace
}  // namespace velkorin::api
