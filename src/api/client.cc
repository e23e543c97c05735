/*
 * Sends the requests of the service's HTTP API and turns the replies into typed results or errors.
 * Each endpoint method picks a method, a path and a JSON body; these go through DoRequest, which
 * checks the URL, adds headers and a token where the path needs one, sends, and turns a
 * non-success status into an error, after which Call decodes the body. The constructor settles the
 * base URL, clock and environment lookup that later requests rely on. One small URL parser serves
 * both the rule for custom base URLs and the masking of passwords in printed ones.
 */
#include "api/client.h"

#include <cctype>
#include <cstdlib>
#include <ostream>

#include "api/errors.h"
#include "api/service_text.h"
#include "i18n/i18n.h"
#include "platform/strings.h"
#include "platform/warnings.h"

#ifndef VELKORIN_DEFAULT_API_URL
// Takes effect only when the build defines no address of its own.
#define VELKORIN_DEFAULT_API_URL "https://api.velkorin.dev"
#endif

namespace velkorin::api {

namespace {

constexpr std::string_view kAPIURLVariable = "VELKORIN_API_URL";
// Paths that start with this go out without an Authorization header, "/auth/verify" included.
constexpr std::string_view kAuthPrefix = "/api/v1/cli/auth";
// The closing slash matters: the bare sign-in path, or a longer name such as "/api/v1/cli/authx",
// is no poll path.
constexpr std::string_view kPollPrefix = "/api/v1/cli/auth/";
constexpr std::string_view kTranslatePrefix = "/api/v1/translate";

// Request and reply bodies of sign-in and token requests hold secrets.
bool IsRedacted(std::string_view url) {
  // The whole URL is searched, base address included, so a base that itself contains "/auth" hides
  // the bodies of all requests in the debug output.
  return url.find("/auth") != std::string_view::npos ||
         url.find("/tokens") != std::string_view::npos;
}

// The statuses whose message is the reply's own text, read from the body.
bool StatusReadsBody(long status) {
  // For these, DoRequest hands StatusError an empty body and prints no error body, so the message
  // has to come from the status (and Retry-After for 429).
  switch (status) {
    case 401:
    case 403:
    case 429:
    case 500:
    case 502:
    case 503:
      return false;
    default:
      return true;
  }
}

// The pieces of a URL that the address rules look at.
struct URLParts {
  std::string scheme;  // lower-cased
  std::string host;    // without port, brackets removed
  bool has_authority = false;
  // Offsets into the parsed URL, not copies, so RedactURL can cut the original text. Equal offsets
  // mean there is nothing before an "@".
  size_t userinfo_begin = 0, userinfo_end = 0;  // the "user:password" before "@", if any
};

// A scheme must begin with a letter: "h2+x" qualifies, "2h" does not. The casts are needed because
// the ctype functions are undefined for negative char values.
bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Characters a host name may hold (besides letters, digits and non-ASCII bytes).
bool IsHostChar(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x80 || std::isalnum(b)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(c) != std::string_view::npos;
}

// Parses `url` the way a standard URL parser does, as far as the address rules need it.
std::optional<URLParts> ParseURL(std::string_view url) {
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return std::nullopt;
  }
  URLParts parts;
  size_t i = 0;
  while (i < url.size() && url[i] != ':' && IsSchemeChar(url[i], i == 0)) ++i;
  std::string_view rest = url;
  if (i < url.size() && url[i] == ':') {
    if (i == 0) return std::nullopt;  // missing protocol scheme
    parts.scheme = platform::AsciiLower(url.substr(0, i));
    rest = url.substr(i + 1);
  }
  if (!rest.starts_with("//")) return parts;
  parts.has_authority = true;
  size_t auth_begin = url.size() - rest.size() + 2;
  std::string_view authority = rest.substr(2);
  // Cut before looking for "@", or one in the path or query would be taken for the end of the user
  // information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last "@" counts, so a password holding a raw "@" stays wholly inside the user information:
  // "u:p@q@h" has the host "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo_begin = auth_begin;
    parts.userinfo_end = auth_begin + at;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // Colons inside brackets belong to an IPv6 address, so the port is looked for only after the
  // "]": "[::1]:8080" gives the host "::1" and the port ":8080".
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty() && port[0] != ':') return std::nullopt;
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // The port keeps its colon, so an empty `port` means none was written; a lone ":" passes as a
    // port without digits.
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty()) {
    for (char c : port.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;  // invalid port
    }
  }
  for (size_t k = 0; k < host.size(); ++k) {
    if (!IsHostChar(host[k])) return std::nullopt;
    // A "%" needs two hex digits after it. The size test comes first and keeps the two lookups in
    // range: in "a%4", k is 1 and 1 + 2 >= 3 rejects it.
    if (host[k] == '%' &&
        (k + 2 >= host.size() || !std::isxdigit(static_cast<unsigned char>(host[k + 1])) ||
         !std::isxdigit(static_cast<unsigned char>(host[k + 2])))) {
      return std::nullopt;
    }
  }
  parts.host = std::string(host);
  return parts;
}

