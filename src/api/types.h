// The records that cross the wire between the program and the translation service, member by
// member, with their JSON forms.
//
// Writing (request bodies, and commands that print a record): members in the order declared, an
// omitempty member left out when it holds "", 0, an empty list or map or an absent optional
// record; compact JSON escapes "<", ">" and "&". Reading (replies): unknown members are ignored,
// a member name matches exactly or else without regard to case, null leaves a field empty, an
// integer accepts only an integral number, and a value of the wrong JSON type fails the whole
// decoding (no record is returned half-filled).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "model/string_entry.h"

namespace velkorin::api {

using model::PlaceholderInfo;

/// The state of a browser sign-in; sign-in ends on complete and cancelled.
using AuthPollStatus = std::string;
inline constexpr std::string_view kAuthPollPending = "pending";
inline constexpr std::string_view kAuthPollComplete = "complete";
inline constexpr std::string_view kAuthPollCancelled = "cancelled";

/// The state of a translation job.
using TranslationJobStatus = std::string;
inline constexpr std::string_view kJobPending = "pending";
inline constexpr std::string_view kJobProcessing = "processing";
inline constexpr std::string_view kJobCompleted = "completed";
inline constexpr std::string_view kJobFailed = "failed";

/// Why one string of a job failed.
using TranslateFailureKind = std::string;
inline constexpr std::string_view kFailureMissingTargetPluralForm = "missing_target_plural_form";
inline constexpr std::string_view kFailureSourceStringTranslationFailed =
    "source_string_translation_failed";

// ---- requests ----

/// Body of the sign-in start: {"organization_identifier"} (omitempty).
struct AuthInitRequest {
  std::string organization_identifier;
};

/// Body of token verification: {"token"}.
struct AuthVerifyRequest {
  std::string token;
};

/// Body of token revocation: {"token"}, the token to revoke.
struct AuthRevokeTokenRequest {
  std::string token;
};

/// One plain string: "key", "value", "comment" (omitempty), "placeholders" (omitempty).
struct StringItem {
  std::string key;
  std::string value;
  std::string comment;
  std::vector<PlaceholderInfo> placeholders;

  bool operator==(const StringItem&) const = default;
};

/// One plural group: "key", "plural_variable" (omitempty), "comment" (omitempty), "forms" (plural
/// category to text, keys in byte order), "placeholders" (omitempty), "plural_source" (omitempty).
struct PluralItem {
  std::string key;
  std::string plural_variable;
  std::string comment;
  std::map<std::string, std::string> forms;
  std::vector<PlaceholderInfo> placeholders;
  std::string plural_source;

  bool operator==(const PluralItem&) const = default;
};

/// One string array: "key", "comment" (omitempty), "items" (by index).
struct ArrayItem {
  std::string key;
  std::string comment;
  std::vector<std::string> items;

  bool operator==(const ArrayItem&) const = default;
};

/// The strings of one request: "strings", "plurals", "arrays", each omitempty.
struct GroupedStrings {
  std::vector<StringItem> strings;
  std::vector<PluralItem> plurals;
  std::vector<ArrayItem> arrays;

