// The error of a failing reply (HTTPStatusError), the tests that retry loops apply to an error
// chain, and the readers of the reply's error text and of its Retry-After header.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "clierror/error.h"

namespace velkorin::api {

/// The longest delay a Retry-After header can ask for; longer ones are clamped to it.
inline constexpr std::chrono::nanoseconds kMaxRetryAfter = std::chrono::hours(24);

/// The typed detail of a reply whose status is no success; the error's text is `Message` alone.
class HTTPStatusError : public clierror::Detail {
 public:
  HTTPStatusError(int64_t status_code, std::string message, std::chrono::nanoseconds retry_after)
      : status_code_(status_code), message_(std::move(message)), retry_after_(retry_after) {}

  /// The reply's HTTP status.
  int64_t StatusCode() const { return status_code_; }
  /// The localized text for the user.
  const std::string& Message() const { return message_; }
  /// Greater than zero only for a 429 reply whose Retry-After gave a usable future delay.
  std::chrono::nanoseconds RetryAfter() const { return retry_after_; }
  /// For a 401 reply, the way to a valid token; none for other statuses.
  std::optional<std::string> SuggestedFix() const override;

 private:
  int64_t status_code_;
  std::string message_;
  std::chrono::nanoseconds retry_after_;
};

/// An error whose text is the message and whose detail is an HTTPStatusError.
clierror::Error MakeHTTPStatusError(int64_t status_code, std::string message,
                                    std::chrono::nanoseconds retry_after = {});

/// The detail of a request that never got a reply from the service (no connection, unknown
/// host, TLS failure, time-out): its fix points at the network and at VELKORIN_API_URL.
class UnreachableServiceDetail : public clierror::Detail {
 public:
  explicit UnreachableServiceDetail(std::string base_url) : base_url_(std::move(base_url)) {}
  /// The address of the service that was asked.
  const std::string& BaseURL() const { return base_url_; }
  std::optional<std::string> SuggestedFix() const override;

 private:
  std::string base_url_;
};

/// The detail of a reply larger than the client reads (kMaxResponseBody): asking again gets the
/// same reply, so what it holds cannot be fetched at all.
class ReplyTooLargeDetail : public clierror::Detail {};

/// "Cannot reach the translation service at <base_url>: <cause>", with UnreachableServiceDetail
/// and `cause` in its chain.
clierror::Error MakeUnreachableServiceError(const std::string& base_url,
                                            const clierror::Error& cause);

/// The longest a caller waits on one rate-limited reply, whatever the service asked: a reply of
/// "Retry-After: 86400" must not hold a run for a day.
inline constexpr std::chrono::nanoseconds kMaxRetryWait = std::chrono::seconds(60);

/// Whether the first HTTPStatusError in the chain has status 429, and its RetryAfter held to
/// kMaxRetryWait (zero when the first result is false). The wait still counts as an attempt.
std::pair<bool, std::chrono::nanoseconds> IsRateLimitedError(const clierror::Error& err);

/// Whether the first HTTPStatusError in the chain has exactly `status_code`.
bool IsHTTPStatusError(const clierror::Error& err, int64_t status_code);

/// Whether `status` counts as success (200, 201, 204; nothing else, not even 202).
bool IsSuccessStatus(long status);

/// The service's error text in an error body: "error", else "message" of a JSON object (each
/// trimmed), else the whole body trimmed. Empty input gives "".
std::string ExtractAPIErrorMessage(std::string_view body);

/// Reads an HTTP date in IMF-fixdate, RFC 850 or asctime form: seconds since the Unix epoch.
std::optional<int64_t> ParseHTTPDate(std::string_view text);

/// The delay a Retry-After header asks for, measured from `now`: a positive number of seconds
/// or a future HTTP date; zero when the header gives no usable delay. Clamped to kMaxRetryAfter.
std::chrono::nanoseconds ParseRetryAfter(std::string_view value,
                                         std::chrono::system_clock::time_point now);

/// The error for a reply with a failing status. `retry_after_header` is the first Retry-After
/// value (429 only); `body` the first 256 KiB of the body (used for the statuses outside the
/// table only).
clierror::Error StatusError(long status, const std::optional<std::string>& retry_after_header,
                            std::string_view body, std::chrono::system_clock::time_point now);

}  // namespace velkorin::api
