/*
 * Decides whether to tell the user of a newer release, and keeps the record that stops it from
 * asking or repeating itself too often. MaybeNotify loads the record and, while the last check is
 * younger than the lifetime, answers from it alone; otherwise it fetches the list, picks the
 * highest stable version and stores the outcome. The constructor fills in missing options first,
 * so the later methods use the fetcher, clock and address without testing them. Errors from
 * fetching and parsing travel up as results and stop in MaybeNotify.
 */
#include "updatecheck/notifier.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "api/http_transport.h"
#include "platform/strings.h"
#include "updatecheck/semver.h"
#include "updatecheck/urls.h"

namespace velkorin::updatecheck {

namespace {

constexpr size_t kMaxReleaseListBody = 1024 * 1024;
constexpr std::chrono::nanoseconds kDefaultLifetime = std::chrono::hours(24);

// A member of a release record, matched exactly or else without regard to case.
const nlohmann::json* Member(const nlohmann::json& record, std::string_view name) {
  // An exact name wins wherever it stands; otherwise the first key that matches after lowering is
  // used. Only the key is lowered, so `name` has to be given in small letters. The pointer
  // returned points into `record`.
  const nlohmann::json* folded = nullptr;
  for (const auto& [key, value] : record.items()) {
    if (key == name) return &value;
    if (!folded && platform::AsciiLower(key) == name) folded = &value;
  }
  return folded;
}

}  // namespace

std::string_view DefaultReleasesURL() { return VELKORIN_DEFAULT_RELEASES_URL; }

std::string_view UpdateInstructionsURL() { return VELKORIN_UPDATE_INSTRUCTIONS_URL; }

ReleaseFetcher DefaultReleaseFetcher(std::chrono::milliseconds timeout) {
  return [timeout](const platform::Context& ctx,
                   const std::string& url) -> clierror::Result<ReleaseReply> {
    auto checked = api::CheckRequestURL(url);
    if (!checked) return clierror::Fail(checked.error());
    api::HTTPRequest request;
    request.url = *checked;
    request.timeout = timeout;
    request.follow_redirects = true;
    request.context = &ctx;
    request.body_limit = [](long) { return kMaxReleaseListBody; };
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"User-Agent", "velkorin-cli-update-check"}};
    auto reply = api::SendHTTP(request);
    if (!reply) return clierror::Fail(reply.error());
    if (reply->read_error) return clierror::Fail(*reply->read_error);
    if (reply->body_truncated) {
      return clierror::Fail(clierror::Plain("release list larger than 1 MiB"));
    }
    return ReleaseReply{reply->status, std::move(reply->body)};
  };
}

clierror::Result<std::string> LatestStableRelease(std::string_view body) {
  nlohmann::json list = nlohmann::json::parse(body, nullptr, false);
  if (list.is_discarded()) return clierror::Fail(clierror::Plain("malformed release list"));
  if (!list.is_null() && !list.is_array()) {
    return clierror::Fail(clierror::Plain("release list is no JSON array"));
  }
  std::optional<std::string> best;
  for (const nlohmann::json& release : list.is_array() ? list : nlohmann::json::array()) {
    // One malformed record fails the whole list, even after a usable release was found; a null
    // record is merely skipped.
    if (release.is_null()) continue;
    if (!release.is_object()) return clierror::Fail(clierror::Plain("malformed release record"));
    std::string tag;
    bool draft = false, prerelease = false;
    if (const auto* v = Member(release, "tag_name"); v && !v->is_null()) {
      if (!v->is_string()) return clierror::Fail(clierror::Plain("malformed tag_name"));
      tag = v->get<std::string>();
    }
    for (auto [name, flag] : {std::pair{"draft", &draft}, std::pair{"prerelease", &prerelease}}) {
      if (const auto* v = Member(release, name); v && !v->is_null()) {
        if (!v->is_boolean()) return clierror::Fail(clierror::Plain("malformed release flag"));
        *flag = v->get<bool>();
      }
    }
    if (draft || prerelease) continue;
    auto version = NormalizeStableVersion(tag);
    if (!version) continue;
    if (!best || CompareSemver(*version, *best) > 0) best = std::move(*version);
  }
  if (!best) return clierror::Fail(clierror::Plain("no stable releases found"));
  return *best;
}

