// The JSON form of the fake service's configuration and rules.
#include "tests/support/fake_service/fake_service.h"

namespace velkorin::testing {

namespace {

using nlohmann::json;

// Reads optional members with type checks; the first mismatch is kept as the error.
class Reader {
 public:
  // Keeps a reference to `j`, so the JSON must outlive the Reader. A root that is no object is an
  // error from the start, which turns later Get and Sub calls into no-ops: `[]` read as "config"
  // gives "config must be a JSON object".
  Reader(const json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j_.is_object()) error_ = where_ + " must be a JSON object";
  }
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  template <class T>
  void Get(const char* member, T& out) {
    // An absent or null member leaves `out` as it was, so the caller's default stands. After the
    // first error nothing more is read.
    if (!ok() || !j_.contains(member) || j_[member].is_null()) return;
    try {
      out = j_[member].get<T>();
    } catch (const json::exception& e) {
      // get<T>() throws before the assignment, so `out` keeps its old value. The text starts with
      // the full member name, such as "config.tokens: ".
      error_ = where_ + "." + member + ": " + e.what();
    }
  }
  // Returns a pointer into the caller's JSON, or nullptr for an absent or null member or after an
  // error. The member's type is not checked here; that is up to the caller.
  const json* Sub(const char* member) {
    if (!ok() || !j_.contains(member) || j_[member].is_null()) return nullptr;
    return &j_[member];
  }
  void Fail(std::string text) {
    if (ok()) error_ = std::move(text);
  }

 private:
  const json& j_;
  std::string where_;
  std::string error_;
};

}  // namespace

nlohmann::json FakeServiceConfig::DefaultAccount() {
  return json{
      {"email", "dev@example.com"},
      {"organization", {{"name", "Example Org"}, {"roles", {"owner"}}}},
      {"plan", {{"type", "paid"}, {"name", "Pro"}, {"price_per_word", 0.002}, {"currency", "USD"}}},
      {"usage", {{"current", 1200}, {"limit", 100000}}}};
}

nlohmann::json FakeRule::ToJSON() const {
  // Starts as an object so that a rule without headers gives {} and not null. Of two headers with
  // the same name, the later one overwrites the earlier.
  json h = json::object();
  for (const auto& [k, v] : headers) h[k] = v;
  return json{{"method", method},
              {"path", path},
              {"status", status},
              {"body", body},
              {"content_type", content_type},
              {"headers", h},
              {"times", times},
              {"delay_ms", delay.count()},
              {"stall_body", stall_body},
              {"pass_through", pass_through}};
}

std::expected<FakeRule, std::string> ParseFakeRule(const nlohmann::json& j) {
  FakeRule rule;
  Reader r(j, "rule");
  r.Get("method", rule.method);
  r.Get("path", rule.path);
  r.Get("status", rule.status);
  r.Get("body", rule.body);
  r.Get("content_type", rule.content_type);
  r.Get("times", rule.times);
  // JSON holds the delay as a plain count of milliseconds, so it goes through an integer: 5
  // becomes milliseconds(5), and an absent member gives no delay.
  int64_t delay_ms = 0;
  r.Get("delay_ms", delay_ms);
  rule.delay = std::chrono::milliseconds(delay_ms);
  r.Get("stall_body", rule.stall_body);
  r.Get("pass_through", rule.pass_through);
  // The map hands the headers over sorted by name, not in the order of the JSON text.
  std::map<std::string, std::string> headers;
  r.Get("headers", headers);
  for (auto& [k, v] : headers) rule.headers.emplace_back(k, v);
  if (r.ok() && rule.path.empty()) r.Fail("rule.path must not be empty");
  if (!r.ok()) return std::unexpected(r.error());
  return rule;
}

std::expected<FakeServiceConfig, std::string> ParseFakeServiceConfig(const nlohmann::json& j) {
  FakeServiceConfig config;
  Reader r(j, "config");
  r.Get("tokens", config.tokens);
  r.Get("require_project_id", config.require_project_id);
  r.Get("check_headers", config.check_headers);
  if (const json* account = r.Sub("account")) config.account = *account;

  // A nested Reader keeps its own error, which `r` does not see, so each section must check its
  // reader before going on.
  if (const json* s = r.Sub("sign_in")) {
    Reader sr(*s, "sign_in");
    FakeSignIn& si = config.sign_in;
    sr.Get("pending_polls", si.pending_polls);
    sr.Get("outcome", si.outcome);
    sr.Get("token", si.token);
    sr.Get("email", si.email);
    sr.Get("organization_id", si.organization_id);
    sr.Get("organization_name", si.organization_name);
    sr.Get("verification_code", si.verification_code);
    sr.Get("browser_url", si.browser_url);
    sr.Get("poll_url", si.poll_url);
    if (!sr.ok()) return std::unexpected(sr.error());
  }
  if (const json* s = r.Sub("jobs")) {
    Reader jr(*s, "jobs");
    FakeJobs& jobs = config.jobs;
    jr.Get("processing_polls", jobs.processing_polls);
    jr.Get("fail_languages", jobs.fail_languages);
    jr.Get("missing_keys", jobs.missing_keys);
    jr.Get("drop_plural_forms", jobs.drop_plural_forms);
    jr.Get("plural_forms", jobs.plural_forms);
    jr.Get("echo_plural_source", jobs.echo_plural_source);
    if (!jr.ok()) return std::unexpected(jr.error());
  }
  if (const json* list = r.Sub("pending_jobs")) {
    if (!list->is_array()) return std::unexpected("config.pending_jobs must be a list");
    for (const json& p : *list) {
      // Each element gets its own Reader, so an element that is no object fails the whole
      // configuration.
      Reader pr(p, "pending job");
      FakePendingJob job;
      pr.Get("target_language", job.target_language);
      if (const json* req = pr.Sub("request")) job.request = *req;
      if (!pr.ok()) return std::unexpected(pr.error());
      config.pending_jobs.push_back(std::move(job));
    }
  }
  if (const json* list = r.Sub("rules")) {
    if (!list->is_array()) return std::unexpected("config.rules must be a list");
    for (const json& rj : *list) {
      auto rule = ParseFakeRule(rj);
      // One bad rule rejects the whole configuration; the message starts with "rule" and does not
      // give the position in the list.
      if (!rule) return std::unexpected(rule.error());
      config.rules.push_back(std::move(*rule));
    }
  }
  // Reports faults of the root and its plain members. Such a fault made each Sub call above return
  // nullptr, so no section was read after it.
  if (!r.ok()) return std::unexpected(r.error());
  return config;
}

}  // namespace velkorin::testing
