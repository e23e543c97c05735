// One HTTP exchange over libcurl: a request goes out, the reply (status, headers, a bounded
// body) comes back. It knows nothing of the translation service; the service client and the
// update notice build on it. Every call uses its own easy handle, so any number of threads may
// send at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clierror/error.h"
#include "platform/context.h"

namespace velkorin::api {

/// Header lines as (name, value) pairs, in the order sent or received.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

/// What to send. The URL must have passed CheckRequestURL.
struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  HTTPHeaders headers;
  /// The request body; none sends no body at all.
  std::optional<std::string> body;
  /// Limit of the whole exchange, the reading of the reply included.
  std::chrono::milliseconds timeout{30000};
  /// When false a 3xx reply is handed back as the reply itself.
  bool follow_redirects = false;
  /// Cancellation and deadline of the caller; none means neither.
  const platform::Context* context = nullptr;
  /// How many bytes of the reply body to keep, given the status; the rest is not read.
  /// Unset keeps up to 10 MiB.
  std::function<size_t(long status)> body_limit;
};

/// What came back.
struct HTTPReply {
  long status = 0;
  /// The status code and reason phrase, as in "200 OK".
  std::string status_text;
  HTTPHeaders headers;
  std::string body;
  /// Whether the body was cut at the limit.
  bool body_truncated = false;
  /// A failure (reset, time-out, cancellation) while the body was being read, after the status
  /// and headers had arrived; `body` then holds what was read.
  std::optional<clierror::Error> read_error;

  /// The first value of header `name` (compared without regard to case), if present.
  std::optional<std::string> Header(std::string_view name) const;
};

/// The URL as it will be sent: fails on a control character (as a request-building error),
/// percent-encodes spaces and non-ASCII bytes, and checks that libcurl can parse it.
clierror::Result<std::string> CheckRequestURL(std::string_view url);

/// Whether `value` holds a byte that may not appear in a header line (CR, LF, NUL, any other
/// control character or DEL).
bool HasControlCharacter(std::string_view value);

/// Sends the request and reads the reply. Fails (with the method, the URL and libcurl's reason)
/// when no status came back: no connection, name resolution, TLS, the time-out, or the context
/// ended ("context canceled" / "context deadline exceeded"). A failure after the status arrived
/// is the reply's `read_error`. A header that holds a control character is refused before
/// anything is sent.
clierror::Result<HTTPReply> SendHTTP(const HTTPRequest& request);

}  // namespace velkorin::api
