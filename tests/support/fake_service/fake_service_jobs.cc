// The translation jobs of the fake service: creation, the scripted life cycle, and results
// derived from each job's request.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "langutil/langutil.h"
#include "tests/support/fake_service/fake_service_internal.h"

namespace velkorin::testing {

namespace {

using nlohmann::json;

// Holds the fake service's translation jobs and answers the calls that create, confirm, cancel,
// poll, acknowledge and fetch them. A job starts as "pending" in CreateJob or as "completed" in
// SeedPendingJobs; ConfirmJob moves it to "processing", and from there status polls in JobStatuses
// finish it as config.jobs prescribes. Results are not stored: ResultOf builds them from the job's
// request and config.jobs at each fetch. RequestFault vets a body before CreateJob keeps it, and
// ResultOf relies on the shapes checked there. The same word count feeds usage, cost and quota.
int64_t CountWords(std::string_view text) {
  int64_t n = 0;
  bool in_word = false;
  for (char c : text) {
    // The cast matters for bytes above 127, such as those of UTF-8 text: std::isspace is undefined
    // for negative values other than EOF.
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    // Counts a word at its first character, so runs of spaces add nothing: " Save  the file" gives
    // 3 and "" gives 0.
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

// An absent member, one of another type and an empty string all give "", so callers can test for a
// usable string with empty().
std::string Text(const json& j, const char* member) {
  if (!j.is_object() || !j.contains(member) || !j[member].is_string()) return "";
  return j[member].get<std::string>();
}

// Falls back to an empty list so that callers can loop without checks. The list is a copy: a
// range-for keeps it alive for the loop, but references to its elements must not outlive that.
json List(const json& request, const char* member) {
  if (request.is_object() && request.contains(member) && request[member].is_array()) {
    return request[member];
  }
  return json::array();
}

struct Counts {
  int64_t entries = 0;
  int64_t words = 0;
};

// Each string, plural form and array item is one entry. A string "Save file", the forms "%d file"
// and "%d files", and an array of two one-word items give 5 entries and 2 + 4 + 2 = 8 words.
Counts CountRequest(const json& request) {
  Counts c;
  for (const json& s : List(request, "strings")) {
    ++c.entries;
    c.words += CountWords(Text(s, "value"));
  }
  for (const json& p : List(request, "plurals")) {
    // Seeded requests do not pass through RequestFault, so a plural without usable forms is
    // skipped here.
    if (!p.contains("forms") || !p["forms"].is_object()) continue;
    for (const auto& [form, text] : p["forms"].items()) {
      ++c.entries;
      if (text.is_string()) c.words += CountWords(text.get<std::string>());
    }
  }
  for (const json& a : List(request, "arrays")) {
    if (!a.contains("items") || !a["items"].is_array()) continue;
    for (const json& item : a["items"]) {
      ++c.entries;
      if (item.is_string()) c.words += CountWords(item.get<std::string>());
    }
  }
  return c;
}

json Usage(const Counts& c) {
  return json{{"source_words", c.words}, {"job_overhead_words", 0}, {"total_words_used", c.words}};
}

// Two cents a word agrees with the stated 0.02 USD: 8 words cost 16 cents.
json Cost(const Counts& c) {
  return json{{"total_cost_cents", c.words * 2}, {"cost_per_word", 0.02}, {"currency", "USD"}};
}

// What is wrong with a job-creation body, or "".
std::string RequestFault(const json& body) {
  if (!body.is_object()) return "body must be a JSON object";
  for (const char* member : {"framework", "source_language", "target_language"}) {
    if (Text(body, member).empty())
      return std::string("\"") + member + "\" must be a non-empty string";
  }
  // A list may be absent, but a present null is a fault. List would take a wrong type for an empty
  // list, so this has to be caught before the loops below.
  for (const char* member : {"strings", "plurals", "arrays"}) {
    if (body.contains(member) && !body[member].is_array()) {
      return std::string("\"") + member + "\" must be a list";
    }
  }
  for (const json& s : List(body, "strings")) {
    if (!s.is_object() || !s.contains("key") || !s["key"].is_string() || !s.contains("value") ||
        !s["value"].is_string()) {
      return "every string needs \"key\" and \"value\"";
    }
  }
  // Empty forms are refused because ResultOf may fall back to the first sent form, which has to
  // exist.
  for (const json& p : List(body, "plurals")) {
    if (!p.is_object() || !p.contains("key") || !p.contains("forms") || !p["forms"].is_object() ||
        p["forms"].empty()) {
      return "every plural needs \"key\" and non-empty \"forms\"";
    }
  }
  for (const json& a : List(body, "arrays")) {
    if (!a.is_object() || !a.contains("key") || !a.contains("items") || !a["items"].is_array()) {
      return "every array needs \"key\" and \"items\"";
    }
  }
  // Lists may be present and still hold nothing to translate, as with an array whose items are [].
  if (CountRequest(body).entries == 0) return "a job needs at least one string";
  return "";
}

bool IsValidJobID(std::string_view id) {
  // std::all_of is true for an empty range, so the empty id needs its own test.
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// The times are constants, so the same jobs give the same summary on each run. `string_count`
// counts entries, plural forms and array items included.
json Summary(const FakeJob& job) {
  return json{{"job_id", job.id},
              {"target_language", job.target_language},
              {"string_count", CountRequest(job.request).entries},
              {"created_at", "2024-01-01T00:00:00Z"},
              {"completed_at", "2024-01-01T00:05:00Z"}};
}

}  // namespace

json FakeJob::ToJSON() const {
  return json{{"id", id},         {"target_language", target_language},
              {"status", status}, {"request", request},
              {"error", error},   {"acknowledged", acknowledged}};
}

// Seeded jobs skip creation and polling and can be fetched at once. They draw ids from the same
// counter as created jobs, so the two kinds cannot clash.
void FakeService::Impl::SeedPendingJobs(const std::vector<FakePendingJob>& pending) {
  for (const FakePendingJob& p : pending) {
    FakeJob job;
    job.id = "job-" + std::to_string(next_job++);
    job.target_language = p.target_language;
    job.request = p.request;
    // Fills in the language where the request lacks it, and leaves one that is already there. The
    // object check comes first because indexing a string or a list by name throws.
    if (job.request.is_object() && !job.request.contains("target_language")) {
      job.request["target_language"] = p.target_language;
    }
    job.status = "completed";
    words_in_jobs += CountRequest(job.request).words;
    jobs.push_back(std::move(job));
  }
}

// The pointer goes into the `jobs` vector, so it must not be used after another job is added:
// push_back may move the elements.
FakeJob* FakeService::Impl::FindJob(const std::string& id) {
  for (FakeJob& j : jobs) {
    if (j.id == id) return &j;
  }
  return nullptr;
}

FakeReply FakeService::Impl::CreateJob(const RecordedRequest& req) {
  json body = req.JSONBody();
  if (std::string fault = RequestFault(body); !fault.empty()) {
    return ErrorReply(400, "fake service: " + fault);
  }
  FakeJob job;
  // A refused body has returned by now and uses up no number.
  job.id = "job-" + std::to_string(next_job++);
  job.target_language = Text(body, "target_language");
  job.status = "pending";
  job.request = body;
  Counts c = CountRequest(body);
  // Taken before this job is added, so that `used + c.words` is the new total: 8 words before and
  // 5 now give 13.
  const int64_t used = words_in_jobs;
  words_in_jobs += c.words;
  // Copied before the job is moved into the list, since the reply still needs the id.
  std::string id = job.id;
  jobs.push_back(std::move(job));
  return FakeReply{201, json{{"job_id", std::move(id)},
                             {"string_count", c.entries},
                             {"word_usage", Usage(c)},
                             {"quota", {{"words_limit", 100000}, {"words_used", used + c.words}}},
                             {"cost", Cost(c)},
                             {"expires_at", "2030-01-01T00:00:00Z"}}};
}

FakeReply FakeService::Impl::ConfirmJob(const std::string& id) {
  FakeJob* job = FindJob(id);
  if (!job) return ErrorReply(404, "no job " + id);
  if (job->status != "pending") {
    return ErrorReply(409, "job " + id + " cannot be confirmed: it is " + job->status);
  }
  job->status = "processing";
  return FakeReply{200, json{{"job_id", id}, {"status", "processing"}}};
}

FakeReply FakeService::Impl::CancelJob(const std::string& id) {
  FakeJob* job = FindJob(id);
  if (!job) return ErrorReply(404, "no job " + id);
  // A finished or already cancelled job gets a 409, so a second cancel fails.
  if (job->status != "pending" && job->status != "processing") {
    return ErrorReply(409, "job " + id + " cannot be cancelled: it is " + job->status);
  }
  job->status = "cancelled";
  return FakeReply{204, nullptr};
}

FakeReply FakeService::Impl::AcknowledgeJob(const std::string& id) {
  FakeJob* job = FindJob(id);
  if (!job) return ErrorReply(404, "no job " + id);
  if (job->status != "completed") {
    return ErrorReply(409, "job " + id + " cannot be acknowledged: it is " + job->status);
  }
  // The status stays "completed": the result can still be fetched and a second acknowledgement
  // succeeds, but PendingJobs no longer lists the job.
  job->acknowledged = true;
  return FakeReply{204, nullptr};
}

FakeReply FakeService::Impl::JobStatuses(const RecordedRequest& req) {
  std::vector<std::string> ids = req.QueryValues("ids[]");
  if (ids.empty()) return ErrorReply(400, "fake service: no ids[] in the query");
  json statuses = json::array(), not_found = json::array(), invalid = json::array();
  for (const std::string& id : ids) {
    // A malformed or unknown id does not fail the request; it goes into its own list while the
    // other ids are still answered.
    if (!IsValidJobID(id)) {
      invalid.push_back(id);
      continue;
    }
    FakeJob* job = FindJob(id);
    if (!job) {
      not_found.push_back(id);
      continue;
    }
    // Polls are the clock of a job. With `processing_polls` at 2, the first two polls report
    // "processing" and the third finishes the job; with 0 the first one does. An id given twice in
    // one query counts as two polls.
    if (job->status == "processing") {
      if (job->polls < config.jobs.processing_polls) {
        ++job->polls;
      } else if (config.jobs.fail_languages.contains(job->target_language)) {
        job->status = "failed";
        job->error = "translation failed";
      } else {
        job->status = "completed";
      }
    }
    json s{{"job_id", id}, {"status", job->status}};
    if (job->status == "failed" && !job->error.empty()) s["error"] = job->error;
    statuses.push_back(s);
  }
  return FakeReply{
      200, json{{"statuses", statuses}, {"not_found", not_found}, {"invalid_ids", invalid}}};
}

FakeReply FakeService::Impl::JobResult(const std::string& id) {
  FakeJob* job = FindJob(id);
  if (!job) return ErrorReply(404, "no job " + id);
  if (job->status != "completed") {
    return ErrorReply(409, "job " + id + " has no result: it is " + job->status);
  }
  return FakeReply{200, ResultOf(*job)};
}

FakeReply FakeService::Impl::PendingJobs() {
  json list = json::array();
  for (const FakeJob& j : jobs) {
    if (j.status == "completed" && !j.acknowledged) list.push_back(Summary(j));
  }
  return FakeReply{200, json{{"jobs", list}}};
}

json FakeService::Impl::ResultOf(const FakeJob& job) const {
  const FakeJobs& cfg = config.jobs;
  const std::string& lang = job.target_language;
  // "Save" for "de" becomes "[de] Save", so a test can tell both source and language from the
  // result. Empty text stays empty.
  auto translate = [&](const std::string& text) {
    return text.empty() ? text : "[" + lang + "] " + text;
  };
  json strings = json::array(), plurals = json::array(), arrays = json::array();
  json failed = json::array(), failures = json::array();
  // A failed string appears twice in the result: its uid in `failed_strings` and the details in
  // `failures`.
  auto fail_string = [&](const std::string& uid, const std::string& key) {
    failed.push_back(uid);
    failures.push_back(json{{"uid", uid},
                            {"kind", "source_string_translation_failed"},
                            {"key", key},
                            {"target_language", lang},
                            {"message", "translation failed"}});
  };

  for (const json& s : List(job.request, "strings")) {
    std::string key = Text(s, "key");
    if (cfg.missing_keys.contains(key)) {
      fail_string(key, key);
      continue;
    }
    strings.push_back(json{{"key", key}, {"value", translate(Text(s, "value"))}});
  }

  for (const json& p : List(job.request, "plurals")) {
    std::string key = Text(p, "key");
    std::string var = Text(p, "plural_variable");
    // The uid of a form is this prefix and the form's name: key "files" with variable "count"
    // gives "files.count.one", without a variable "files.one".
    std::string prefix = var.empty() ? key + "." : key + "." + var + ".";
    const json& sent = p["forms"];
    if (cfg.missing_keys.contains(key)) {
      for (const auto& [form, text] : sent.items()) fail_string(prefix + form, key);
      continue;
    }
    std::vector<std::string> forms;
    // A configured list replaces the computed forms entirely, even those the request sent.
    if (auto it = cfg.plural_forms.find(lang); it != cfg.plural_forms.end()) {
      forms = it->second;
    } else {
      // Like the service: the sent forms, and every form the target language uses.
      for (const auto& [form, text] : sent.items()) forms.push_back(form);
      for (std::string_view form : langutil::CLDRPluralCategories(lang)) {
        if (!sent.contains(std::string(form))) forms.emplace_back(form);
      }
    }
    auto dropped = cfg.drop_plural_forms.find(lang);
    json out_forms = json::object();
    for (const std::string& form : forms) {
      // A dropped form is left out of the translations and reported in `failures` alone, not in
      // `failed_strings`; the plural's other forms are still delivered.
      if (dropped != cfg.drop_plural_forms.end() && dropped->second.contains(form)) {
        json f{{"uid", prefix + form}, {"kind", "missing_target_plural_form"}, {"key", key}};
        if (!var.empty()) f["plural_variable"] = var;
        f["plural_form"] = form;
        f["target_language"] = lang;
        f["message"] = "missing plural form " + form;
        failures.push_back(f);
        continue;
      }
      // The text comes from the same form, else from "other", else from the first form sent. With
      // "one" and "other" sent, "few" is translated from "other".
      std::string source;
      if (sent.contains(form)) {
        source = sent[form].get<std::string>();
      } else if (sent.contains("other")) {
        source = sent["other"].get<std::string>();
      } else {
        source = sent.begin().value().get<std::string>();
      }
      out_forms[form] = translate(source);
    }
    json item{{"key", key}};
    if (!var.empty()) item["plural_variable"] = var;
    item["forms"] = out_forms;
    if (cfg.echo_plural_source && !Text(p, "plural_source").empty()) {
      item["plural_source"] = Text(p, "plural_source");
    }
    plurals.push_back(item);
  }

  for (const json& a : List(job.request, "arrays")) {
    std::string key = Text(a, "key");
    if (cfg.missing_keys.contains(key)) {
      // Each item fails under its own uid, such as "days[0]" and "days[1]".
      for (size_t i = 0; i < a["items"].size(); ++i) {
        fail_string(key + "[" + std::to_string(i) + "]", key);
      }
      continue;
    }
    json items = json::array();
    for (const json& item : a["items"]) {
      // An item that is no string becomes an empty one instead of being skipped, so the positions
      // still match the request.
      items.push_back(translate(item.is_string() ? item.get<std::string>() : ""));
    }
    arrays.push_back(json{{"key", key}, {"items", items}});
  }

  // Empty lists are left out, but `translations` itself is present even if all strings failed.
  json translations = json::object();
  if (!strings.empty()) translations["strings"] = strings;
  if (!plurals.empty()) translations["plurals"] = plurals;
  if (!arrays.empty()) translations["arrays"] = arrays;
  // Counts the whole request, failed strings included, so usage and cost equal what CreateJob
  // reported.
  Counts c = CountRequest(job.request);
  json result{{"job_id", job.id}, {"translations", translations}};
  if (!failed.empty()) result["failed_strings"] = failed;
  if (!failures.empty()) result["failures"] = failures;
  result["word_usage"] = Usage(c);
  result["cost"] = Cost(c);
  return result;
}

}  // namespace velkorin::testing