// `url` with the password of its user information (if any) replaced, so that it can be shown.
std::string RedactURL(std::string_view url) {
  auto parts = ParseURL(url);
  if (!parts || parts->userinfo_end <= parts->userinfo_begin) return std::string(url);
  std::string_view userinfo =
      url.substr(parts->userinfo_begin, parts->userinfo_end - parts->userinfo_begin);
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, parts->userinfo_begin + colon + 1));
  out += "xxxxx";
  out += url.substr(parts->userinfo_end);
  return out;
}

clierror::Status CheckPollPath(std::string_view path) {
  // ".." is refused because a path such as "/api/v1/cli/auth/../tokens" has the right prefix but
  // resolves to another endpoint.
  if (!path.starts_with(kPollPrefix) || path.find("..") != std::string_view::npos) {
    return clierror::Fail(clierror::Plain("invalid poll URL: must start with /api/v1/cli/auth/"));
  }
  return {};
}

}  // namespace

std::string_view DefaultBaseURL() { return VELKORIN_DEFAULT_API_URL; }

// A result does not mean that both fields are filled: "/x" parses with an empty scheme and host.
// The host keeps the case it was written in.
std::optional<URLSchemeHost> ParseURLSchemeHost(std::string_view url) {
  auto parts = ParseURL(url);
  if (!parts) return std::nullopt;
  return URLSchemeHost{std::move(parts->scheme), std::move(parts->host)};
}

