// The server, the recording, the rules, the sign-in and account endpoints and the public API of
// the fake service; the translation jobs are in fake_service_jobs.cc.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/fake_service/fake_service_internal.h"

namespace velkorin::testing {

namespace {

using nlohmann::json;

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, so each byte passes through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool RuleMatches(const FakeRule& rule, const RecordedRequest& req) {
  if (!rule.method.empty() && rule.method != req.method) return false;
  if (rule.path.ends_with('*')) {
    return req.path.starts_with(std::string_view(rule.path).substr(0, rule.path.size() - 1));
  }
  return rule.path == req.path;
}

// The path's segments, each percent-decoded by itself so that an escaped "/" stays inside its
// segment ("/a/b%2Fc" gives "a", "b/c").
std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  // Starts past the leading slash. The test below is <= so that a final slash yields a last, empty
  // segment: "/a/" gives "a" and "", and so does not pass for "/a" where Serve compares segment
  // counts.
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    out.push_back(PercentDecode(path.substr(pos, next - pos), false));
    pos = next + 1;
  }
  return out;
}

void WriteReply(httplib::Response& res, const FakeReply& r) {
  res.status = r.status;
  // A null body leaves the reply without content or content type, as the 204 answers need.
  if (r.status == 204 || r.body.is_null()) return;
  res.set_content(r.body.dump(), "application/json");
}

}  // namespace

FakeReply ErrorReply(int status, std::string message) {
  return FakeReply{status, json{{"error", std::move(message)}}};
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". An escape that is cut short or
// holds a non-hex digit, such as "%4" at the end or "%zz", is copied as it stands. Query text has
// "+" read as a space; path segments keep it.
std::string PercentDecode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the code of "/".
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// ---- RecordedRequest ----

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  std::string want = Lower(name);
  for (const auto& [k, v] : headers) {
    if (Lower(k) == want) return v;
  }
  return std::nullopt;
}

