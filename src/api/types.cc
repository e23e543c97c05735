/*
 * Ties wire records to their JSON member names in tables, then generates ToJSON and FromJSON for
 * the listed records on top of the generic codec. FromJSON decodes into a fresh record, moves it
 * to the caller on success and then calls NoteAbsentTexts. For a translation result that step may
 * parse the reply a second time, to list null or missing texts that the decoded record shows
 * merely as empty. The tables stand before the codec functions because a RecordInfo specialization
 * must be declared before the first use that would instantiate it.
 */
#include "api/types.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/json_codec.h"

namespace velkorin::api::codec {

// Specializes RecordInfo for one record: its name as text, taken from the macro argument, and a
// tuple of its fields. The list is variadic because the commas between the Field calls split it
// into separate macro arguments. The rows stand in the order in which the members are to be
// written.
#define VELKORIN_RECORD(T, ...)                                    \
  template <>                                                      \
  struct RecordInfo<T> {                                           \
    static constexpr std::string_view kName = #T;                  \
    static constexpr auto kMembers = std::make_tuple(__VA_ARGS__); \
  };

// In this and the tables below, a field without a row stays off the wire, as
// TranslateJobResponse::display_string_count and TranslateResultResponse::absent_texts do.
// TranslateRequest names its three lists through GroupedStrings pointers, which puts them beside
// "framework" instead of in a nested object. The rows for a placeholder match the members that
// to_json writes in string_entry_json.cc, so a change to one form has to be made in both to keep
// them alike.
VELKORIN_RECORD(PlaceholderInfo, Field<PlaceholderInfo>("pattern", &PlaceholderInfo::pattern),
                Field<PlaceholderInfo>("example", &PlaceholderInfo::example, kOmitEmpty),
                Field<PlaceholderInfo>("id", &PlaceholderInfo::id, kOmitEmpty))

VELKORIN_RECORD(AuthInitRequest,
                Field<AuthInitRequest>("organization_identifier",
                                       &AuthInitRequest::organization_identifier, kOmitEmpty))
VELKORIN_RECORD(AuthVerifyRequest, Field<AuthVerifyRequest>("token", &AuthVerifyRequest::token))
VELKORIN_RECORD(AuthRevokeTokenRequest,
                Field<AuthRevokeTokenRequest>("token", &AuthRevokeTokenRequest::token))

VELKORIN_RECORD(StringItem, Field<StringItem>("key", &StringItem::key),
                Field<StringItem>("value", &StringItem::value),
                Field<StringItem>("comment", &StringItem::comment, kOmitEmpty),
                Field<StringItem>("placeholders", &StringItem::placeholders, kOmitEmpty))
VELKORIN_RECORD(PluralItem, Field<PluralItem>("key", &PluralItem::key),
                Field<PluralItem>("plural_variable", &PluralItem::plural_variable, kOmitEmpty),
                Field<PluralItem>("comment", &PluralItem::comment, kOmitEmpty),
                Field<PluralItem>("forms", &PluralItem::forms),
                Field<PluralItem>("placeholders", &PluralItem::placeholders, kOmitEmpty),
                Field<PluralItem>("plural_source", &PluralItem::plural_source, kOmitEmpty))
VELKORIN_RECORD(ArrayItem, Field<ArrayItem>("key", &ArrayItem::key),
                Field<ArrayItem>("comment", &ArrayItem::comment, kOmitEmpty),
                Field<ArrayItem>("items", &ArrayItem::items))
VELKORIN_RECORD(GroupedStrings,
                Field<GroupedStrings>("strings", &GroupedStrings::strings, kOmitEmpty),
                Field<GroupedStrings>("plurals", &GroupedStrings::plurals, kOmitEmpty),
                Field<GroupedStrings>("arrays", &GroupedStrings::arrays, kOmitEmpty))
VELKORIN_RECORD(TranslateRequest,
                Field<TranslateRequest>("framework", &TranslateRequest::framework),
                Field<TranslateRequest>("source_language", &TranslateRequest::source_language),
                Field<TranslateRequest>("target_language", &TranslateRequest::target_language),
                Field<TranslateRequest>("do_not_translate", &TranslateRequest::do_not_translate,
                                        kOmitEmpty),
                Field<TranslateRequest>("tone", &TranslateRequest::tone, kOmitEmpty),
                Field<TranslateRequest>("politeness", &TranslateRequest::politeness, kOmitEmpty),
                Field<TranslateRequest>("domain", &TranslateRequest::domain, kOmitEmpty),
                Field<TranslateRequest>("audience", &TranslateRequest::audience, kOmitEmpty),
                Field<TranslateRequest>("strings", &GroupedStrings::strings, kOmitEmpty),
                Field<TranslateRequest>("plurals", &GroupedStrings::plurals, kOmitEmpty),
                Field<TranslateRequest>("arrays", &GroupedStrings::arrays, kOmitEmpty))

VELKORIN_RECORD(AuthInitResponse,
                Field<AuthInitResponse>("browser_url", &AuthInitResponse::browser_url),
                Field<AuthInitResponse>("poll_url", &AuthInitResponse::poll_url),
                Field<AuthInitResponse>("verification_code", &AuthInitResponse::verification_code))
VELKORIN_RECORD(Organization, Field<Organization>("id", &Organization::id),
                Field<Organization>("name", &Organization::name))
VELKORIN_RECORD(AuthPollResponse, Field<AuthPollResponse>("status", &AuthPollResponse::status),
                Field<AuthPollResponse>("auth_token", &AuthPollResponse::auth_token, kOmitEmpty),
                Field<AuthPollResponse>("email", &AuthPollResponse::email, kOmitEmpty),
                Field<AuthPollResponse>("organization", &AuthPollResponse::organization,
                                        kOmitEmpty))
VELKORIN_RECORD(AuthVerifyResponse, Field<AuthVerifyResponse>("email", &AuthVerifyResponse::email),
                Field<AuthVerifyResponse>("organization", &AuthVerifyResponse::organization))
VELKORIN_RECORD(OrganizationInfo, Field<OrganizationInfo>("name", &OrganizationInfo::name),
                Field<OrganizationInfo>("roles", &OrganizationInfo::roles))
VELKORIN_RECORD(PlanInfo, Field<PlanInfo>("type", &PlanInfo::type),
                Field<PlanInfo>("name", &PlanInfo::name),
                Field<PlanInfo>("price_per_word", &PlanInfo::price_per_word, kOmitEmpty),
                Field<PlanInfo>("currency", &PlanInfo::currency, kOmitEmpty))
VELKORIN_RECORD(UsageInfo, Field<UsageInfo>("current", &UsageInfo::current),
                Field<UsageInfo>("limit", &UsageInfo::limit))
VELKORIN_RECORD(AccountResponse, Field<AccountResponse>("email", &AccountResponse::email),
                Field<AccountResponse>("organization", &AccountResponse::organization),
                Field<AccountResponse>("plan", &AccountResponse::plan),
                Field<AccountResponse>("usage", &AccountResponse::usage))
VELKORIN_RECORD(WordUsageBreakdown,
                Field<WordUsageBreakdown>("source_words", &WordUsageBreakdown::source_words),
                Field<WordUsageBreakdown>("job_overhead_words",
                                          &WordUsageBreakdown::job_overhead_words),
                Field<WordUsageBreakdown>("total_words_used",
                                          &WordUsageBreakdown::total_words_used))
VELKORIN_RECORD(QuotaUsage, Field<QuotaUsage>("words_limit", &QuotaUsage::words_limit),
                Field<QuotaUsage>("words_used", &QuotaUsage::words_used))
VELKORIN_RECORD(CostInfo, Field<CostInfo>("total_cost_cents", &CostInfo::total_cost_cents),
                Field<CostInfo>("cost_per_word", &CostInfo::cost_per_word),
                Field<CostInfo>("currency", &CostInfo::currency))
VELKORIN_RECORD(TranslateJobResponse,
                Field<TranslateJobResponse>("job_id", &TranslateJobResponse::job_id),
                Field<TranslateJobResponse>("string_count", &TranslateJobResponse::string_count),
                Field<TranslateJobResponse>("word_usage", &TranslateJobResponse::word_usage),
                Field<TranslateJobResponse>("quota", &TranslateJobResponse::quota, kOmitEmpty),
                Field<TranslateJobResponse>("cost", &TranslateJobResponse::cost),
                Field<TranslateJobResponse>("expires_at", &TranslateJobResponse::expires_at))
VELKORIN_RECORD(TranslateJobStatusResponse,
                Field<TranslateJobStatusResponse>("job_id", &TranslateJobStatusResponse::job_id),
                Field<TranslateJobStatusResponse>("status", &TranslateJobStatusResponse::status),
                Field<TranslateJobStatusResponse>("error", &TranslateJobStatusResponse::error,
                                                  kOmitEmpty))
VELKORIN_RECORD(
    TranslateJobsStatusResponse,
    Field<TranslateJobsStatusResponse>("statuses", &TranslateJobsStatusResponse::statuses),
    Field<TranslateJobsStatusResponse>("not_found", &TranslateJobsStatusResponse::not_found),
    Field<TranslateJobsStatusResponse>("invalid_ids", &TranslateJobsStatusResponse::invalid_ids))
VELKORIN_RECORD(
    TranslateFailure, Field<TranslateFailure>("uid", &TranslateFailure::uid, kOmitEmpty),
    Field<TranslateFailure>("kind", &TranslateFailure::kind, kOmitEmpty),
    Field<TranslateFailure>("key", &TranslateFailure::key, kOmitEmpty),
    Field<TranslateFailure>("plural_variable", &TranslateFailure::plural_variable, kOmitEmpty),
    Field<TranslateFailure>("plural_form", &TranslateFailure::plural_form, kOmitEmpty),
    Field<TranslateFailure>("target_language", &TranslateFailure::target_language, kOmitEmpty),
    Field<TranslateFailure>("message", &TranslateFailure::message, kOmitEmpty))
VELKORIN_RECORD(
    TranslateResultResponse,
    Field<TranslateResultResponse>("job_id", &TranslateResultResponse::job_id),
    Field<TranslateResultResponse>("translations", &TranslateResultResponse::translations),
    Field<TranslateResultResponse>("failed_strings", &TranslateResultResponse::failed_strings,
                                   kOmitEmpty),
    Field<TranslateResultResponse>("failures", &TranslateResultResponse::failures, kOmitEmpty),
    Field<TranslateResultResponse>("word_usage", &TranslateResultResponse::word_usage),
    Field<TranslateResultResponse>("cost", &TranslateResultResponse::cost))
VELKORIN_RECORD(PendingJobSummary, Field<PendingJobSummary>("job_id", &PendingJobSummary::job_id),
                Field<PendingJobSummary>("target_language", &PendingJobSummary::target_language),
                Field<PendingJobSummary>("string_count", &PendingJobSummary::string_count),
                Field<PendingJobSummary>("created_at", &PendingJobSummary::created_at),
                Field<PendingJobSummary>("completed_at", &PendingJobSummary::completed_at,
                                         kOmitEmpty))
VELKORIN_RECORD(PendingJobsResponse, Field<PendingJobsResponse>("jobs", &PendingJobsResponse::jobs))

#undef VELKORIN_RECORD

}  // namespace velkorin::api::codec

