/*
 * Checks the readers of HTTP dates, Retry-After values and error bodies, the escaping of control
 * characters, and the lookup of status errors through an error chain. Most tests run a table of
 * inputs through one function and print the failing input with the assertion. Where a delay
 * depends on the clock, the test builds its own `now` near one fixed instant, so results do not
 * depend on when it runs. The tests share no state and can run in any order.
 */
#include "api/errors.h"

#include <gtest/gtest.h>

#include "api/service_text.h"

namespace velkorin::api {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The spellings also cover the asctime day with one or two spaces before it, and day and month
// names in lower case.
TEST(ParseHTTPDateTest, ThreeFormsOfOneInstant) {
  // 784111777 is Sun, 06 Nov 1994 08:49:37 GMT.
  for (const char* text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994", "Sun Nov 6 08:49:37 1994", "sun, 06 nov 1994 08:49:37 GMT"}) {
    EXPECT_EQ(ParseHTTPDate(text), 784111777) << text;
  }
  // The RFC 850 form has a two-digit year, so the century is inferred: 70 is read as 1970, which
  // gives 0, and 30 as 2030 rather than 1930.
  EXPECT_EQ(ParseHTTPDate("Thursday, 01-Jan-70 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHTTPDate("Tuesday, 01-Jan-30 00:00:00 GMT"), 1893456000);
}

// Each text breaks one rule, such as a one-digit day in the IMF form, a missing zone, 31 February,
// hour 24 or text after the date. The bare "120" matters because a Retry-After value may be
// seconds or a date, and a count must not pass as a date.
TEST(ParseHTTPDateTest, RejectsWhatNoFormFits) {
  for (const char* text : {"", "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37",
                           "Sun, 06 Nov 1994 08:49 GMT", "Sun, 31 Feb 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 08:60:00 GMT",
                           "Xyz, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT extra",
                           "1994-11-06T08:49:37Z", "120"}) {
    EXPECT_EQ(ParseHTTPDate(text), std::nullopt) << text;
  }
}

TEST(ParseRetryAfterTest, SecondsDatesAndNothing) {
  // This is 08:49:35.5, so the date ending in :37 lies 1500 ms ahead, :36 lies 500 ms ahead, and
  // :35 is already past and gives zero.
  auto now = std::chrono::system_clock::time_point(seconds(784111777)) - milliseconds(1500);
  // The large counts guard the order of clamping and conversion. 86400 seconds is exactly the cap,
  // 9223372036854775807 seconds would overflow a 64-bit nanosecond count, and the 26-digit number
  // does not even fit in int64_t. All three must give the cap, while the equally long negative
  // number gives zero.
  struct Case {
    const char* value;
    nanoseconds want;
  } cases[] = {
      {"120", seconds(120)},
      {" 7 ", seconds(7)},
      {"+3", seconds(3)},
      {"0", seconds(0)},
      {"-1", seconds(0)},
      {"1.5", seconds(0)},
      {"", seconds(0)},
      {"soon", seconds(0)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", milliseconds(1500)},
      {"Sun, 06 Nov 1994 08:49:36 GMT", milliseconds(500)},
      {"Sun, 06 Nov 1994 08:49:35 GMT", seconds(0)},
      {"86400", kMaxRetryAfter},
      {"9223372036854775807", kMaxRetryAfter},
      {"99999999999999999999999999", kMaxRetryAfter},
      {"-99999999999999999999999999", seconds(0)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", kMaxRetryAfter},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRetryAfter(c.value, now), c.want) << c.value;
}

// A field that is blank after trimming, or is no string, counts as absent. With both fields empty
// the user sees the whole body rather than nothing. The key is matched without regard to case.
TEST(ExtractAPIErrorMessageTest, ErrorThenMessageThenBody) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"", ""},
      {R"({"error":"  E  ","message":"M"})", "E"},
      {R"({"ERROR":"folded"})", "folded"},
      {R"({"error":" ","message":" M "})", "M"},
      {R"({"error":"","message":""})", R"({"error":"","message":""})"},
      {R"({"error":5})", R"({"error":5})"},
      {" [1,2] ", "[1,2]"},
      {"\n plain \n", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractAPIErrorMessage(c.body), c.want) << c.body;
}

TEST(ServiceTextTest, ControlCharactersAreShownEscaped) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain\ttab\nline", "plain\ttab\nline"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {std::string("nul\0cr\r", 7), "nul\\x00cr\\x0d"},
      {"del\x7f c1\xc2\x9b[31m é", "del\\x7f c1\\u009b[31m é"},
      // Bidirectional formatting characters reorder what the user reads.
      {"evil\u202etxt.exe \u2066x\u2069 \u200e\u200f\u061c",
       "evil\\u202etxt.exe \\u2066x\\u2069 \\u200e\\u200f\\u061c"},
      {"\u202a\u202d \u2067\u2068", "\\u202a\\u202d \\u2067\\u2068"},
      {"dash\u2014 zwj\u200d arabic \u0627\u061b", "dash\u2014 zwj\u200d arabic \u0627\u061b"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.want) << c.want;
  // The JSON escape is decoded to a real ESC first, so escaping has to follow the parsing. The raw
  // body on the next line takes the same treatment.
  EXPECT_EQ(ExtractAPIErrorMessage(R"({"error":"bad \u001b[31mred"})"), "bad \\x1b[31mred");
  EXPECT_EQ(ExtractAPIErrorMessage("raw \x1b[2J body"), "raw \\x1b[2J body");

  for (std::string_view t : {std::string_view("a\0b", 3), std::string_view("\x01"),
                             std::string_view("\x1b[0m"), std::string_view("\x7f")}) {
    EXPECT_TRUE(HasForbiddenControl(t)) << EscapeControls(t);
  }
  // This test is looser than EscapeControls: a carriage return and U+0085 are accepted here.
  EXPECT_FALSE(HasForbiddenControl("tab\tline\ncr\r\xc2\x85 é"));

  // What XML 1.0 cannot carry: controls, U+FFFE and U+FFFF, bytes that are no UTF-8.
  for (std::string_view t :
       {std::string_view("a\0b", 3), std::string_view("x\x1by"),
        std::string_view("wide \xEF\xBF\xBF"), std::string_view("\xEF\xBF\xBE"),
        std::string_view("cut \xC3"), std::string_view("\xED\xA0\x80")}) {
    // ED A0 80 would stand for U+D800, a surrogate, which UTF-8 does not allow.
    EXPECT_TRUE(HasCharacterXMLCannotHold(t)) << EscapeControls(t);
  }
  for (std::string_view t : {"tab\tline\ncr\r é \x7f \xC2\x85", "\xEF\xBF\xBD \xEF\xB7\x90",
                             "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", ""}) {
    EXPECT_FALSE(HasCharacterXMLCannotHold(t)) << EscapeControls(t);
  }

  // EscapeDisplayTexts changes its argument in place and has overloads for different replies.
  AccountResponse account;
  account.email = "a@b.c\x1b[8m";
  account.organization.name = "Org\x07";
  account.plan.name = "Pro";
  EscapeDisplayTexts(account);
  EXPECT_EQ(account.email, "a@b.c\\x1b[8m");
  EXPECT_EQ(account.organization.name, "Org\\x07");
  TranslateResultResponse result;
  TranslateFailure failure;
  failure.uid = "k\x01";
  failure.message = "failed\x1b[A";
  result.failures.push_back(failure);
  EscapeDisplayTexts(result);
  EXPECT_EQ(result.failures[0].message, "failed\\x1b[A");
  EXPECT_EQ(result.failures[0].uid, "k\x01") << "ids are matched, not shown";
}

// Two prefixes are wrapped around the status error, and its detail must still be found beneath
// both.
TEST(HTTPStatusErrorTest, FoundThroughTheChain) {
  clierror::Error inner = MakeHTTPStatusError(429, "slow down", seconds(3));
  clierror::Error outer = clierror::Prefix("creating job", clierror::Prefix("attempt 2", inner));
  auto [limited, delay] = IsRateLimitedError(outer);
  EXPECT_TRUE(limited);
  EXPECT_EQ(delay, seconds(3));
  EXPECT_TRUE(IsHTTPStatusError(outer, 429));
  EXPECT_FALSE(IsHTTPStatusError(outer, 409));
  EXPECT_EQ(inner.Text(), "slow down");
  EXPECT_EQ(IsRateLimitedError(clierror::Plain("x")), std::make_pair(false, nanoseconds(0)));
  // Only the first status error of the chain counts.
  clierror::Error two = clierror::WithDetail(
      "conflict", std::make_shared<HTTPStatusError>(409, "conflict", nanoseconds(0)), inner);
  EXPECT_FALSE(IsRateLimitedError(two).first);
  // A day asked for is waited as a minute.
  EXPECT_EQ(IsRateLimitedError(MakeHTTPStatusError(429, "x", std::chrono::hours(24))).second,
            seconds(60));
  EXPECT_TRUE(IsHTTPStatusError(two, 409));
}

// The date is 1 ms away. The stored delay stays exact, but the text rounds up, since "0 seconds"
// would be useless advice. An empty header gives no delay, so the text names no number.
TEST(StatusErrorTest, RateLimitMessageRoundsUp) {
  auto now = std::chrono::system_clock::time_point(seconds(784111777)) - milliseconds(1);
  auto e = StatusError(429, std::string("Sun, 06 Nov 1994 08:49:37 GMT"), "", now);
  EXPECT_EQ(e.Text(), "Rate limit exceeded. Please retry after 1 seconds");
  EXPECT_EQ(e.As<HTTPStatusError>()->RetryAfter(), milliseconds(1));
  EXPECT_EQ(StatusError(429, std::string(""), "", now).Text(),
            "Rate limit exceeded. Please try again later");
}

}  // namespace
}  // namespace velkorin::api