// Splits on "&" and the first "=" before decoding, so an escaped separator stays part of its name
// or value. "ids%5B%5D=a&ids%5B%5D=b+c" gives "a" and "b c" for "ids[]"; a name without "=" counts
// as an empty value.
std::vector<std::string> RecordedRequest::QueryValues(std::string_view name) const {
  std::vector<std::string> out;
  std::string_view q = query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    size_t eq = pair.find('=');
    std::string key = PercentDecode(pair.substr(0, eq), true);
    if (key == name) {
      out.push_back(eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> RecordedRequest::Bearer() const {
  auto auth = Header("Authorization");
  // The scheme is matched with exact case and one space; 7 is the length of "Bearer ".
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  return auth->substr(7);
}

// The false turns off exceptions, so a malformed body, an empty one included, comes back as a
// discarded value that is neither null nor an object. The body checks in Serve rely on that to
// refuse it.
json RecordedRequest::JSONBody() const { return json::parse(body, nullptr, false); }

json RecordedRequest::ToJSON() const {
  json h = json::array();
  // Headers go out as a list of pairs, since an object would merge headers that share a name.
  for (const auto& [k, v] : headers) h.push_back(json::array({k, v}));
  return json{{"method", method}, {"path", path}, {"query", query}, {"headers", h}, {"body", body}};
}

// ---- the server ----

std::string FakeService::Impl::HeaderFault(const RecordedRequest& req) const {
  // Checks run in a fixed order and the first fault found is the one reported, so a request with
  // several faults names just one.
  if (!config.check_headers) return "";
  auto agent = req.Header("User-Agent");
  if (!agent || !agent->starts_with("velkorin-cli/")) {
    return "User-Agent must begin with velkorin-cli/, got " + agent.value_or("(none)");
  }
  auto type = req.Header("Content-Type");
  // The comparison is exact and covers requests of every method, GET included. A missing header
  // compares unequal, and so does a value with parameters such as a charset.
  if (type != "application/json") {
    return "Content-Type must be application/json, got " + type.value_or("(none)");
  }
  bool sign_in = req.path.starts_with("/api/v1/cli/auth");
  if (sign_in && req.Header("Authorization")) {
    return "sign-in requests must not carry an Authorization header";
  }
  bool translate = req.path.starts_with("/api/v1/translate");
  auto project = req.Header("X-Velkorin-Project-Id");
  if (!translate && project) return "only translation requests carry X-Velkorin-Project-Id";
  // A missing header compares unequal to the required id and is refused. With no id required, a
  // translation request may carry any project id or none.
  if (translate && !config.require_project_id.empty() && project != config.require_project_id) {
    return "X-Velkorin-Project-Id must be " + config.require_project_id + ", got " +
           project.value_or("(none)");
  }
  return "";
}

void FakeService::Impl::Handle(const httplib::Request& hreq, httplib::Response& hres) {
  RecordedRequest req;
  req.method = hreq.method;
  // The raw target is used so that the recorded path and query keep their escapes; rules and
  // RequestsTo compare against that form.
  std::string_view target = hreq.target;
  size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  for (const auto& [k, v] : hreq.headers) {
    // The server library adds these itself; they were never sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
      continue;
    }
    req.headers.emplace_back(k, v);
  }
  req.body = hreq.body;

  // HandleControl takes mu itself, so it runs before the lock below. Requests it answers are
  // neither recorded nor matched against rules; an unknown control path goes on as an ordinary
  // request.
  if (req.path.starts_with("/_fake/") && HandleControl(req, hres)) return;

  std::unique_lock lock(mu);
  // Recording comes before rules and checks, so a test also sees the requests that are then
  // refused or delayed.
  requests.push_back(req);
  cv.notify_all();  // for WaitForRequest

  std::optional<FakeRule> rule;
  for (auto it = config.rules.begin(); it != config.rules.end(); ++it) {
    if (!RuleMatches(*it, req)) continue;
    // The rule is copied because the erase below destroys the original, and because the delay
    // releases mu, during which another thread may change the list.
    rule = *it;
    // With times = 2 the first match leaves 1 and the second reaches 0 and removes the rule. A
    // count that is not positive is left alone, so such a rule stays until it is cleared or the
    // configuration is replaced.
    if (it->times > 0 && --it->times == 0) config.rules.erase(it);
    // One request uses one rule. A lasting pass_through rule therefore hides later rules that
    // match the same requests.
    break;
  }
  if (rule) {
    if (rule->delay.count() > 0 && !rule->stall_body) {
      // Waiting on cv releases mu, so other requests are served meanwhile, and the destructor can
      // end the wait by setting stopping.
      cv.wait_for(lock, rule->delay, [&] { return stopping; });
    }
    if (!rule->pass_through) {
      hres.status = rule->status;
      for (const auto& [k, v] : rule->headers) hres.set_header(k, v);
      if (rule->stall_body && !rule->body.empty()) {
        // The server calls the provider after Handle has returned, when the local rule is gone, so
        // the body is held by shared ownership and the delay by copy. By then mu is released too,
        // so the provider can lock it.
        auto body = std::make_shared<std::string>(rule->body);
        auto delay = rule->delay;
        hres.set_content_provider(
            body->size(), rule->content_type,
            [this, body, delay, port = hreq.remote_port](size_t offset, size_t,
                                                         httplib::DataSink& sink) {
              // The full length is announced up front and the body leaves in two calls: for 10
              // bytes the first sends 5 and stalls, and the second comes with offset 5 and sends
              // the rest. A one-byte body has a half of 0 and goes out whole, without a stall.
              size_t half = body->size() / 2;
              if (offset == 0 && half > 0) {
                sink.write(body->data(), half);
                std::unique_lock l(mu);
                // Counted only after the write, so a waiter that sees the count knows the first
                // half has been handed to the socket.
                ++stalled_replies;
                stalled_client_port = port;
                cv.notify_all();  // for WaitForStalledReply
                cv.wait_for(l, delay, [&] { return stopping; });
                return true;
              }
              sink.write(body->data() + offset, body->size() - offset);
              return true;
            });
      } else if (!rule->body.empty()) {
        hres.set_content(rule->body, rule->content_type);
      }
      return;
    }
  }

  if (!req.path.starts_with("/api/")) {
    WriteReply(hres, ErrorReply(404, "not found: " + req.path));
    return;
  }
  // Header faults are looked for before the token, so a request with both problems gets 400 and
  // not 401.
  if (std::string fault = HeaderFault(req); !fault.empty()) {
    WriteReply(hres, ErrorReply(400, "fake service: " + fault));
    return;
  }
  if (!req.path.starts_with("/api/v1/cli/auth")) {
    auto auth = req.Header("Authorization");
    bool ok = auth && auth->starts_with("Bearer ") && config.tokens.contains(auth->substr(7));
    if (!ok) {
      WriteReply(hres, ErrorReply(401, "invalid or missing token"));
      return;
    }
  }
  // Serve runs with mu still held, so it and the job functions it calls may use sessions, jobs and
  // config without locking.
  WriteReply(hres, Serve(req));
}

FakeReply FakeService::Impl::Serve(const RecordedRequest& req) {
  // Routing uses decoded segments, so an id with an escaped slash stays one segment. The caller
  // has checked that the path begins with "/api/", which makes seg[0] certain.
  std::vector<std::string> seg = Segments(req.path);
  // seg[0] == "api", seg[1] == "v1"
  if (seg.size() < 3 || seg[1] != "v1") return ErrorReply(404, "not found: " + req.path);
  const std::string& m = req.method;
  auto body = req.JSONBody();

  if (seg[2] == "cli" && seg.size() >= 4 && seg[3] == "auth") {
    if (seg.size() == 4 && m == "POST") {
      // Accepts a JSON null, an object without organization_identifier, or one where it is a
      // string. The contains test comes first because indexing a missing key of a mutable object
      // would insert it.
      if (!body.is_null() && !(body.is_object() && (!body.contains("organization_identifier") ||
                                                    body["organization_identifier"].is_string()))) {
        return ErrorReply(400, "fake service: body must be null or {\"organization_identifier\"}");
      }
      std::string sid = "sess-" + std::to_string(next_session++);
      sessions[sid] = Session{};
      const FakeSignIn& si = config.sign_in;
      return FakeReply{
          200,
          json{{"browser_url", si.browser_url.empty() ? url + "/browser/" + sid : si.browser_url},
               {"poll_url", si.poll_url.empty() ? "/api/v1/cli/auth/poll/" + sid : si.poll_url},
               {"verification_code", config.sign_in.verification_code}}};
    }
    if (seg.size() == 5 && seg[4] == "verify" && m == "POST") {
      if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) {
        return ErrorReply(400, "fake service: body must be {\"token\"}");
      }
      if (!config.tokens.contains(body["token"].get<std::string>())) {
        return ErrorReply(401, "invalid token");
      }
      return FakeReply{200, json{{"email", config.sign_in.email},
                                 {"organization",
                                  {{"id", config.sign_in.organization_id},
                                   {"name", config.sign_in.organization_name}}}}};
    }
    if (seg.size() == 6 && seg[4] == "poll") {
      auto it = sessions.find(seg[5]);
      if (it == sessions.end()) return ErrorReply(404, "no sign-in session " + seg[5]);
      Session& s = it->second;
      if (m == "DELETE") {
        // The session is marked and not erased, so later polls answer "cancelled" instead of 404.
        // The mark is tested before the poll count and so wins over any configured outcome.
        s.cancelled = true;
        return FakeReply{204, nullptr};
      }
      if (m != "GET") return ErrorReply(405, "method not allowed");
      if (s.cancelled) return FakeReply{200, json{{"status", "cancelled"}}};
      // With pending_polls = 1 the first poll compares 0 < 1 and is pending; the second compares 1
      // < 1 and gets the outcome. With 0 the first poll already gets it.
      if (s.polls++ < config.sign_in.pending_polls) {
        return FakeReply{200, json{{"status", "pending"}}};
      }
      const FakeSignIn& si = config.sign_in;
      if (si.outcome != "complete") return FakeReply{200, json{{"status", si.outcome}}};
      // Accepted before the reply leaves, so the client can use the token in its very next
      // request.
      config.tokens.insert(si.token);
      return FakeReply{200, json{{"status", "complete"},
                                 {"auth_token", si.token},
                                 {"email", si.email},
                                 {"organization",
                                  {{"id", si.organization_id}, {"name", si.organization_name}}}}};
    }
    return ErrorReply(404, "not found: " + req.path);
  }
  // This path lies outside /api/v1/cli/auth, so the caller has already been asked for an accepted
  // bearer token. Revoking an unknown token also answers 204.
  if (seg[2] == "cli" && seg.size() == 4 && seg[3] == "tokens" && m == "DELETE") {
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) {
      return ErrorReply(400, "fake service: body must be {\"token\"}");
    }
    config.tokens.erase(body["token"].get<std::string>());
    return FakeReply{204, nullptr};
  }
  if (req.path == "/api/v1/onboarding/steps/tutorial_init/complete" && m == "POST") {
    onboarding_completed = true;
    return FakeReply{204, nullptr};
  }
  if (req.path == "/api/v1/account" && m == "GET") return FakeReply{200, config.account};

  // The segment count is part of each route: DELETE takes four segments, the others below the root
  // take five. The fixed "jobs" routes are tried before those that read seg[3] as a job id.
  if (seg[2] == "translate") {
    if (seg.size() == 3 && m == "POST") return CreateJob(req);
    if (seg.size() == 5 && seg[3] == "jobs" && seg[4] == "status" && m == "GET") {
      return JobStatuses(req);
    }
    if (seg.size() == 5 && seg[3] == "jobs" && seg[4] == "pending" && m == "GET") {
      return PendingJobs();
    }
    if (seg.size() == 4 && m == "DELETE") return CancelJob(seg[3]);
    if (seg.size() == 5 && seg[4] == "confirm" && m == "POST") return ConfirmJob(seg[3]);
    if (seg.size() == 5 && seg[4] == "result" && m == "GET") return JobResult(seg[3]);
    if (seg.size() == 5 && seg[4] == "acknowledge" && m == "POST") return AcknowledgeJob(seg[3]);
  }
  return ErrorReply(404, "not found: " + m + " " + req.path);
}