bool IsAcceptedAPIURL(std::string_view url) {
  auto parts = ParseURL(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && (parts->host == "localhost" || parts->host == "127.0.0.1");
}

namespace {

// Percent-encodes every byte but ASCII letters, digits and `keep` (upper-case hex); with
// `space_as_plus` a space becomes "+".
std::string PercentEscape(std::string_view s, std::string_view keep, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || keep.find(c) != std::string_view::npos) {
      out += c;
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      // High half first, then low: "/" is 0x2F and becomes "%2F". Multi-byte UTF-8 characters give
      // one such group per byte. `b` is unsigned so that the shift cannot yield a negative index.
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

}  // namespace

// "/", "?" and "%" are not kept, so an ID stays one segment of the path: "a/b" becomes "a%2Fb".
std::string EscapePathSegment(std::string_view s) {
  return PercentEscape(s, "-_.~$&+:=@", /*space_as_plus=*/false);
}

// Keeps less than a path segment does, since "&" and "=" would split the query and "+" would be
// read as a space: "a+b c" becomes "a%2Bb+c".
std::string EscapeQueryValue(std::string_view s) {
  return PercentEscape(s, "-_.~", /*space_as_plus=*/true);
}

APIClient::APIClient(bool debug, ClientOptions options) : options_(std::move(options)) {
  // Must be settled before the lookups below. An unset variable gives no value and a set but empty
  // one gives "", which the constructor treats alike.
  if (!options_.getenv) {
    options_.getenv = [](const std::string& name) -> std::optional<std::string> {
      const char* v = std::getenv(name.c_str());
      if (!v) return std::nullopt;
      return std::string(v);
    };
  }
  // Held as a plain pointer, so a clock passed in has to outlive the client.
  if (options_.clock == nullptr) options_.clock = &platform::SystemClock();

  auto debug_env = options_.getenv("VELKORIN_DEBUG");
  // Whatever the variable holds turns debugging on unless it is empty, even "0".
  debug_ = debug || (debug_env && !debug_env->empty());

  // Stays in force unless the variable holds an acceptable URL; a rejected value only causes a
  // warning and does not stop the client from being made.
  base_url_ = options_.default_base_url;
  auto custom = options_.getenv(std::string(kAPIURLVariable));
  if (custom && !custom->empty()) {
    if (IsAcceptedAPIURL(*custom)) {
      WriteErr("Warning: Using custom API URL from " + std::string(kAPIURLVariable) + ": " +
               RedactURL(*custom) + "\n");
      base_url_ = *custom;
    } else {
      WriteErr("Warning: Ignoring invalid " + std::string(kAPIURLVariable) +
               " value: " + RedactURL(*custom) + " (must be HTTPS or localhost HTTP)\n");
    }
    // Printed only when the variable is set, after the choice is made, so it names the address
    // that won.
    if (debug_) DebugLine("[DEBUG] Using API URL: " + RedactURL(base_url_) + "\n");
  }
}

std::shared_ptr<APIClient> NewClient(bool debug, ClientOptions options) {
  return std::make_shared<APIClient>(debug, std::move(options));
}

// An ID of nothing but whitespace ends up empty, and an empty ID means no project header.
// DoRequest reads the field without a lock, so set it before requests run concurrently.
void APIClient::SetProjectID(std::string_view id) {
  project_id_ = std::string(platform::TrimSpace(id));
}

void APIClient::WriteErr(const std::string& text) const {
  // Without a stream of its own the client uses the program's shared warning output, and its own
  // lock is not taken.
  if (options_.err == nullptr) return platform::Warn(text);
  std::ostream& err = *options_.err;
  std::lock_guard lock(err_mu_);
  // One write per line, so that the lines of concurrent requests never mix.
  err.write(text.data(), static_cast<std::streamsize>(text.size()));
  err.flush();
}

// Debug lines show the service's bodies, status texts and whatever else it sent: none of it may
// drive the terminal.
void APIClient::DebugLine(const std::string& line) const { WriteErr(EscapeControls(line)); }

// Success means that a reply with a success status arrived, not that its body was read in full:
// that failure stays in the reply until ReadBody looks at it. A `bearer` given here replaces the
// token provider for this one request.
clierror::Result<Reply> APIClient::DoRequest(const platform::Context& ctx, std::string_view method,
                                             std::string_view path,
                                             const std::optional<std::string>& body_json,
                                             std::optional<std::string_view> bearer) {
  std::string url = base_url_ + std::string(path);
  if (debug_) {
    std::string lines = "[DEBUG] Request: " + std::string(method) + " " + RedactURL(url) + "\n";
    if (body_json) {
      lines += "[DEBUG] Body: " + (IsRedacted(url) ? std::string("[REDACTED]") : *body_json) + "\n";
    }
    DebugLine(lines);
  }

  // The checked form is what gets sent; `url` itself remains the text for debug output, redaction
  // and the returned Reply.
  auto checked = CheckRequestURL(url);
  if (!checked) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("api.error.create_request_failed"), checked.error()));
  }

  HTTPRequest request;
  request.method = std::string(method);
  request.url = *checked;
  request.body = body_json;
  request.timeout = options_.timeout;
  // Borrowed, which holds because SendHTTP finishes before this function returns.
  request.context = &ctx;
  // A function rather than a number, because the limit depends on a status that is not known until
  // the reply begins.
  request.body_limit = [](long status) {
    return IsSuccessStatus(status) ? kMaxResponseBody : kMaxErrorBody;
  };
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("User-Agent", "velkorin-cli/" + options_.version);
  if (path.starts_with(kTranslatePrefix) && !project_id_.empty()) {
    // A control character would let the value start a header line of its own.
    if (HasControlCharacter(project_id_)) {
      return clierror::Fail(clierror::Plain(i18n::T("api.error.invalid_project_id")));
    }
    request.headers.emplace_back("X-Velkorin-Project-Id", project_id_);
  }
  // Sign-in happens before there is a token to send. The "/api/v1/cli/tokens" path lies outside
  // this prefix, so revoking a token does need authorization.
  if (!path.starts_with(kAuthPrefix)) {
    if (!bearer && !options_.token_provider) {
      return clierror::Fail(clierror::Plain("no source of auth tokens was configured"));
    }
    // The provider is called only when no `bearer` was given, and the test above ensures that it
    // exists by then.
    auto token =
        bearer ? clierror::Result<std::string>(std::string(*bearer)) : options_.token_provider();
    if (!token) return clierror::Fail(token.error());
    // Checked for both sources, for the same reason as the project ID.
    if (HasControlCharacter(*token)) {
      return clierror::Fail(clierror::Plain(i18n::T("api.error.invalid_token")));
    }
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  }

  auto sent = SendHTTP(request);
  if (!sent) {
    // A request the caller ended is no sign of a network that fails.
    if (ctx.Done()) {
      return clierror::Fail(clierror::Prefix(i18n::T("api.error.network_failed"), sent.error()));
    }
    return clierror::Fail(MakeUnreachableServiceError(base_url_, sent.error()));
  }
  HTTPReply& http = *sent;
  if (debug_) {
    DebugLine("[DEBUG] Response: " + std::to_string(http.status) + " " + http.status_text + "\n");
  }
  if (!IsSuccessStatus(http.status)) {
    std::string_view body;
    if (StatusReadsBody(http.status)) {
      body = http.body;
      // Bounds the text again before it goes into a message. `body` is a view into the reply,
      // which lives until the error has been built.
      if (body.size() > kMaxErrorBody) body = body.substr(0, kMaxErrorBody);
      if (debug_ && !body.empty()) {
        DebugLine("[DEBUG] Error body: " +
                  (IsRedacted(url) ? std::string("[REDACTED]") : std::string(body)) + "\n");
      }
    }
    std::optional<std::string> retry_after;
    // The header may hold seconds or a date; the current wall time passed below lets a date be
    // turned into a wait.
    if (http.status == 429) retry_after = http.Header("Retry-After");
    return clierror::Fail(StatusError(http.status, retry_after, body, options_.clock->WallNow()));
  }
  // The URL travels with the reply so that ReadBody can tell whether the body must be hidden.
  return Reply{std::move(url), std::move(http), std::nullopt};
}

