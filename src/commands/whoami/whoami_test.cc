/*
 * Checks the price format on its own and the command's run against a fake account service. The
 * fixture supplies the service, the credential store and the run; a test sets an account, signs
 * in, calls RunWhoami and compares what reached the streams. Signing in is a separate step, so one
 * test can leave it out and see the command fail before any request. The last test stores two
 * profiles to see which token is sent and that neither is printed.
 */
#include "commands/whoami/whoami.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/login/account_test_support.h"

namespace velkorin::commands {
namespace {

using testing::AccountTest;
using ::testing::HasSubstr;
using testing::Streams;
using json = nlohmann::json;

// The table holds both edges of the fixed form: 0.0001 and 999999 are still written out, while
// 2e-05 and 1e6 take an exponent. The sum 0.1 + 0.2 needs 17 digits, since fewer would read back
// as another number.
TEST(FormatPricePerWordTest, ShortestDigitsWithExponentOutsideTheFixedRange) {
  const std::pair<double, const char*> kCases[] = {{2e-05, "2e-05"},
                                                   {0.0001, "0.0001"},
                                                   {0.00015, "0.00015"},
                                                   {0.015, "0.015"},
                                                   {0, "0"},
                                                   {1, "1"},
                                                   {0.1 + 0.2, "0.30000000000000004"},
                                                   {999999, "999999"},
                                                   {1e6, "1e+06"},
                                                   {1.5e7, "1.5e+07"},
                                                   {1.25e-7, "1.25e-07"},
                                                   {123456.5, "123456.5"}};
  for (const auto& [price, want] : kCases) EXPECT_EQ(FormatPricePerWord(price), want) << price;
}

// `account` is the JSON the fake service is given, `lines` the complete text expected on standard
// output.
struct AccountCase {
  std::string name;
  json account;
  std::string lines;
};

class WhoamiTest : public AccountTest {
 protected:
  // Called by each test that needs a token, not by the fixture itself, because one test depends on
  // there being none.
  void SignIn() { Store("default", "test-token", "a@example.com"); }
};

TEST_F(WhoamiTest, PrintsTheLinesOfEachKindOfAccount) {
  // Each row takes another way through the human output. A limit of 0 drops the usage line, and an
  // unknown plan type is priced like pay-as-you-go, with a gap where the missing currency would
  // be: "(1e+06 /word)". An empty plan name hides the usage of 5 out of 10 as well.
  const AccountCase kCases[] = {
      {"subscription_with_limit",
       {{"email", "a@example.com"},
        {"organization", {{"name", "Acme"}, {"roles", {"owner"}}}},
        {"plan", {{"type", "subscription"}, {"name", "Team"}}},
        {"usage", {{"current", 1234}, {"limit", 100000}}}},
       "Email: a@example.com\nOrganization: Acme\nPlan: Team\nUsage: 1234 / 100000 words\n"},
      {"subscription_limit_zero",
       {{"email", "a@example.com"},
        {"organization", {{"name", "Acme"}}},
        {"plan", {{"type", "subscription"}, {"name", "Team"}}},
        {"usage", {{"current", 3}, {"limit", 0}}}},
       "Email: a@example.com\nOrganization: Acme\nPlan: Team\n"},
      {"payg_small_price",
       {{"email", "a@example.com"},
        {"organization", {{"name", "Acme"}}},
        {"plan",
         {{"type", "payg"}, {"name", "Flex"}, {"price_per_word", 2e-05}, {"currency", "USD"}}},
        {"usage", {{"current", 0}, {"limit", 0}}}},
       "Email: a@example.com\nOrganization: Acme\nPlan: Flex\n"
       "Usage: Pay-as-you-go (2e-05 USD/word)\n"},
      {"payg_large_price_and_unknown_type",
       {{"email", "a@example.com"},
        {"organization", {{"name", "Acme"}}},
        {"plan", {{"type", "enterprise"}, {"name", "Big"}, {"price_per_word", 1e6}}},
        {"usage", {{"current", 0}, {"limit", 0}}}},
       "Email: a@example.com\nOrganization: Acme\nPlan: Big\n"
       "Usage: Pay-as-you-go (1e+06 /word)\n"},
      {"empty_organization_and_plan",
       {{"email", "a@example.com"},
        {"organization", {{"name", ""}}},
        {"plan", {{"type", "subscription"}, {"name", ""}}},
        {"usage", {{"current", 5}, {"limit", 10}}}},
       "Email: a@example.com\n"},
  };
  SignIn();
  for (const AccountCase& c : kCases) {
    SCOPED_TRACE(c.name);
    service.SetAccount(c.account);
    // New streams for each row, so the text compared is that of one account.
    Streams s;
    ASSERT_TRUE(RunWhoami(Run(s), false, false));
    EXPECT_EQ(s.out.str(), c.lines);
  }
}

TEST_F(WhoamiTest, JSONHoldsOnlyTheKnownMembersAndLeavesOutEmptyPrices) {
  // Gives the service members the output must drop (`secret_internal`, `extra`), a price of zero
  // and no roles.
  service.SetAccount({{"email", "a<b>&c@example.com"},
                      {"secret_internal", "x"},
                      {"organization", {{"name", "Acme"}, {"extra", 1}}},
                      {"plan", {{"type", "subscription"}, {"name", "Team"}, {"price_per_word", 0}}},
                      {"usage", {{"current", 1}, {"limit", 2}}}});
  SignIn();
  Streams s;
  ASSERT_TRUE(RunWhoami(Run(s), true, false));
  const std::string text = s.out.str();
  // Looked for in the raw text, because parsing turns the escape back into "<" and would hide the
  // difference.
  EXPECT_THAT(text, HasSubstr("\\u003c"));  // "<" escaped
  ASSERT_EQ(text.back(), '\n');
  json doc = json::parse(text);
  // Compares parsed documents, so the order of the members does not count. Missing roles come out
  // as null, while the zero price is left out altogether.
  EXPECT_EQ(doc, json::parse(R"({"email":"a<b>&c@example.com",
      "organization":{"name":"Acme","roles":null},
      "plan":{"type":"subscription","name":"Team"},
      "usage":{"current":1,"limit":2}})"));
  EXPECT_THAT(text, HasSubstr("\n  \"organization\": {\n    \"name\""));  // two-space indent
}

// Without a token the command fails before any request; the human form prints nothing, the
// --json form the error document that translate prints.
TEST_F(WhoamiTest, WithoutATokenFailsWrappedAndJSONGetsTheErrorDocument) {
  // SignIn is not called here, so the credential store is empty in both passes.
  for (bool as_json : {false, true}) {
    Streams s;
    auto st = RunWhoami(Run(s), as_json, false);
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Text(), ::testing::StartsWith("Failed to get account information: "));
    EXPECT_EQ(clierror::ExitCode(st.error()), 1);
    EXPECT_EQ(clierror::SuggestedFix(st.error()), "Run 'velkorin login' first.");
    if (!as_json) {
      EXPECT_EQ(s.out.str(), "");
      continue;
    }
    json doc = json::parse(s.out.str());
    EXPECT_EQ(doc["status"], "error");
    EXPECT_EQ(doc["error"], st.error().Text());
    // The document repeats the hint that the returned error carries, so a script and a person get
    // the same advice.
    EXPECT_EQ(doc["message"], clierror::SuggestedFix(st.error()));
    EXPECT_TRUE(s.out.str().ends_with("}\n"));  // parse() above took the whole output
  }
  // Covers both passes: neither form of the command reached the service.
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WhoamiTest, UsesTheSelectedProfileAndKeepsItsTokenOutOfDebugOutput) {
  service.AcceptToken("tok-selected-1234");
  Store("work", "tok-other-5678", "w@example.com");
  // Both profiles hold a token, but only this one is selected, so its token is the one expected in
  // the request.
  Store("home", "tok-selected-1234", "h@example.com", "", "", /*select=*/true);
  Streams s;
  ASSERT_TRUE(RunWhoami(Run(s), false, /*debug=*/true));
  auto reqs = service.RequestsTo("GET", "/api/v1/account");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Bearer(), "tok-selected-1234");
  // Shows that debug output was really written; without it the search for tokens below would prove
  // little.
  EXPECT_THAT(s.err.str(), HasSubstr("[DEBUG] Request: GET"));
  // Searches both streams for both tokens, the one sent and the one merely stored.
  for (const char* token : {"tok-selected-1234", "tok-other-5678"}) {
    EXPECT_THAT(s.out.str() + s.err.str(), ::testing::Not(HasSubstr(token)));
  }
}

}  // namespace
}  // namespace velkorin::commands