// Returns false when no control endpoint matches, and Handle then treats the request as any other.
bool FakeService::Impl::HandleControl(const RecordedRequest& req, httplib::Response& hres) {
  std::lock_guard lock(mu);
  auto reply = [&](int status, const json& body) {
    hres.status = status;
    hres.set_content(body.dump(), "application/json");
  };
  if (req.path == "/_fake/requests" && req.method == "GET") {
    json all = json::array();
    for (const auto& r : requests) all.push_back(r.ToJSON());
    reply(200, all);
    return true;
  }
  if (req.path == "/_fake/jobs" && req.method == "GET") {
    json all = json::array();
    for (const auto& j : jobs) all.push_back(j.ToJSON());
    reply(200, all);
    return true;
  }
  if (req.path == "/_fake/reset" && req.method == "POST") {
    requests.clear();
    jobs.clear();
    sessions.clear();
    // Seeding follows the clearing, or the configured pending jobs would be wiped along with the
    // old ones.
    SeedPendingJobs(config.pending_jobs);
    reply(200, json::object());
    return true;
  }
  if ((req.path == "/_fake/config" || req.path == "/_fake/rules") && req.method == "POST") {
    json body = req.JSONBody();
    if (req.path == "/_fake/config") {
      // The body is parsed in full before anything is assigned, so a faulty configuration leaves
      // the current one in force.
      auto parsed = ParseFakeServiceConfig(body);
      if (!parsed) {
        reply(400, json{{"error", parsed.error()}});
        return true;
      }
      config = std::move(*parsed);
      SeedPendingJobs(config.pending_jobs);
    } else {
      auto parsed = ParseFakeRule(body);
      if (!parsed) {
        reply(400, json{{"error", parsed.error()}});
        return true;
      }
      config.rules.push_back(std::move(*parsed));
    }
    reply(200, json::object());
    return true;
  }
  return false;
}

