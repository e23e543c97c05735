// Every operation: method, path, query, headers and body as sent, and the record decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client_test_support.h"
#include "api/errors.h"

namespace velkorin::api {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Gives each test a client already wired to a fake service of its own, plus two helpers: Reply
// fixes an answer in advance and Only reads back what was sent. GoogleTest builds a new fixture
// for each test, so the request history, the token count and the job numbers start afresh, and
// that is why ids such as "job-1" can be written out.
class EndpointsTest : public ClientFixture {
 protected:
  // The members of ClientFixture are constructed before this one and destroyed after it. The
  // client relies on both, since it holds pointers to err and clock and a token provider that
  // reads the fixture.
  std::shared_ptr<APIClient> client = MakeClient();

  // The one request the service has seen. The size is checked with EXPECT because ASSERT cannot be
  // used in a function that returns a value; the empty record then keeps back() from being called
  // on an empty list. Call it before a test sends a second request.
  testing::RecordedRequest Only() {
    auto reqs = service.Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? testing::RecordedRequest{} : reqs.back();
  }

  // Fixes the status and body for one method and path, so that a test can choose the exact text
  // the client has to decode.
  void Reply(std::string method, std::string path, int status, std::string body) {
    testing::FakeRule rule;
    rule.method = std::move(method);
    rule.path = std::move(path);
    rule.status = status;
    rule.body = std::move(body);
    service.AddRule(rule);
  }
};

// An empty organization is sent as the JSON value null, neither as an empty body nor as an object
// with an empty identifier.
TEST_F(EndpointsTest, InitAuthWithoutOrganizationSendsNull) {
  auto got = client->InitAuth(ctx, "");
  ASSERT_TRUE(got) << got.error().Text();
  auto req = Only();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/v1/cli/auth");
  EXPECT_EQ(req.body, "null");
  EXPECT_EQ(req.Header("Authorization"), std::nullopt);
  // Stronger than the missing header: the token provider was not even asked, so signing in works
  // while no token is stored.
  EXPECT_EQ(token_calls, 0);
  EXPECT_EQ(got->poll_url, "/api/v1/cli/auth/poll/sess-1");
  EXPECT_EQ(got->verification_code, "WXYZ-1234");
  EXPECT_EQ(got->browser_url, service.URL() + "/browser/sess-1");
}

TEST_F(EndpointsTest, InitAuthWithOrganization) {
  ASSERT_TRUE(client->InitAuth(ctx, "acme<&>"));
  EXPECT_EQ(Only().body, R"({"organization_identifier":"acme\u003c\u0026\u003e"})");
}

// The fake answers the first poll with pending and the second with complete, so the two calls have
// to stay in this order. The organization is optional in the record because a pending reply has
// none.
TEST_F(EndpointsTest, BrowserSignInPollsUntilComplete) {
  auto init = client->InitAuth(ctx, "");
  ASSERT_TRUE(init);
  auto first = client->PollAuth(ctx, init->poll_url);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, kAuthPollPending);
  EXPECT_FALSE(first->organization.has_value());
  auto done = client->PollAuth(ctx, init->poll_url);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, kAuthPollComplete);
  EXPECT_EQ(done->auth_token, "signed-in-token");
  EXPECT_EQ(done->email, "dev@example.com");
  ASSERT_TRUE(done->organization.has_value());
  EXPECT_EQ(done->organization->id, "org_123");
  EXPECT_EQ(done->organization->name, "Example Org");
  // Covers all three requests, the start and both polls: the token is the outcome of this exchange
  // and cannot authorize it.
  for (const auto& r : service.Requests()) EXPECT_EQ(r.Header("Authorization"), std::nullopt);
}