clierror::Result<std::string> APIClient::ReadBody(const Reply& reply) {
  // Tested first, so that a partly received body is neither printed nor decoded.
  if (reply.http.read_error) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("api.error.read_response_failed"), *reply.http.read_error));
  }
  if (debug_) {
    DebugLine("[DEBUG] Response body: " +
              (IsRedacted(reply.url) ? std::string("[REDACTED]") : reply.http.body) + "\n");
  }
  return reply.http.body;
}

clierror::Error APIClient::TooLarge() {
  // The attached detail lets callers recognise this case by type instead of by its wording.
  return clierror::WithDetail(
      "the reply is larger than " + std::to_string(kMaxResponseBody) + " bytes",
      std::make_shared<ReplyTooLargeDetail>());
}

clierror::Error APIClient::DecodeFailure(const clierror::Error& cause) const {
  return clierror::Prefix(i18n::T("api.error.decode_response_failed"), cause);
}

// Passes no bearer, so on paths outside sign-in the token comes from the provider. DecodeResponse
// runs only on replies with a success status.
template <class T>
clierror::Result<T> APIClient::Call(const platform::Context& ctx, std::string_view method,
                                    std::string_view path, const std::optional<std::string>& body) {
  auto reply = DoRequest(ctx, method, path, body);
  if (!reply) return clierror::Fail(reply.error());
  clierror::Result<T> decoded = DecodeResponse<T>(*reply);
  // What the service says reaches the terminal: its control characters are shown escaped.
  if constexpr (requires(T & r) { EscapeDisplayTexts(r); }) {
    // Runs only for types that have an EscapeDisplayTexts overload; others compile without this
    // step. A new response type whose texts are displayed needs an overload of its own, as leaving
    // it out causes no compile error.
    if (decoded) EscapeDisplayTexts(*decoded);
  }
  return decoded;
}

// A success status is enough: the body is not looked at, so a failure while reading it does not
// fail the call.
clierror::Status APIClient::CallNoResult(const platform::Context& ctx, std::string_view method,
                                         std::string_view path,
                                         const std::optional<std::string>& body) {
  auto reply = DoRequest(ctx, method, path, body);
  if (!reply) return clierror::Fail(reply.error());
  return {};
}

// ---- endpoints ----

clierror::Result<AuthInitResponse> APIClient::InitAuth(const platform::Context& ctx,
                                                       std::string_view organization) {
  // Without an organization the body is the JSON literal null.
  std::string body = organization.empty() ? std::string("null")
                                          : ToJSON(AuthInitRequest{std::string(organization)});
  return Call<AuthInitResponse>(ctx, "POST", kAuthPrefix, body);
}

clierror::Result<AuthPollResponse> APIClient::PollAuth(const platform::Context& ctx,
                                                       std::string_view poll_path) {
  // Checked before anything is sent, since the caller supplies the whole path. The required prefix
  // also means that polling goes out without a token.
  if (auto st = CheckPollPath(poll_path); !st) return clierror::Fail(st.error());
  return Call<AuthPollResponse>(ctx, "GET", poll_path, std::nullopt);
}