  bool operator==(const GroupedStrings&) const = default;
};

/// The translations of a result; the same three members.
using GroupedTranslations = GroupedStrings;

/// Body of job creation: "framework", "source_language", "target_language", then omitempty
/// "do_not_translate", "tone", "politeness", "domain", "audience", then the members of the
/// embedded GroupedStrings at the same level.
struct TranslateRequest : GroupedStrings {
  std::string framework;
  std::string source_language;
  std::string target_language;
  std::vector<std::string> do_not_translate;
  std::string tone;
  std::string politeness;
  std::string domain;
  std::string audience;
};

// ---- replies ----

/// "browser_url", "poll_url" (a path on the service for PollAuth and CancelAuth),
/// "verification_code".
struct AuthInitResponse {
  std::string browser_url;
  std::string poll_url;
  std::string verification_code;
};

/// "id", "name".
struct Organization {
  std::string id;
  std::string name;
};

/// "status", then omitempty "auth_token", "email", "organization".
struct AuthPollResponse {
  AuthPollStatus status;
  std::string auth_token;
  std::string email;
  std::optional<Organization> organization;
};

/// "email", "organization".
struct AuthVerifyResponse {
  std::string email;
  Organization organization;
};

/// "name", "roles" (written as null when the reply had none).
struct OrganizationInfo {
  std::string name;
  std::optional<std::vector<std::string>> roles;
};

/// "type", "name", then omitempty "price_per_word" and "currency".
struct PlanInfo {
  std::string type;
  std::string name;
  double price_per_word = 0;
  std::string currency;
};

/// Words used and allowed: "current", "limit".
struct UsageInfo {
  int64_t current = 0;
  int64_t limit = 0;
};

/// The signed-in account: "email", "organization", "plan", "usage". `whoami --json` writes it
/// with ToJSON(account, 2).
struct AccountResponse {
  std::string email;
  OrganizationInfo organization;
  PlanInfo plan;
  UsageInfo usage;
};

/// "source_words", "job_overhead_words", "total_words_used".
struct WordUsageBreakdown {
  int64_t source_words = 0;
  int64_t job_overhead_words = 0;
  int64_t total_words_used = 0;
};

/// "words_limit", "words_used".
struct QuotaUsage {
  int64_t words_limit = 0;
  int64_t words_used = 0;
};

/// "total_cost_cents", "cost_per_word", "currency".
struct CostInfo {
  int64_t total_cost_cents = 0;
  double cost_per_word = 0;
  std::string currency;
};

/// A created job: "job_id", "string_count", "word_usage", "quota" (omitempty), "cost",
/// "expires_at". `display_string_count` is the translate workflow's own; never on the wire.
struct TranslateJobResponse {
  std::string job_id;
  int64_t string_count = 0;
  WordUsageBreakdown word_usage;
  std::optional<QuotaUsage> quota;
  CostInfo cost;
  std::string expires_at;
  int64_t display_string_count = 0;
};

/// One job's state: "job_id", "status", "error" (omitempty).
struct TranslateJobStatusResponse {
  std::string job_id;
  TranslationJobStatus status;
  std::string error;
};

/// "statuses", "not_found", "invalid_ids".
struct TranslateJobsStatusResponse {
  std::vector<TranslateJobStatusResponse> statuses;
  std::vector<std::string> not_found;
  std::vector<std::string> invalid_ids;
};

/// One string that failed; every member omitempty: "uid", "kind", "key", "plural_variable",
/// "plural_form", "target_language", "message".
struct TranslateFailure {
  std::string uid;
  TranslateFailureKind kind;
  std::string key;
  std::string plural_variable;
  std::string plural_form;
  std::string target_language;
  std::string message;
};

/// A text a result did not give: the string of `key` (with `plural_form` and `plural_variable`
/// for a plural form, `array_index` of 0 or more for an array item).
struct AbsentText {
  std::string key{};
  std::string plural_variable{};
  std::string plural_form{};
  int64_t array_index = -1;

  bool operator==(const AbsentText&) const = default;
};

/// A finished job's result: "job_id", "translations", "failed_strings" (omitempty), "failures"
/// (omitempty), "word_usage", "cost".
struct TranslateResultResponse {
  std::string job_id;
  GroupedTranslations translations;
  std::vector<std::string> failed_strings;
  std::vector<TranslateFailure> failures;
  WordUsageBreakdown word_usage;
  CostInfo cost;
  /// Not on the wire: the texts the reply gave as null or left out (a string's "value", a
  /// plural form, an array item), each an empty text in `translations`. They are no
  /// translations: the run fails them as strings.
  std::vector<AbsentText> absent_texts;
};

/// A completed job of an earlier run that was never acknowledged: "job_id", "target_language",
/// "string_count", "created_at", "completed_at" (omitempty; present even when empty text).
struct PendingJobSummary {
  std::string job_id;
  std::string target_language;
  int64_t string_count = 0;
  std::string created_at;
  std::optional<std::string> completed_at;
};

/// The reply of the pending-jobs endpoint: "jobs".
struct PendingJobsResponse {
  std::vector<PendingJobSummary> jobs;
};

// Each record type: its JSON text (compact, or indented by `indent` spaces) and its decoding
// from JSON text into a fresh record.
#define VELKORIN_API_RECORDS(X)                                                                 \
  X(AuthInitRequest)                                                                            \
  X(AuthVerifyRequest)                                                                          \
  X(AuthRevokeTokenRequest)                                                                     \
  X(StringItem) X(PluralItem) X(ArrayItem) X(GroupedStrings) X(TranslateRequest)                \
      X(AuthInitResponse) X(Organization) X(AuthPollResponse) X(AuthVerifyResponse)             \
          X(OrganizationInfo) X(PlanInfo) X(UsageInfo) X(AccountResponse) X(WordUsageBreakdown) \
              X(QuotaUsage) X(CostInfo) X(TranslateJobResponse) X(TranslateJobStatusResponse)   \
                  X(TranslateJobsStatusResponse) X(TranslateFailure) X(TranslateResultResponse) \
                      X(PendingJobSummary) X(PendingJobsResponse)

#define VELKORIN_API_DECLARE_CODEC(T)                                                 \
  /** The JSON text of the record: compact when `indent` is 0. */                     \
  std::string ToJSON(const T& record, int indent = 0);                                \
  /** Decodes JSON text; fails (and gives nothing) on malformed or mistyped input. */ \
  clierror::Status FromJSON(std::string_view text, T& out);
VELKORIN_API_RECORDS(VELKORIN_API_DECLARE_CODEC)
#undef VELKORIN_API_DECLARE_CODEC

}  // namespace velkorin::api