// Cancelling uses the poll path itself with DELETE, so the caller needs to keep nothing but the
// poll_url from InitAuth.
TEST_F(EndpointsTest, CancelAuthDeletesThePollPath) {
  auto init = client->InitAuth(ctx, "");
  ASSERT_TRUE(init);
  ASSERT_TRUE(client->CancelAuth(ctx, init->poll_url));
  auto reqs = service.RequestsTo("DELETE", init->poll_url);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), std::nullopt);
  EXPECT_EQ(reqs[0].body, "");
  // The session is still known after the DELETE: a later poll succeeds and reports the cancelled
  // status instead of failing.
  auto after = client->PollAuth(ctx, init->poll_url);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, kAuthPollCancelled);
}

TEST_F(EndpointsTest, PollPathsOutsideSignInAreRefused) {
  // The first two entries do begin with the required prefix and are refused for their dot
  // segments, with the same message. The others lack the prefix: one misses only its final slash,
  // one is another endpoint, one is a full URL and one has no leading slash.
  const char* bad[] = {"/api/v1/cli/auth/../../account",
                       "/api/v1/cli/auth/poll/..",
                       "/api/v1/cli/auth",
                       "/api/v1/account",
                       "https://evil.example/api/v1/cli/auth/poll/1",
                       "api/v1/cli/auth/poll/1"};
  for (const char* path : bad) {
    auto poll = client->PollAuth(ctx, path);
    ASSERT_FALSE(poll) << path;
    EXPECT_EQ(poll.error().Text(), "invalid poll URL: must start with /api/v1/cli/auth/");
    auto cancel = client->CancelAuth(ctx, path);
    ASSERT_FALSE(cancel) << path;
    EXPECT_EQ(cancel.error().Text(), "invalid poll URL: must start with /api/v1/cli/auth/");
  }
  // Twelve calls, two for each of the six paths, and none reached the service: the check comes
  // before any sending.
  EXPECT_TRUE(service.Requests().empty());
}

// This path has the right prefix and no dot segment, so it gets past the poll path check and fails
// one step later, when the request URL is parsed. Only the two ends of the message are compared.
TEST_F(EndpointsTest, PollPathWithControlCharacterIsNeverSent) {
  auto poll = client->PollAuth(ctx, "/api/v1/cli/auth/poll/x\r\nHost: evil.example");
  ASSERT_FALSE(poll);
  EXPECT_THAT(poll.error().Text(), ::testing::StartsWith("Failed to create HTTP request: parse "));
  EXPECT_THAT(poll.error().Text(), ::testing::EndsWith("invalid control character in URL"));
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(EndpointsTest, DotSegmentsAreSentAsGiven) {
  // Sent as written, a dot segment cannot turn into a request for another endpoint.
  EXPECT_FALSE(client->GetTranslationJobResult(ctx, ".."));
  // Resolving the dots would have given /api/v1/result. Only() also shows that the failed call
  // sent exactly one request.
  EXPECT_EQ(Only().path, "/api/v1/translate/../result");
}

// Builds a client without a token provider, whose environment holds just the service URL. The
// token to verify travels in the body, so the call needs no Authorization header.
TEST_F(EndpointsTest, VerifyTokenNeedsNoStoredCredentials) {
  ClientOptions o;
  o.err = &err;
  o.getenv = [this](const std::string& n) -> std::optional<std::string> {
    if (n == "VELKORIN_API_URL") return service.URL();
    return std::nullopt;
  };
  auto anonymous = NewClient(false, o);
  auto got = anonymous->VerifyToken(ctx, "test-token");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->email, "dev@example.com");
  EXPECT_EQ(got->organization.id, "org_123");
  // Has to come before the second VerifyToken below, which adds another request to the history.
  auto req = Only();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/v1/cli/auth/verify");
  EXPECT_EQ(req.body, R"({"token":"test-token"})");
  EXPECT_EQ(req.Header("Authorization"), std::nullopt);

  // A token the service does not know comes back as an error with status 401, not as an empty
  // record.
  auto wrong = anonymous->VerifyToken(ctx, "nope");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(IsHTTPStatusError(wrong.error(), 401));
}

