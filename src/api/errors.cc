/*
 * Turns a failed exchange with the service into an error that has a text for the user and a typed
 * detail for the program. StatusError handles a reply: it chooses the text by status and, for 429,
 * has ParseRetryAfter turn the header into a wait, from either a number of seconds or one of three
 * HTTP date forms. Failing to reach the service gets a separate kind of detail. IsRateLimitedError
 * and IsHTTPStatusError read the detail back, so callers need not compare texts. No state is kept
 * between calls, and the current time is passed in.
 */
#include "api/errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <memory>

#include "api/json_codec.h"
#include "api/service_text.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::api {

namespace {

// The error reply of the service, as far as the client reads it.
struct APIErrorReply {
  // Takes precedence over message unless it is blank.
  std::string error;
  std::string message;
};

}  // namespace

namespace codec {
// A specialization has to be declared in the namespace of its template, so the unnamed namespace
// is closed for it and reopened below. It must also come before the first Decode of this type.
template <>
struct RecordInfo<APIErrorReply> {
  static constexpr std::string_view kName = "APIErrorReply";
  static constexpr auto kMembers =
      std::make_tuple(Field<APIErrorReply>("error", &APIErrorReply::error),
                      Field<APIErrorReply>("message", &APIErrorReply::message));
};
}  // namespace codec

namespace {

constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// The order matters: the index plus one is the month number, so "Nov" at index 10 gives 11.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Texts of different lengths are never equal, so a name cut short by the end of the input does not
// match.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return platform::AsciiLower(a) == platform::AsciiLower(b);
}

// A left-to-right reader of one date text; every step fails once anything did not fit.
class DateScanner {
 public:
  // Keeps only a view, so the text must outlive the scanner.
  explicit DateScanner(std::string_view s) : s_(s) {}

  bool ok() const { return ok_; }
  // Also false after a failed step, so one call at the end checks both that everything fitted and
  // that nothing is left over.
  bool AtEnd() const { return ok_ && pos_ == s_.size(); }

  void Literal(std::string_view lit) {
    if (!ok_) return;
    if (s_.substr(pos_, lit.size()) != lit) {
      ok_ = false;
      return;
    }
    pos_ += lit.size();
  }