// ---- public API ----

FakeService::FakeService(FakeServiceConfig config) : impl_(std::make_unique<Impl>()) {
  // The handler below keeps a reference to the Impl, which lives on the heap at a fixed address
  // until the destructor has joined the thread.
  Impl& im = *impl_;
  im.config = std::move(config);
  // Done before the server thread exists, so no lock is needed here.
  im.SeedPendingJobs(im.config.pending_jobs);
  auto handler = [&im](const httplib::Request& req, httplib::Response& res) {
    im.Handle(req, res);
  };
  im.server.Get(".*", handler);
  im.server.Post(".*", handler);
  im.server.Put(".*", handler);
  im.server.Patch(".*", handler);
  im.server.Delete(".*", handler);
  im.server.Options(".*", handler);
  // A connection kept idle holds a thread of the server for a second at most, and stop() waits
  // for it. Replies go out at once, not held back until the client acknowledges the last packet.
  im.server.set_keep_alive_timeout(1);
  // A limit of one request makes the server close each connection after its reply.
  if (!im.config.keep_alive) im.server.set_keep_alive_max_count(1);
  im.server.set_tcp_nodelay(true);
  // Binding is separate from listening so that the port, and with it the URL, is known before the
  // thread starts and a failed bind can throw from the constructor.
  im.port = im.server.bind_to_any_port("127.0.0.1");
  if (im.port <= 0) throw std::runtime_error("fake service: cannot bind to 127.0.0.1");
  im.url = "http://127.0.0.1:" + std::to_string(im.port);
  im.thread = std::thread([&im] { im.server.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so the destructor must not come before that.
  while (!im.server.is_running()) std::this_thread::yield();
}

FakeService::~FakeService() {
  {
    // stopping is set under mu so that a handler between testing its condition and going to sleep
    // cannot miss the wake-up.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  // Waiters are woken before the join, because the server's loop ends only after its handlers do,
  // and a handler in a delay would hold it up for the rest of that delay. mu is released by now,
  // as those handlers must take it again.
  impl_->cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Neither accessor locks: url and port are set before the constructor returns and stay unchanged
// in the functions here.
const std::string& FakeService::URL() const { return impl_->url; }
int FakeService::Port() const { return impl_->port; }

void FakeService::Configure(FakeServiceConfig config) {
  std::lock_guard lock(impl_->mu);
  // Rules and tokens belong to the configuration, so those added earlier through the helpers go
  // with the old one.
  impl_->config = std::move(config);
  impl_->SeedPendingJobs(impl_->config.pending_jobs);
}

FakeServiceConfig FakeService::Config() const {
  std::lock_guard lock(impl_->mu);
  // The copy shows the live state: rules carry their remaining counts, and tokens include those
  // granted by a sign-in.
  return impl_->config;
}

void FakeService::AcceptToken(std::string token) {
  std::lock_guard lock(impl_->mu);
  impl_->config.tokens.insert(std::move(token));
}

void FakeService::RejectToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->config.tokens.erase(token);
}

void FakeService::SetAccount(nlohmann::json account) {
  std::lock_guard lock(impl_->mu);
  impl_->config.account = std::move(account);
}

void FakeService::SetSignIn(FakeSignIn sign_in) {
  std::lock_guard lock(impl_->mu);
  impl_->config.sign_in = std::move(sign_in);
}

void FakeService::SetJobs(FakeJobs jobs) {
  std::lock_guard lock(impl_->mu);
  impl_->config.jobs = std::move(jobs);
}

void FakeService::RequireProjectID(std::string project_id) {
  std::lock_guard lock(impl_->mu);
  impl_->config.require_project_id = std::move(project_id);
}

void FakeService::AddPendingJob(FakePendingJob job) {
  std::lock_guard lock(impl_->mu);
  // The job is not entered in config.pending_jobs here, the list from which Reset seeds again.
  impl_->SeedPendingJobs({std::move(job)});
}

void FakeService::AddRule(FakeRule rule) {
  std::lock_guard lock(impl_->mu);
  impl_->config.rules.push_back(std::move(rule));
}

void FakeService::RefuseConfirmations() {
  FakeRule rule;
  rule.method = "POST";
  // The slash before "*" keeps job creation, a POST to "/api/v1/translate", out of the match.
  // Every POST below it is refused, acknowledgements as well as confirmations.
  rule.path = "/api/v1/translate/*";
  rule.status = 400;
  rule.body = R"({"error":"confirmation refused by the test"})";
  rule.times = -1;
  AddRule(std::move(rule));
}

void FakeService::FailNext(std::string method, std::string path, int status, std::string body,
                           int times) {
  // Rules are appended, so calls for the same request queue up: a FailNext with 500 and then one
  // with 503 answer 500 first and 503 next. An empty body sends the status alone.
  FakeRule rule;
  rule.method = std::move(method);
  rule.path = std::move(path);
  rule.status = status;
  rule.body = std::move(body);
  rule.times = times;
  AddRule(std::move(rule));
}

void FakeService::RateLimitNext(std::string method, std::string path,
                                std::optional<std::string> retry_after, int times) {
  FakeRule rule;
  rule.method = std::move(method);
  rule.path = std::move(path);
  rule.status = 429;
  rule.body = R"({"error":"rate limit exceeded"})";
  // The value is sent as given, without a check, so a test can use seconds, a date or malformed
  // text.
  if (retry_after) rule.headers.emplace_back("Retry-After", *retry_after);
  rule.times = times;
  AddRule(std::move(rule));
}

void FakeService::SlowDown(std::string method, std::string path, std::chrono::milliseconds delay,
                           int times) {
  FakeRule rule;
  rule.method = std::move(method);
  rule.path = std::move(path);
  rule.delay = delay;
  // The rule only delays; header and token checks still apply afterwards.
  rule.pass_through = true;
  rule.times = times;
  AddRule(std::move(rule));
}

void FakeService::ClearRules() {
  std::lock_guard lock(impl_->mu);
  impl_->config.rules.clear();
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeService::RequestsTo(std::string_view method,
                                                     std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

bool FakeService::WaitForRequest(std::string_view method, std::string_view path,
                                 std::chrono::milliseconds hang_limit) const {
  std::unique_lock lock(impl_->mu);
  auto recorded = [&] {
    for (const auto& r : impl_->requests) {
      if (r.method == method && r.path == path) return true;
    }
    return false;
  };
  // The wait also ends on a stop or a timeout, so its result is dropped and the list is searched
  // once more below, with mu still held.
  impl_->cv.wait_for(lock, hang_limit, [&] { return impl_->stopping || recorded(); });
  return recorded();
}

namespace {

// The bytes not yet read on this process's TCP socket bound to local `port`; none when no
// socket of this process is (the client then runs elsewhere).
std::optional<int> UnreadOnLocalPort(int port) {
  // Each entry of this Linux directory is named after an open descriptor of the process.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  std::optional<int> unread;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor opened for this very listing.
    if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // getsockname fails on descriptors that are not sockets, which leaves out files and pipes.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
    int local = 0;
    if (addr.ss_family == AF_INET) {
      local = ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      local = ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    }
    int n = 0;
    // Only the client's end matches: for a client on port 50000, the server's end of the same
    // connection has the service's port as its local one. FIONREAD reports the waiting bytes
    // without consuming them.
    if (local == port && ioctl(static_cast<int>(fd), FIONREAD, &n) == 0) {
      unread = n;
      break;
    }
  }
  closedir(dir);
  return unread;
}

}  // namespace

bool FakeService::WaitForStalledReply(std::chrono::milliseconds hang_limit) const {
  // One deadline covers both the wait for the stall and the wait for the client to read, so
  // together they stay near hang_limit.
  auto until = std::chrono::steady_clock::now() + hang_limit;
  int port = 0;
  {
    std::unique_lock lock(impl_->mu);
    if (!impl_->cv.wait_until(lock, until, [&] {
          return impl_->stopping || impl_->stalled_replies > 0;
        }) ||
        impl_->stalled_replies == 0) {
      return false;
    }
    // Copied under the lock, which is then released so that handlers are not blocked during the
    // polling below.
    port = impl_->stalled_client_port;
  }
  // Sent is not yet received: a client in this process has taken in the status, the headers
  // and the first half once nothing waits unread on its socket.
  while (std::chrono::steady_clock::now() < until) {
    auto unread = UnreadOnLocalPort(port);
    // No matching socket also counts as success, since there is nothing in this process left to
    // watch.
    if (!unread || *unread == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void FakeService::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

std::vector<FakeJob> FakeService::Jobs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->jobs;
}

std::optional<FakeJob> FakeService::Job(const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  for (const auto& j : impl_->jobs) {
    if (j.id == id) return j;
  }
  return std::nullopt;
}

void FakeService::CompleteJob(const std::string& id) {
  std::lock_guard lock(impl_->mu);
  // An unknown id is ignored. The pointer refers into the job list and is used only while mu is
  // held.
  if (FakeJob* j = impl_->FindJob(id)) j->status = "completed";
}

void FakeService::FailJob(const std::string& id, std::string error) {
  std::lock_guard lock(impl_->mu);
  if (FakeJob* j = impl_->FindJob(id)) {
    j->status = "failed";
    j->error = std::move(error);
  }
}

nlohmann::json FakeService::ResultFor(const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  // Works for a job in any status, since the status is not looked at here; an unknown id gives
  // JSON null.
  for (const auto& j : impl_->jobs) {
    if (j.id == id) return impl_->ResultOf(j);
  }
  return nullptr;
}

bool FakeService::OnboardingCompleted() const {
  std::lock_guard lock(impl_->mu);
  return impl_->onboarding_completed;
}

void FakeService::Reset() {
  // The configuration stays, including rules with their remaining counts and tokens granted by
  // sign-ins. As in the control endpoint, seeding comes after the old jobs are cleared.
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
  impl_->jobs.clear();
  impl_->sessions.clear();
  impl_->onboarding_completed = false;
  impl_->stalled_replies = 0;
  impl_->SeedPendingJobs(impl_->config.pending_jobs);
}

}  // namespace velkorin::testing
