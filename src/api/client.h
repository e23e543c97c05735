// The client of the translation service. One APIClient per command run; up to four worker
// threads may send through one client at once (every request uses its own transfer).
//
// Every request: the JSON body written compactly with "<", ">", "&" escaped; Content-Type
// application/json; User-Agent "velkorin-cli/<version>"; X-Velkorin-Project-Id on requests under
// /api/v1/translate when a project id is set; Authorization "Bearer <token>" on every request
// outside /api/v1/cli/auth, with the token asked for afresh each time. Redirects are never
// followed, every request is limited to 30 seconds and to the caller's context, replies are
// read up to 10 MiB (256 KiB for error bodies), and the client never retries.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_transport.h"
#include "api/types.h"
#include "clierror/error.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "version/version.h"

namespace velkorin::api {

/// Gives the bearer token of an authenticated request (commands pass auth::GetAuthToken); its
/// error is returned unchanged and nothing is sent.
using TokenProvider = std::function<clierror::Result<std::string>()>;

/// The built-in service address (a build setting).
std::string_view DefaultBaseURL();

/// The largest reply body read for decoding, and the largest error body read.
inline constexpr size_t kMaxResponseBody = 10 * 1024 * 1024;
inline constexpr size_t kMaxErrorBody = 256 * 1024;

/// What the client is built with beyond the debug flag. Every member has a working default
/// except `token_provider`, without which authenticated requests fail.
struct ClientOptions {
  /// Asked for the token before every authenticated request.
  TokenProvider token_provider;
  /// The program's version, as `--version` shows it, for the User-Agent.
  std::string version = std::string(version::Version);
  /// Where the address warnings and debug lines go; null means the warning sink
  /// (platform::Warn), which main points at the process's standard error.
  std::ostream* err = nullptr;
  /// Limit of one request, the reading of the reply included.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  /// The address used when VELKORIN_API_URL is unset, empty or refused.
  std::string default_base_url = std::string(DefaultBaseURL());
  /// Reads an environment variable (VELKORIN_DEBUG, VELKORIN_API_URL); getenv by default.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  /// The clock against which Retry-After dates are measured (a run passes its own); it must
  /// outlive the client.
  platform::Clock* clock = &platform::SystemClock();
};

/// What `login` needs of the client; APIClient implements it.
class AuthClient {
 public:
  virtual ~AuthClient() = default;
  /// DELETE of a sign-in's poll path; refused without a request unless the path lies under
  /// /api/v1/cli/auth/ and holds no "..".
  virtual clierror::Status CancelAuth(const platform::Context& ctx, std::string_view poll_path) = 0;
  /// Starts a browser sign-in, for an organization or (when empty) none.
  virtual clierror::Result<AuthInitResponse> InitAuth(const platform::Context& ctx,
                                                      std::string_view organization) = 0;
  /// One poll of a browser sign-in (same path rule as CancelAuth).
  virtual clierror::Result<AuthPollResponse> PollAuth(const platform::Context& ctx,
                                                      std::string_view poll_path) = 0;
  /// Revokes `token`, authenticating with the stored one.
  virtual clierror::Status RevokeToken(const platform::Context& ctx, std::string_view token) = 0;
  /// Revokes `token` with `token` itself as the bearer, whatever token the client would send
  /// otherwise: only the token's own holder can end it, and no stored token is needed.
  virtual clierror::Status RevokeOwnToken(const platform::Context& ctx, std::string_view token) = 0;
  /// Proves `token` without any stored credentials.
  virtual clierror::Result<AuthVerifyResponse> VerifyToken(const platform::Context& ctx,
                                                           std::string_view token) = 0;
};

/// A reply whose status was judged a success, its body read (bounded) but not yet decoded.
struct Reply {
  std::string url;
  HTTPReply http;
  /// A failure while reading the body after the status arrived.
  std::optional<clierror::Error> read_error;
};

class APIClient : public AuthClient {
 public:
  /// The client, as NewClient builds it.
  APIClient(bool debug, ClientOptions options);

  /// Stores `id` trimmed of white space; an empty id sends no project header.
  void SetProjectID(std::string_view id);
  /// The service address in use.
  const std::string& BaseURL() const { return base_url_; }
  /// Whether debug lines are written.
  bool Debug() const { return debug_; }

  // ---- endpoints (each takes the caller's context first) ----