namespace velkorin::api {

namespace {

// Records have nothing to note but a result.
template <class T>
void NoteAbsentTexts(std::string_view, T&) {}

// Tells whether a second parse is worth its cost: true as soon as one string value, plural form or
// array item is empty. A plural with no forms or an array with no items does not count, because it
// holds no text to look up.
bool AnyEmptyText(const GroupedTranslations& t) {
  auto empty = [](const std::string& text) { return text.empty(); };
  return std::ranges::any_of(t.strings, [&](const StringItem& s) { return s.value.empty(); }) ||
         std::ranges::any_of(t.plurals,
                             [&](const PluralItem& p) {
                               return std::ranges::any_of(
                                   p.forms, [](const auto& form) { return form.second.empty(); });
                             }) ||
         std::ranges::any_of(
             t.arrays, [&](const ArrayItem& a) { return std::ranges::any_of(a.items, empty); });
}

// The member `name` of the object `j`, matched exactly, as the decoder matches it first; null
// when there is none.
const nlohmann::json* MemberOf(const nlohmann::json& j, const char* name) {
  // Covers a mistyped value and also the discarded value that a failed parse returns, so callers
  // can chain lookups without testing the type first.
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

// A null and a missing text both decode as an empty one; the reply itself tells them apart. It
// is read again only when an empty text is there to tell apart.
void NoteAbsentTexts(std::string_view text, TranslateResultResponse& out) {
  GroupedTranslations& t = out.translations;
  if (!AnyEmptyText(t)) return;
  // With exceptions off, a failed parse gives a discarded value; MemberOf then finds nothing in it
  // and the function returns with no notes added. `reply` has to outlive the pointers below, which
  // lead into it.
  const nlohmann::json reply = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json* translations = MemberOf(reply, "translations");
  if (translations == nullptr) return;
  // Gives the reply's list only when it is an array with as many items as the decoded one. The
  // loops below pair the two by index, and operator[] on a const JSON array does no range check,
  // so unequal lengths could read past the end or name the wrong key.
  auto listed = [&](const char* name, size_t count) -> const nlohmann::json* {
    const nlohmann::json* list = MemberOf(*translations, name);
    return list != nullptr && list->is_array() && list->size() == count ? list : nullptr;
  };
  // A null pointer means the member was not there, a JSON null that it held no text. An empty
  // string is neither, so it stays a given, empty translation.
  auto absent = [](const nlohmann::json* value) { return value == nullptr || value->is_null(); };
  if (const nlohmann::json* strings = listed("strings", t.strings.size())) {
    for (size_t i = 0; i < t.strings.size(); ++i) {
      // The decoded text is empty in either case, and the reply decides. With
      // {"key":"a","value":null} a note for "a" is added, with {"key":"a","value":""} none. The
      // note keeps array_index at -1, which marks it as no array item.
      if (t.strings[i].value.empty() && absent(MemberOf((*strings)[i], "value"))) {
        out.absent_texts.push_back({.key = t.strings[i].key});
      }
    }
  }
  if (const nlohmann::json* plurals = listed("plurals", t.plurals.size())) {
    for (size_t i = 0; i < t.plurals.size(); ++i) {
      const nlohmann::json* forms = MemberOf((*plurals)[i], "forms");
      // The loop walks the decoded map, so the plural_form in a note is a key of that map. For
      // {"one":"x","other":null} the text of "one" is not empty and is passed over, while "other"
      // is noted. `forms` has to be tested before it is dereferenced for the lookup.
      for (const auto& [form, value] : t.plurals[i].forms) {
        if (value.empty() && forms != nullptr && absent(MemberOf(*forms, form.c_str()))) {
          out.absent_texts.push_back({.key = t.plurals[i].key,
                                      .plural_variable = t.plurals[i].plural_variable,
                                      .plural_form = form});
        }
      }
    }
  }
  if (const nlohmann::json* arrays = listed("arrays", t.arrays.size())) {
    for (size_t i = 0; i < t.arrays.size(); ++i) {
      const nlohmann::json* items = MemberOf((*arrays)[i], "items");
      // The same guard one level down, again because the texts are matched by index. A list that
      // fails it skips this array alone; the arrays after it are still looked at.
      if (items == nullptr || !items->is_array() || items->size() != t.arrays[i].items.size()) {
        continue;
      }
      for (size_t k = 0; k < t.arrays[i].items.size(); ++k) {
        // Once the lengths agree no item can be missing, so null is the one case left to test. For
        // ["a",null] the note gets array_index 1. The cast is there because braces do not allow
        // the narrowing from size_t to int64_t.
        if (t.arrays[i].items[k].empty() && (*items)[k].is_null()) {
          out.absent_texts.push_back(
              {.key = t.arrays[i].key, .array_index = static_cast<int64_t>(k)});
        }
      }
    }
  }
}

}  // namespace

// Defines the two functions for one record. Decoding goes into a local first, so a failure leaves
// `out` as it was. The move also replaces absent_texts from an earlier call, so notes do not pile
// up, and it must come before NoteAbsentTexts, which reads out.translations. For a result the
// plain overload wins over the empty template; it has to be declared above the expansion, or the
// template would be chosen silently.
#define VELKORIN_API_DEFINE_CODEC(T)                                                        \
  std::string ToJSON(const T& record, int indent) { return codec::Encode(record, indent); } \
  clierror::Status FromJSON(std::string_view text, T& out) {                                \
    auto decoded = codec::Decode<T>(text);                                                  \
    if (!decoded) return clierror::Fail(decoded.error());                                   \
    out = std::move(*decoded);                                                              \
    NoteAbsentTexts(text, out);                                                             \
    return {};                                                                              \
  }
// Uses the list of types that also produces the declarations in types.h, so the two stay in step.
// A type added to that list needs a table above as well. PlaceholderInfo has a table but is not in
// the list, as it travels inside other records.
VELKORIN_API_RECORDS(VELKORIN_API_DEFINE_CODEC)
#undef VELKORIN_API_DEFINE_CODEC

}  // namespace velkorin::api