Notifier::Notifier(std::string current_version, NotifierOptions options)
    : current_version_(std::move(current_version)), options_(std::move(options)) {
  // Can still be empty afterwards, when neither variable gives a folder; loading then yields an
  // empty record and saving is skipped.
  if (options_.cache_path.empty()) options_.cache_path = DefaultCachePath();
  if (options_.lifetime <= std::chrono::nanoseconds(0)) options_.lifetime = kDefaultLifetime;
  if (options_.releases_url.empty()) options_.releases_url = std::string(DefaultReleasesURL());
  if (!options_.fetch) options_.fetch = DefaultReleaseFetcher();
  if (options_.clock == nullptr) options_.clock = &platform::SystemClock();
}

std::shared_ptr<Notifier> New(std::string current_version, NotifierOptions options) {
  return std::make_shared<Notifier>(std::move(current_version), std::move(options));
}

clierror::Result<std::string> Notifier::FetchLatestVersion(const platform::Context& ctx) {
  std::string url = options_.releases_url;
  // A configured address may already carry a query; one ending in "?x=1" then continues with
  // "&per_page=100".
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "per_page=100";
  auto reply = options_.fetch(ctx, url);
  if (!reply) return clierror::Fail(reply.error());
  if (reply->status != 200) {
    return clierror::Fail(clierror::Plain("unexpected status " + std::to_string(reply->status)));
  }
  return LatestStableRelease(reply->body);
}

bool Notifier::NoticeDue(const CacheRecord& r, Timestamp now) const {
  if (r.latest_version.empty()) return false;
  auto current = NormalizeStableVersion(current_version_);
  if (!current || CompareSemver(r.latest_version, *current) <= 0) return false;
  // A notice is held back only for the same release within the lifetime. With v1.1.0 announced an
  // hour ago and v1.3.0 now known, the names differ and the new one is due at once.
  if (r.last_notified_version == r.latest_version && !r.last_notified_at.IsZero() &&
      LessThanSince(now, r.last_notified_at, options_.lifetime)) {
    return false;
  }
  return true;
}

void Notifier::PrintNotice(std::ostream* out, const std::string& version) const {
  if (!out) return;
  *out << "A newer version of the Velkorin CLI is available: " << version << "\n"
       << "Update instructions: " << UpdateInstructionsURL() << "\n";
  out->flush();
}

clierror::Status Notifier::MaybeNotify(const platform::Context& ctx, std::ostream* out) {
  // Development and pre-release builds leave here, before cache or network is touched.
  if (!NormalizeStableVersion(current_version_)) return {};
  Timestamp now = Timestamp::FromTimePoint(options_.clock->WallNow());
  const std::string& path = options_.cache_path;
  CacheRecord record = LoadCache(path);
  // Saving is best effort: a failed save only means the next run asks again.
  auto save = [&] {
    // `record` is captured by reference, so what is written is its state at the moment of the
    // call; changes have to come first.
    if (!path.empty()) (void)SaveCache(path, record);
  };

  bool fresh =
      !record.checked_at.IsZero() && LessThanSince(now, record.checked_at, options_.lifetime);
  if (fresh) {
    if (NoticeDue(record, now)) {
      PrintNotice(out, record.latest_version);
      record.last_notified_version = record.latest_version;
      record.last_notified_at = now;
      save();
    }
    return {};
  }

  auto latest = FetchLatestVersion(ctx);
  // Set before the outcome is looked at, so that a failed request counts as a check too and the
  // next one waits a full lifetime. The release known from earlier stays in the record.
  record.checked_at = now;
  if (!latest) {
    save();
    return {};
  }
  record.latest_version = *latest;
  if (NoticeDue(record, now)) {
    PrintNotice(out, record.latest_version);
    record.last_notified_version = record.latest_version;
    record.last_notified_at = now;
  }
  // Runs whether or not a notice was printed, since the time of the check has changed either way.
  save();
  return {};
}

clierror::Status Notifier::MaybeNotify(std::ostream& out) {
  return MaybeNotify(platform::Context::Background(), &out);
}

}  // namespace velkorin::updatecheck