// Two tokens are in play: the body names the one to revoke, the header carries the client's own.
// The service is told of "old-token" first, so that its absence at the end shows a real removal.
TEST_F(EndpointsTest, RevokeTokenAuthenticatesAndNamesTheToken) {
  service.AcceptToken("old-token");
  ASSERT_TRUE(client->RevokeToken(ctx, "old-token"));
  auto req = Only();
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.path, "/api/v1/cli/tokens");
  EXPECT_EQ(req.body, R"({"token":"old-token"})");
  EXPECT_EQ(req.Header("Authorization"), "Bearer test-token");
  EXPECT_FALSE(service.Config().tokens.contains("old-token"));
}

// Unlike RevokeToken, the same token stands in the body and in the header, and the provider's
// "test-token" is not used.
TEST_F(EndpointsTest, RevokeOwnTokenIsAuthorizedByTheTokenItRevokes) {
  service.AcceptToken("old-token");
  ASSERT_TRUE(client->RevokeOwnToken(ctx, "old-token"));
  auto req = Only();
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.path, "/api/v1/cli/tokens");
  EXPECT_EQ(req.body, R"({"token":"old-token"})");
  EXPECT_EQ(req.Bearer(), "old-token");
  EXPECT_FALSE(service.Config().tokens.contains("old-token"));
  // A token with a line break never becomes a header of its own.
  EXPECT_FALSE(client->RevokeOwnToken(ctx, "bad\r\nX-Evil: 1"));
}

// The step is named by the path alone, so the body stays empty. The last check asks the service
// for its own state, which shows that the request took effect there.
TEST_F(EndpointsTest, Onboarding) {
  ASSERT_TRUE(client->CompleteTutorialInitOnboarding(ctx));
  auto req = Only();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/v1/onboarding/steps/tutorial_init/complete");
  EXPECT_EQ(req.body, "");
  EXPECT_EQ(req.Header("Authorization"), "Bearer test-token");
  EXPECT_TRUE(service.OnboardingCompleted());
}

TEST_F(EndpointsTest, GetAccountDecodesEveryMember) {
  auto got = client->GetAccount(ctx);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(Only().path, "/api/v1/account");
  EXPECT_EQ(got->email, "dev@example.com");
  EXPECT_EQ(got->organization.name, "Example Org");
  // The roles are optional in the record; value() throws if the reply lacked them, and GoogleTest
  // reports that as a failure.
  EXPECT_THAT(got->organization.roles.value(), ElementsAre("owner"));
  EXPECT_EQ(got->plan.type, "paid");
  EXPECT_EQ(got->plan.name, "Pro");
  EXPECT_DOUBLE_EQ(got->plan.price_per_word, 0.002);
  EXPECT_EQ(got->plan.currency, "USD");
  EXPECT_EQ(got->usage.current, 1200);
  EXPECT_EQ(got->usage.limit, 100000);
}

// Holds one string, one plural with two forms and one array of three items, which makes six texts.
// The values have eight words when split at spaces: 2 in the string, 2 in each plural form and 1
// in each array item that is not empty. The job checks depend on these numbers, so change them
// together.
TranslateRequest SampleRequest() {
  TranslateRequest r;
  r.framework = "android";
  r.source_language = "en";
  r.target_language = "de";
  r.tone = "friendly";
  r.strings = {{"greeting", "Hello <b>&</b>", "shown on start", {{"%s", "Ana", "1"}}}};
  r.plurals = {{"items", "", "", {{"one", "%d item"}, {"other", "%d items"}}, {}, ""}};
  // The empty item in the middle is deliberate input: it has to keep its place both in the request
  // and in the result.
  r.arrays = {{"planets", "", {"Mercury", "", "Earth"}}};
  return r;
}