  // Index of the name of `names` found here (compared without regard to case), or -1.
  template <size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    if (!ok_) return -1;
    for (size_t i = 0; i < N; ++i) {
      // The longest name first would matter only for prefixes; none of these lists has any.
      if (EqualFoldAscii(s_.substr(pos_, names[i].size()), names[i])) {
        pos_ += names[i].size();
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }

  // A number of `min` to `max` digits.
  int Number(size_t min, size_t max) {
    // The 0 returned after a failure looks like a real 0, so callers check ok() before they use a
    // number.
    if (!ok_) return 0;
    size_t start = pos_;
    int value = 0;
    // Stopping at max leaves further digits for the next step, which then fails on them. With at
    // most four digits, as used here, the value stays within 9999.
    while (pos_ < s_.size() && pos_ - start < max &&
           std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      value = value * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    if (pos_ - start < min) ok_ = false;
    return value;
  }

  // A zone abbreviation such as "GMT": HTTP dates are always in universal time.
  void Zone() {
    if (!ok_) return;
    size_t start = pos_;
    while (pos_ < s_.size() && std::isupper(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    // Only the length and the capitals are checked; the name does not shift the computed time.
    if (pos_ - start < 3 || pos_ - start > 5) ok_ = false;
  }

  bool PeekSpace() const { return ok_ && pos_ < s_.size() && s_[pos_] == ' '; }
  // Does not check anything itself, so call it only after PeekSpace() returned true.
  void Skip() { ++pos_; }

 private:
  std::string_view s_;
  // Never passes the end of s_; substr would throw if it did.
  size_t pos_ = 0;
  // Once false it stays false, which lets a parser run several steps and check once.
  bool ok_ = true;
};

// Counts whole days since 1970 and adds the time of day: 6 Nov 1994 is day 9075, and 08:49:37 is
// 31777 seconds, together 784111777.
std::optional<int64_t> ToUnixSeconds(int year, int month, int day, int hour, int minute,
                                     int second) {
  std::chrono::year_month_day ymd{std::chrono::year(year),
                                  std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  // ok() rejects days the month does not have, such as 30 Feb. A leap second written as 60 is
  // rejected too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Moves the caller's scanner past the seconds, so that the caller can go on with the zone. The
// date has to be known already.
std::optional<int64_t> ParseClock(DateScanner& sc, int year, int month, int day) {
  int hour = sc.Number(1, 2);
  sc.Literal(":");
  int minute = sc.Number(2, 2);
  sc.Literal(":");
  int second = sc.Number(2, 2);
  if (!sc.ok()) return std::nullopt;
  return ToUnixSeconds(year, month, day, hour, minute, second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<int64_t> ParseIMFFixdate(std::string_view s) {
  DateScanner sc(s);
  sc.Name(kShortDays);
  sc.Literal(", ");
  int day = sc.Number(2, 2);
  sc.Literal(" ");
  // A failed Name gives -1 and thus month 0, which is never used because ok() is checked first.
  int month = sc.Name(kMonths) + 1;
  sc.Literal(" ");
  int year = sc.Number(4, 4);
  sc.Literal(" ");
  if (!sc.ok()) return std::nullopt;
  auto t = ParseClock(sc, year, month, day);
  sc.Literal(" GMT");
  // Both tests are needed: t is empty for an impossible date, while AtEnd() catches a wrong zone
  // or trailing text.
  if (!t || !sc.AtEnd()) return std::nullopt;
  return t;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<int64_t> ParseRFC850(std::string_view s) {
  DateScanner sc(s);
  sc.Name(kLongDays);
  sc.Literal(", ");
  int day = sc.Number(2, 2);
  sc.Literal("-");
  int month = sc.Name(kMonths) + 1;
  sc.Literal("-");
  int yy = sc.Number(2, 2);
  sc.Literal(" ");
  if (!sc.ok()) return std::nullopt;
  // Two-digit years from 69 up belong to the 1900s, the rest to the 2000s: 94 is 1994 and 68 is
  // 2068.
  int year = yy >= 69 ? 1900 + yy : 2000 + yy;
  auto t = ParseClock(sc, year, month, day);
  sc.Literal(" ");
  sc.Zone();
  if (!t || !sc.AtEnd()) return std::nullopt;
  return t;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<int64_t> ParseAsctime(std::string_view s) {
  DateScanner sc(s);
  sc.Name(kShortDays);
  sc.Literal(" ");
  int month = sc.Name(kMonths) + 1;
  sc.Literal(" ");
  // A one-digit day is padded with a second space, as in "Nov  6"; "Nov 16" has nothing to skip.
  if (sc.PeekSpace()) sc.Skip();
  int day = sc.Number(1, 2);
  sc.Literal(" ");
  if (!sc.ok()) return std::nullopt;
  // The year follows the time in this form, so ParseClock, which needs the full date first, cannot
  // be used.
  int hour = sc.Number(1, 2);
  sc.Literal(":");
  int minute = sc.Number(2, 2);
  sc.Literal(":");
  int second = sc.Number(2, 2);
  sc.Literal(" ");
  int year = sc.Number(4, 4);
  if (!sc.AtEnd()) return std::nullopt;
  return ToUnixSeconds(year, month, day, hour, minute, second);
}

int64_t NanosSinceEpoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

clierror::Error MakeHTTPStatusError(int64_t status_code, std::string message,
                                    std::chrono::nanoseconds retry_after) {
  // The detail gets its own copy of the message here, before the next line moves it away.
  auto detail = std::make_shared<HTTPStatusError>(status_code, message, retry_after);
  return clierror::WithDetail(std::move(message), std::move(detail));
}

std::optional<std::string> HTTPStatusError::SuggestedFix() const {
  // Signing in again can only help with a 401, so the other statuses offer no suggestion.
  if (status_code_ == 401) return i18n::T("api.error.unauthorized.suggestion");
  return std::nullopt;
}

std::optional<std::string> UnreachableServiceDetail::SuggestedFix() const {
  return i18n::T("api.error.unreachable.suggestion");
}

clierror::Error MakeUnreachableServiceError(const std::string& base_url,
                                            const clierror::Error& cause) {
  std::string text = i18n::TWithData("api.error.unreachable", {{"URL", base_url}});
  return clierror::WithDetail(text + ": " + cause.Text(),
                              std::make_shared<UnreachableServiceDetail>(base_url), cause);
}

// A result of true with a zero wait means a 429 without a usable time. The wait is capped at
// kMaxRetryWait here only; the error itself keeps the longer value.
std::pair<bool, std::chrono::nanoseconds> IsRateLimitedError(const clierror::Error& err) {
  const auto* e = err.As<HTTPStatusError>();
  if (!e || e->StatusCode() != 429) return {false, std::chrono::nanoseconds(0)};
  return {true, std::min(e->RetryAfter(), kMaxRetryWait)};
}

bool IsHTTPStatusError(const clierror::Error& err, int64_t status_code) {
  const auto* e = err.As<HTTPStatusError>();
  return e && e->StatusCode() == status_code;
}

// Other 2xx statuses, 202 for example, do not count as success.
bool IsSuccessStatus(long status) { return status == 200 || status == 201 || status == 204; }

// Tries error, then message, then the whole body. A reply like {"error":" "} therefore yields its
// own JSON text, and a body of nothing but spaces yields an empty string.
std::string ExtractAPIErrorMessage(std::string_view body) {
  if (body.empty()) return "";
  // The text is shown on the terminal: the service's control characters appear escaped.
  if (auto reply = codec::Decode<APIErrorReply>(body)) {
    std::string_view error = platform::TrimSpace(reply->error);
    if (!error.empty()) return EscapeControls(error);
    std::string_view message = platform::TrimSpace(reply->message);
    if (!message.empty()) return EscapeControls(message);
  }
  return EscapeControls(platform::TrimSpace(body));
}

std::optional<int64_t> ParseHTTPDate(std::string_view text) {
  // The order does not affect the result, since no text fits two forms: the first needs a short
  // day name and a comma, the second a long name and a comma, the third a short name and a space.
  if (auto t = ParseIMFFixdate(text)) return t;
  if (auto t = ParseRFC850(text)) return t;
  return ParseAsctime(text);
}

// Returns a wait between zero and kMaxRetryAfter. Zero stands for an empty, unreadable or negative
// value as well as for a date that has passed.
std::chrono::nanoseconds ParseRetryAfter(std::string_view value,
                                         std::chrono::system_clock::time_point now) {
  using std::chrono::nanoseconds;
  std::string_view v = platform::TrimSpace(value);
  if (v.empty()) return nanoseconds(0);

  std::string_view digits = v;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A sign on its own leaves no digits; it is then tried as a date, fails and gives zero.
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
  if (all_digits) {
    if (negative) return nanoseconds(0);
    // Compare in seconds so that no multiplication can overflow.
    constexpr int64_t kMaxSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(kMaxRetryAfter).count();
    int64_t seconds = 0;
    for (char c : digits) {
      seconds = seconds * 10 + (c - '0');
      // Checked after each digit, so a number of any length stops at the limit long before seconds
      // could overflow.
      if (seconds >= kMaxSeconds) return kMaxRetryAfter;
    }
    return std::chrono::seconds(seconds);
  }

  std::optional<int64_t> when = ParseHTTPDate(v);
  if (!when) return nanoseconds(0);
  // Needs 128 bits: the year 9999 is about 2.5e20 nanoseconds from 1970, and int64_t ends near
  // 9.2e18.
  __int128 delta = static_cast<__int128>(*when) * 1'000'000'000 - NanosSinceEpoch(now);
  if (delta <= 0) return nanoseconds(0);
  if (delta >= kMaxRetryAfter.count()) return kMaxRetryAfter;
  return nanoseconds(static_cast<int64_t>(delta));
}

clierror::Error StatusError(long status, const std::optional<std::string>& retry_after_header,
                            std::string_view body, std::chrono::system_clock::time_point now) {
  switch (status) {
    case 401:
      return MakeHTTPStatusError(status, i18n::T("api.error.unauthorized"));
    case 403:
      return MakeHTTPStatusError(status, i18n::T("api.error.forbidden"));
    case 429: {
      if (!retry_after_header || retry_after_header->empty()) {
        return MakeHTTPStatusError(status, i18n::T("api.error.rate_limited"));
      }
      std::chrono::nanoseconds d = ParseRetryAfter(*retry_after_header, now);
      if (d > std::chrono::nanoseconds(0)) {
        // Rounds up so that the text never names too short a wait: 1.5 seconds is shown as 2,
        // while the detail keeps the exact d.
        int64_t secs = d / std::chrono::seconds(1);
        if (d % std::chrono::seconds(1) != std::chrono::nanoseconds(0)) ++secs;
        if (secs < 1) secs = 1;
        return MakeHTTPStatusError(status,
                                   i18n::TWithData("api.error.rate_limited_with_retry",
                                                   {{"RetryAfter", std::to_string(secs)}}),
                                   d);
      }
      // The header was present but gave no positive wait, so its own text is shown, with control
      // characters escaped, and no wait is passed on.
      return MakeHTTPStatusError(
          status, i18n::TWithData("api.error.rate_limited_with_retry",
                                  {{"RetryAfter", EscapeControls(*retry_after_header)}}));
    }
    case 500:
    case 502:
    case 503:
      // The body is ignored for these three. A 504 goes to the default branch, which does use it.
      return MakeHTTPStatusError(status, i18n::T("api.error.server_error"));
    default: {
      std::string message = ExtractAPIErrorMessage(body);
      // Happens for an empty or blank body; the status number then keeps the message from being
      // empty.
      if (message.empty()) {
        message = i18n::TWithData("api.error.http_status", {{"Status", std::to_string(status)}});
      }
      return MakeHTTPStatusError(status, std::move(message));
    }
  }
}

}  // namespace velkorin::api