clierror::Status APIClient::CancelAuth(const platform::Context& ctx, std::string_view poll_path) {
  if (auto st = CheckPollPath(poll_path); !st) return st;
  return CallNoResult(ctx, "DELETE", poll_path, std::nullopt);
}

clierror::Result<AuthVerifyResponse> APIClient::VerifyToken(const platform::Context& ctx,
                                                            std::string_view token) {
  // This path is under the sign-in prefix, so the token being checked travels in the body and not
  // in a header.
  return Call<AuthVerifyResponse>(ctx, "POST", "/api/v1/cli/auth/verify",
                                  ToJSON(AuthVerifyRequest{std::string(token)}));
}

clierror::Status APIClient::RevokeToken(const platform::Context& ctx, std::string_view token) {
  // Two tokens can be involved: the one in the body is revoked, while the provider's authorizes
  // the request.
  return CallNoResult(ctx, "DELETE", "/api/v1/cli/tokens",
                      ToJSON(AuthRevokeTokenRequest{std::string(token)}));
}

clierror::Status APIClient::RevokeOwnToken(const platform::Context& ctx, std::string_view token) {
  // The same token is revoked and authorizes the request, so this works without a token provider.
  auto reply = DoRequest(ctx, "DELETE", "/api/v1/cli/tokens",
                         ToJSON(AuthRevokeTokenRequest{std::string(token)}), token);
  if (!reply) return clierror::Fail(reply.error());
  return {};
}

clierror::Status APIClient::CompleteTutorialInitOnboarding(const platform::Context& ctx) {
  return CallNoResult(ctx, "POST", "/api/v1/onboarding/steps/tutorial_init/complete", std::nullopt);
}

clierror::Result<AccountResponse> APIClient::GetAccount(const platform::Context& ctx) {
  return Call<AccountResponse>(ctx, "GET", "/api/v1/account", std::nullopt);
}

clierror::Result<TranslateJobResponse> APIClient::CreateTranslationJob(
    const platform::Context& ctx, const TranslateRequest& request) {
  return Call<TranslateJobResponse>(ctx, "POST", kTranslatePrefix, ToJSON(request));
}

clierror::Result<TranslateJobStatusResponse> APIClient::ConfirmTranslationJob(
    const platform::Context& ctx, std::string_view job_id) {
  return Call<TranslateJobStatusResponse>(
      ctx, "POST", "/api/v1/translate/" + EscapePathSegment(job_id) + "/confirm", std::nullopt);
}

clierror::Result<TranslateJobsStatusResponse> APIClient::GetTranslationJobStatuses(
    const platform::Context& ctx, const std::vector<std::string>& job_ids) {
  // Nothing to ask about, so the answer is empty and no request is made.
  if (job_ids.empty()) return TranslateJobsStatusResponse{};
  std::string query;
  for (const std::string& id : job_ids) {
    if (!query.empty()) query += '&';
    // The name is "ids[]" already encoded, repeated per job: "a b" and "c" give
    // "ids%5B%5D=a+b&ids%5B%5D=c".
    query += "ids%5B%5D=" + EscapeQueryValue(id);
  }
  return Call<TranslateJobsStatusResponse>(ctx, "GET", "/api/v1/translate/jobs/status?" + query,
                                           std::nullopt);
}

clierror::Result<TranslateResultResponse> APIClient::GetTranslationJobResult(
    const platform::Context& ctx, std::string_view job_id) {
  return Call<TranslateResultResponse>(
      ctx, "GET", "/api/v1/translate/" + EscapePathSegment(job_id) + "/result", std::nullopt);
}

clierror::Status APIClient::CancelTranslationJob(const platform::Context& ctx,
                                                 std::string_view job_id) {
  // The job's bare path; DELETE alone makes this a cancellation, with no suffix as for confirm or
  // result.
  return CallNoResult(ctx, "DELETE", "/api/v1/translate/" + EscapePathSegment(job_id),
                      std::nullopt);
}

clierror::Result<std::vector<PendingJobSummary>> APIClient::GetPendingJobs(
    const platform::Context& ctx) {
  auto reply =
      Call<PendingJobsResponse>(ctx, "GET", "/api/v1/translate/jobs/pending", std::nullopt);
  if (!reply) return clierror::Fail(reply.error());
  return std::move(reply->jobs);
}

clierror::Status APIClient::AcknowledgeJob(const platform::Context& ctx, std::string_view job_id) {
  return CallNoResult(
      ctx, "POST", "/api/v1/translate/" + EscapePathSegment(job_id) + "/acknowledge", std::nullopt);
}

}  // namespace velkorin::api