// Follows one job from creation to acknowledgement. Each step depends on the state the previous
// one left in the service, so the order of the calls matters.
TEST_F(EndpointsTest, TranslationJobLifeCycle) {
  client->SetProjectID("proj-7");
  service.RequireProjectID("proj-7");
  // With one processing poll, the first status request after the confirmation still says
  // processing and the second says completed.
  service.SetJobs(testing::FakeJobs{.processing_polls = 1});

  auto job = client->CreateTranslationJob(ctx, SampleRequest());
  ASSERT_TRUE(job) << job.error().Text();
  auto create = service.RequestsTo("POST", "/api/v1/translate");
  ASSERT_EQ(create.size(), 1u);
  // Compares the exact text, so the order of the members counts too. Empty members, such as the
  // comments of the plural and the array, are left out, while the empty array item is sent as "".
  EXPECT_EQ(
      create[0].body,
      R"({"framework":"android","source_language":"en","target_language":"de",)"
      R"("tone":"friendly","strings":[{"key":"greeting","value":"Hello \u003cb\u003e)"
      R"(\u0026\u003c/b\u003e","comment":"shown on start","placeholders":[{"pattern":"%s",)"
      R"("example":"Ana","id":"1"}]}],"plurals":[{"key":"items","forms":{"one":"%d item",)"
      R"("other":"%d items"}}],"arrays":[{"key":"planets","items":["Mercury","","Earth"]}]})");
  EXPECT_EQ(create[0].Header("X-Velkorin-Project-Id"), "proj-7");
  EXPECT_EQ(job->job_id, "job-1");
  // 1 string + 2 plural forms + 3 array items; the empty item is counted although it adds no
  // words.
  EXPECT_EQ(job->string_count, 6);
  EXPECT_EQ(job->word_usage.source_words, 8);
  EXPECT_EQ(job->word_usage.total_words_used, 8);
  ASSERT_TRUE(job->quota.has_value());
  EXPECT_EQ(job->quota->words_limit, 100000);
  // 8 words at 0.02 each are 0.16 USD, or 16 cents.
  EXPECT_EQ(job->cost.total_cost_cents, 16);
  EXPECT_DOUBLE_EQ(job->cost.cost_per_word, 0.02);
  EXPECT_EQ(job->cost.currency, "USD");
  EXPECT_EQ(job->expires_at, "2030-01-01T00:00:00Z");

  auto confirmed = client->ConfirmTranslationJob(ctx, job->job_id);
  ASSERT_TRUE(confirmed) << confirmed.error().Text();
  EXPECT_EQ(confirmed->status, kJobProcessing);
  // A job can be confirmed once; the second attempt conflicts with its state and gives 409.
  auto again = client->ConfirmTranslationJob(ctx, job->job_id);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsHTTPStatusError(again.error(), 409));

  // One request sorts its ids into three lists: a known job, a well-formed id without a job, and
  // an id the service rejects as malformed. The last two do not make the call fail.
  auto s1 = client->GetTranslationJobStatuses(ctx, {job->job_id, "job-99", "bad id!"});
  ASSERT_TRUE(s1) << s1.error().Text();
  ASSERT_EQ(s1->statuses.size(), 1u);
  EXPECT_EQ(s1->statuses[0].status, kJobProcessing);
  EXPECT_THAT(s1->not_found, ElementsAre("job-99"));
  EXPECT_THAT(s1->invalid_ids, ElementsAre("bad id!"));
  auto s2 = client->GetTranslationJobStatuses(ctx, {job->job_id});
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->statuses.at(0).status, kJobCompleted);

  // A completed job counts as pending until it is acknowledged, which is how a later run can still
  // find its result.
  auto pending = client->GetPendingJobs(ctx);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].job_id, "job-1");
  EXPECT_EQ((*pending)[0].target_language, "de");
  EXPECT_EQ((*pending)[0].string_count, 6);
  EXPECT_EQ((*pending)[0].created_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ((*pending)[0].completed_at, "2024-01-01T00:05:00Z");

  auto result = client->GetTranslationJobResult(ctx, job->job_id);
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->job_id, "job-1");
  ASSERT_EQ(result->translations.strings.size(), 1u);
  EXPECT_EQ(result->translations.strings[0].value, "[de] Hello <b>&</b>");
  ASSERT_EQ(result->translations.plurals.size(), 1u);
  EXPECT_EQ(result->translations.plurals[0].forms.at("other"), "[de] %d items");
  // The empty item is still empty and still second, so items can be matched to their source by
  // position.
  EXPECT_THAT(result->translations.arrays.at(0).items,
              ElementsAre("[de] Mercury", "", "[de] Earth"));
  EXPECT_EQ(result->word_usage.source_words, 8);
  EXPECT_EQ(result->cost.total_cost_cents, 16);
  EXPECT_TRUE(result->failed_strings.empty());

  ASSERT_TRUE(client->AcknowledgeJob(ctx, job->job_id));
  EXPECT_EQ(service.RequestsTo("POST", "/api/v1/translate/job-1/acknowledge").size(), 1u);
  // The same query that returned one job above now returns none, because the acknowledgement took
  // it off the list.
  pending = client->GetPendingJobs(ctx);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());
  // The project id was set once on the client and must be on every request, those without a body
  // included.
  for (const auto& r : service.Requests()) {
    EXPECT_EQ(r.Header("X-Velkorin-Project-Id"), "proj-7") << r.path;
  }
}