  clierror::Status CancelAuth(const platform::Context& ctx, std::string_view poll_path) override;
  clierror::Result<AuthInitResponse> InitAuth(const platform::Context& ctx,
                                              std::string_view organization) override;
  clierror::Result<AuthPollResponse> PollAuth(const platform::Context& ctx,
                                              std::string_view poll_path) override;
  clierror::Status RevokeToken(const platform::Context& ctx, std::string_view token) override;
  clierror::Status RevokeOwnToken(const platform::Context& ctx, std::string_view token) override;
  clierror::Result<AuthVerifyResponse> VerifyToken(const platform::Context& ctx,
                                                   std::string_view token) override;
  /// POST /api/v1/onboarding/steps/tutorial_init/complete.
  clierror::Status CompleteTutorialInitOnboarding(const platform::Context& ctx);
  /// GET /api/v1/account.
  clierror::Result<AccountResponse> GetAccount(const platform::Context& ctx);
  /// POST /api/v1/translate with the request as body.
  clierror::Result<TranslateJobResponse> CreateTranslationJob(const platform::Context& ctx,
                                                              const TranslateRequest& request);
  /// POST /api/v1/translate/<id>/confirm.
  clierror::Result<TranslateJobStatusResponse> ConfirmTranslationJob(const platform::Context& ctx,
                                                                     std::string_view job_id);
  /// GET /api/v1/translate/jobs/status?ids%5B%5D=...; no ids gives empty lists and no request.
  clierror::Result<TranslateJobsStatusResponse> GetTranslationJobStatuses(
      const platform::Context& ctx, const std::vector<std::string>& job_ids);
  /// GET /api/v1/translate/<id>/result.
  clierror::Result<TranslateResultResponse> GetTranslationJobResult(const platform::Context& ctx,
                                                                    std::string_view job_id);
  /// DELETE /api/v1/translate/<id>.
  clierror::Status CancelTranslationJob(const platform::Context& ctx, std::string_view job_id);
  /// GET /api/v1/translate/jobs/pending: the reply's "jobs" (empty when missing or null).
  clierror::Result<std::vector<PendingJobSummary>> GetPendingJobs(const platform::Context& ctx);
  /// POST /api/v1/translate/<id>/acknowledge.
  clierror::Status AcknowledgeJob(const platform::Context& ctx, std::string_view job_id);

  // ---- the two steps every endpoint goes through ----

  /// Sends one request: `path` (beginning with "/") is appended to the address; `body_json` is
  /// the encoded body or none; `bearer`, when given, is sent in place of the provider's token.
  /// Gives the reply once its status is judged a success.
  clierror::Result<Reply> DoRequest(const platform::Context& ctx, std::string_view method,
                                    std::string_view path,
                                    const std::optional<std::string>& body_json,
                                    std::optional<std::string_view> bearer = std::nullopt);

  /// Decodes a successful reply into T; a reply over 10 MiB (of which only 10 MiB were read)
  /// fails, and a record is never half-filled.
  template <class T>
  clierror::Result<T> DecodeResponse(const Reply& reply) {
    auto body = ReadBody(reply);
    if (!body) return clierror::Fail(body.error());
    // A reply cut at the limit is never decoded: what was read is no whole record.
    if (reply.http.body_truncated) return clierror::Fail(DecodeFailure(TooLarge()));
    T out{};
    if (auto st = FromJSON(*body, out); !st) return clierror::Fail(DecodeFailure(st.error()));
    return out;
  }

 private:
  clierror::Result<std::string> ReadBody(const Reply& reply);
  clierror::Error DecodeFailure(const clierror::Error& cause) const;
  static clierror::Error TooLarge();
  template <class T>
  clierror::Result<T> Call(const platform::Context& ctx, std::string_view method,
                           std::string_view path, const std::optional<std::string>& body);
  clierror::Status CallNoResult(const platform::Context& ctx, std::string_view method,
                                std::string_view path, const std::optional<std::string>& body);
  void DebugLine(const std::string& line) const;
  void WriteErr(const std::string& text) const;

  bool debug_ = false;
  std::string base_url_;
  std::string project_id_;
  ClientOptions options_;
  mutable std::mutex err_mu_;
};

/// Builds a client: `debug` is the argument or, when false, whether VELKORIN_DEBUG is set to
/// anything non-empty. VELKORIN_API_URL, when set, replaces the built-in address if it is HTTPS
/// or plain HTTP to localhost or 127.0.0.1, with a warning either way on standard error.
std::shared_ptr<APIClient> NewClient(bool debug, ClientOptions options = {});

/// Whether VELKORIN_API_URL's value may be used: HTTPS (any host), or HTTP whose host without
/// its port is exactly "localhost" or "127.0.0.1".
bool IsAcceptedAPIURL(std::string_view url);

/// The scheme (lower-cased) and host (without its port and without the brackets of an IPv6
/// literal) of an absolute URL, read as a standard URL parser reads them: the host is what
/// follows any "user:password@". The host is empty when the URL has no authority.
struct URLSchemeHost {
  std::string scheme;
  std::string host;
};
/// `url`'s scheme and host; none when it does not parse as a URL.
std::optional<URLSchemeHost> ParseURLSchemeHost(std::string_view url);

/// `s` escaped as one path segment: letters, digits and -_.~$&+:=@ stay, every other byte is
/// %XX with upper-case hexadecimal digits.
std::string EscapePathSegment(std::string_view s);

/// `s` escaped as a form-encoded query value: letters, digits and -_.~ stay, a space is "+",
/// every other byte %XX.
std::string EscapeQueryValue(std::string_view s);

}  // namespace velkorin::api