// A result can succeed as a whole while parts of it failed. Here the string is missing and the
// German plural has lost its "one" form.
TEST_F(EndpointsTest, PartialResultsDecodeFailures) {
  testing::FakeJobs jobs;
  jobs.missing_keys = {"greeting"};
  jobs.drop_plural_forms = {{"de", {"one"}}};
  service.SetJobs(jobs);
  auto job = client->CreateTranslationJob(ctx, SampleRequest());
  ASSERT_TRUE(job);
  // Finishes the job inside the service, so this test needs no confirmation or polling.
  service.CompleteJob(job->job_id);
  auto result = client->GetTranslationJobResult(ctx, job->job_id);
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_TRUE(result->translations.strings.empty());
  // Names the failed string only. The lost plural form appears just in failures, which has both
  // entries, the string first.
  EXPECT_THAT(result->failed_strings, ElementsAre("greeting"));
  ASSERT_EQ(result->failures.size(), 2u);
  EXPECT_EQ(result->failures[0].uid, "greeting");
  EXPECT_EQ(result->failures[0].kind, kFailureSourceStringTranslationFailed);
  EXPECT_EQ(result->failures[0].target_language, "de");
  EXPECT_EQ(result->failures[1].kind, kFailureMissingTargetPluralForm);
  EXPECT_EQ(result->failures[1].key, "items");
  EXPECT_EQ(result->failures[1].plural_form, "one");
  // Of the two forms sent, "other" is left.
  EXPECT_EQ(result->translations.plurals.at(0).forms.size(), 1u);
}

TEST_F(EndpointsTest, CancelTranslationJob) {
  auto job = client->CreateTranslationJob(ctx, SampleRequest());
  ASSERT_TRUE(job);
  ASSERT_TRUE(client->CancelTranslationJob(ctx, job->job_id));
  auto reqs = service.RequestsTo("DELETE", "/api/v1/translate/job-1");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "");
  // The service keeps the job and marks it cancelled, so it can still be looked up.
  EXPECT_EQ(service.Job("job-1")->status, "cancelled");
}

// An id must stay a single path segment or query value whatever it contains. The replies are
// ignored, since only the requests matter here, and the order of the five calls gives the indexes
// used below.
TEST_F(EndpointsTest, JobIDsAreEscaped) {
  const std::string id = "a b/c;d?e,f&g+h:i=j@k$~";
  (void)client->ConfirmTranslationJob(ctx, id);
  (void)client->GetTranslationJobResult(ctx, id);
  (void)client->CancelTranslationJob(ctx, id);
  (void)client->AcknowledgeJob(ctx, id);
  (void)client->GetTranslationJobStatuses(ctx, {id, "job-1", "job-1"});
  auto reqs = service.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  // In a path, a space becomes %20 and the slash %2F, while &, +, :, =, @ and $ may stand as they
  // are.
  const std::string escaped = "a%20b%2Fc%3Bd%3Fe%2Cf&g+h:i=j@k$~";
  EXPECT_EQ(reqs[0].path, "/api/v1/translate/" + escaped + "/confirm");
  EXPECT_EQ(reqs[1].path, "/api/v1/translate/" + escaped + "/result");
  EXPECT_EQ(reqs[2].path, "/api/v1/translate/" + escaped);
  EXPECT_EQ(reqs[3].path, "/api/v1/translate/" + escaped + "/acknowledge");
  EXPECT_EQ(reqs[4].method, "GET");
  EXPECT_EQ(reqs[4].path, "/api/v1/translate/jobs/status");
  // Query rules differ: a space becomes +, so a real + has to be %2B, and &, :, =, @ and $ are
  // escaped as well. Repeated ids are sent as often as given, in the given order.
  EXPECT_EQ(
      reqs[4].query,
      "ids%5B%5D=a+b%2Fc%3Bd%3Fe%2Cf%26g%2Bh%3Ai%3Dj%40k%24~&ids%5B%5D=job-1&ids%5B%5D=job-1");
  EXPECT_THAT(reqs[4].QueryValues("ids[]"), ElementsAre(id, "job-1", "job-1"));
}

// An empty list succeeds at once with three empty lists and does not contact the service.
TEST_F(EndpointsTest, NoJobIDsSendNothing) {
  auto got = client->GetTranslationJobStatuses(ctx, {});
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->statuses.empty());
  EXPECT_TRUE(got->not_found.empty());
  EXPECT_TRUE(got->invalid_ids.empty());
  EXPECT_TRUE(service.Requests().empty());
}

// A missing list and a null list both mean that there are no jobs; neither is a decoding error.
TEST_F(EndpointsTest, PendingJobsWithoutListAreEmpty) {
  for (const char* body : {"{}", R"({"jobs":null})"}) {
    Reply("GET", "/api/v1/translate/jobs/pending", 200, body);
    auto got = client->GetPendingJobs(ctx);
    ASSERT_TRUE(got) << body;
    EXPECT_TRUE(got->empty());
  }
}

TEST_F(EndpointsTest, EarlierRunsAreListed) {
  // The extra pair of braces around the string makes "strings" a list holding one object.
  json request = {{"framework", "android"},
                  {"source_language", "en"},
                  {"target_language", "fr"},
                  {"strings", {{{"key", "a"}, {"value", "Hi"}}}}};
  service.AddPendingJob({"fr", request});
  auto pending = client->GetPendingJobs(ctx);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  // Takes the id from the list, as a new run would, because this client never created the job.
  auto result = client->GetTranslationJobResult(ctx, pending->at(0).job_id);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->translations.strings.at(0).value, "[fr] Hi");
}

// Asking for the status of a failed job succeeds and carries the error text in the record; asking
// for its result is what fails, with 409.
TEST_F(EndpointsTest, FailedJobReportsItsError) {
  service.SetJobs(testing::FakeJobs{.fail_languages = {"de"}});
  auto job = client->CreateTranslationJob(ctx, SampleRequest());
  ASSERT_TRUE(job);
  ASSERT_TRUE(client->ConfirmTranslationJob(ctx, job->job_id));
  auto statuses = client->GetTranslationJobStatuses(ctx, {job->job_id});
  ASSERT_TRUE(statuses);
  EXPECT_EQ(statuses->statuses.at(0).status, kJobFailed);
  EXPECT_EQ(statuses->statuses.at(0).error, "translation failed");
  auto result = client->GetTranslationJobResult(ctx, job->job_id);
  ASSERT_FALSE(result);
  EXPECT_TRUE(IsHTTPStatusError(result.error(), 409));
}

}  // namespace
}  // namespace velkorin::api
