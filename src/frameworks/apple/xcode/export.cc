// One export run, and the per-project cache with its single flight and the warnings of projects
// left out.
#include "frameworks/apple/xcode/export.h"

#include <algorithm>
#include <condition_variable>

#include "frameworks/apple/xcode/tools.h"
#include "frameworks/file_probes.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

// Bounds the runs in RunAsLeader when the project keeps changing while it is exported.
constexpr int kExportAttempts = 3;
constexpr std::string_view kSkippedProjectHeader = "ios.xcode.export.skipped_project";
constexpr std::string_view kDevRegionHeader = "ios.xcode.warning.dev_region_only_fallback_header";

// The prefix keeps this warning apart from the one QueueSkippedProject queues under the bare
// cleaned path, so one project can have both queued at once.
std::string LangFallbackIdentity(const XcodeProject& project) {
  return "lang-fallback:" + CleanPath(project.path);
}

}  // namespace

// The state a leader shares with its waiters in Get. It is written and read under the cache's mu_:
// the leader fills either `exported` or `err`, then sets `done`. Waiters hold their own
// shared_ptr, so the flight outlives its removal from in_flight_.
struct ExportCache::Flight {
  bool done = false;
  std::condition_variable published;
  std::shared_ptr<const XcodeExport> exported;
  std::optional<clierror::Error> err;
};

// A path cannot contain a NUL, so the separator cannot be mistaken for part of the path.
std::string XcodeExportCacheKey(const XcodeProject& project) {
  return CleanPath(project.path) + '\0' + "all";
}

std::optional<clierror::Error> JoinProjectFailures(
    const std::vector<XcodeProjectFailure>& failures) {
  std::vector<clierror::Error> errors;
  for (const XcodeProjectFailure& failure : failures) {
    errors.push_back(clierror::Prefix(failure.project.path, failure.err));
  }
  return clierror::Join(std::move(errors));
}

void QueueSkippedProject(ExtractionWarnings& warnings, const XcodeProject& project,
                         const clierror::Error& err) {
  // The identity is the same cleaned path that RunAsLeader passes to Forget after a good export,
  // and the two must stay equal for the warning to be given again.
  warnings.QueueOnce(
      CleanPath(project.path),
      PartialExtractionWarning{
          .path = project.path, .err = err, .header_key = std::string(kSkippedProjectHeader)});
}

clierror::Result<XcodeExport> RunXcodeLocalizationExport(const XcodeProject& project,
                                                         const std::vector<std::string>& languages,
                                                         platform::Clock& clock) {
  clierror::Result<std::string> dir = MakeTempDir("velkorin-ios-export-*");
  if (!dir) return clierror::Fail(dir.error());
  // Removed on every way out unless a good export takes it over.
  auto folder = std::make_shared<OwnedFolder>(*dir);
  clierror::Result<std::vector<std::string>> args =
      BuildXcodeLocalizationArgs(project, "-exportLocalizations", *dir, languages);
  if (!args) return clierror::Fail(args.error());
  platform::RunResult run = xcodeToolRunners().xcodebuild(".", *args);
  if (!run.status) {
    return clierror::Fail(clierror::Plain(XcodebuildRunFailure(
        clock, "-exportLocalizations", project.path, run.status.error(), run.output)));
  }
  clierror::Result<XcodeExport> exported = ParseXcodeLocalizationExport(*dir, project.path);
  if (!exported) return exported;
  // A run that succeeds but yields no units is turned into a failure, so Get remembers it as an
  // error and not as an empty export.
  if (exported->units.empty()) {
    std::string text =
        "xcodebuild -exportLocalizations produced no XLIFF units for " + project.path;
    // The schemes are listed on this failure path alone. When none are found, the message ends
    // after the project path.
    if (std::vector<std::string> schemes = ListXcodeSchemes(project); !schemes.empty()) {
      text += "; the scheme used may not include localizable targets. Available schemes: " +
              platform::Join(schemes, ", ") +
              ". Mark the scheme as shared in Xcode (Manage Schemes…) or rename it to match the "
              "project basename so it is selected automatically";
    }
    return clierror::Fail(clierror::Plain(text));
  }
  // The folder is handed over last: on each earlier return the local pointer is the sole owner and
  // takes the folder with it. From here the folder lives as long as the export does.
  exported->folder = std::move(folder);
  return exported;
}

ExportCache::ExportCache(ExtractionWarnings& warnings, platform::Clock& clock)
    : warnings_(warnings), clock_(clock) {}

ExportCache::~ExportCache() = default;

void ExportCache::SetLanguages(const std::string& source_language,
                               const std::vector<std::string>& target_languages) {
  // Both fields change under one exclusive lock, so Languages cannot pair a new source with old
  // targets.
  std::unique_lock lock(languages_mu_);
  source_language_ = source_language;
  target_languages_ = target_languages;
}

// Copies both fields under the shared lock and builds the list after releasing it. With source
// "en" and targets "de", "", "en", "de" the result is "en", "de".
std::vector<std::string> ExportCache::Languages() const {
  std::string source{};
  std::vector<std::string> targets{};
  {
    std::shared_lock lock(languages_mu_);
    source = source_language_;
    targets = target_languages_;
  }
  std::vector<std::string> languages{};
  if (!source.empty()) languages.push_back(source);
  for (const std::string& target : targets) {
    // The search covers the list built so far, source included, so a target equal to the source is
    // dropped as well.
    if (target.empty() || std::find(languages.begin(), languages.end(), target) != languages.end())
      continue;
    languages.push_back(target);
  }
  return languages;
}

// Each turn of the loop tries the cached export, then the cached failure, then leads a run or
// waits for the one under way. A waiter whose fingerprint does not match the finished export
// starts another turn.
clierror::Result<std::shared_ptr<const XcodeExport>> ExportCache::Get(const XcodeProject& project) {
  const std::string key = XcodeExportCacheKey(project);
  while (true) {
    // Taken before mu_ is locked, because it walks the project's folders and would hold up other
    // callers. It is taken anew on each turn, so a waiter that loops compares against the current
    // files.
    const ProjectFingerprint fingerprint = FingerprintProject(project);
    std::unique_lock lock(mu_);
    if (auto hit = exports_.find(key);
        hit != exports_.end() && hit->second->fingerprint == fingerprint) {
      return hit->second;
    }
    // A failure is answered from the cache as well, so a project that cannot be exported is not
    // run again until its fingerprint changes.
    if (auto failed = errors_.find(key);
        failed != errors_.end() && failed->second.fingerprint == fingerprint) {
      return clierror::Fail(failed->second.cause);
    }
    auto running = in_flight_.find(key);
    if (running == in_flight_.end()) {
      // This caller leads the run; whoever asks meanwhile waits for its result.
      auto flight = std::make_shared<Flight>();
      // The flight is registered before the lock is released; otherwise a second caller could slip
      // in and start its own run of the same project.
      in_flight_.emplace(key, flight);
      lock.unlock();
      // mu_ must be free here: RunAsLeader locks it itself, and std::mutex is not recursive.
      clierror::Result<std::shared_ptr<const XcodeExport>> result = RunAsLeader(project, key);
      lock.lock();
      if (result) {
        flight->exported = *result;
        errors_.erase(key);
      } else {
        flight->err = result.error();
        // Stored with the fingerprint from before the run, so files changed since then lead the
        // next call to a new run.
        errors_.insert_or_assign(key, CachedError{result.error(), fingerprint});
      }
      // Erasing the flight and setting `done` happen under one lock, after the result is stored. A
      // later caller therefore finds either the running flight or its outcome, never a finished
      // flight.
      in_flight_.erase(key);
      flight->done = true;
      flight->published.notify_all();
      return result;
    }
    std::shared_ptr<Flight> flight = running->second;
    // Waiting releases mu_ so that the leader can lock it to publish; the predicate guards against
    // spurious wake-ups.
    flight->published.wait(lock, [&] { return flight->done; });
    if (flight->err) return clierror::Fail(*flight->err);
    if (flight->exported->fingerprint == fingerprint) return flight->exported;
  }
}

// Accepts an export only when the fingerprints taken before and after the run are equal, and
// stores it under mu_. Must be called without mu_ held. A failed run ends it at once; a changed
// project alone leads to another attempt.
clierror::Result<std::shared_ptr<const XcodeExport>> ExportCache::RunAsLeader(
    const XcodeProject& project, const std::string& key) {
  for (int attempt = 0; attempt < kExportAttempts; ++attempt) {
    const ProjectFingerprint before = FingerprintProject(project);
    {
      std::lock_guard lock(mu_);
      // Another leader may have stored a matching export between the caller's look at the cache
      // and this one, which saves the run.
      if (auto hit = exports_.find(key);
          hit != exports_.end() && hit->second->fingerprint == before) {
        return hit->second;
      }
    }
    std::vector<std::string> languages = Languages();
    // Languages set by SetLanguages win, and the project's own are looked up when there are none.
    // If that finds nothing too, a warning is queued and the export still runs with an empty list.
    if (languages.empty()) languages = DiscoverProjectLanguages(project);
    if (languages.empty()) {
      warnings_.QueueOnce(
          LangFallbackIdentity(project),
          PartialExtractionWarning{
              .path = project.path,
              .err = clierror::Plain(i18n::T("ios.xcode.warning.dev_region_only_fallback")),
              .header_key = std::string(kDevRegionHeader)});
    }
    clierror::Result<XcodeExport> run = RunXcodeLocalizationExport(project, languages, clock_);
    if (!run) return clierror::Fail(run.error());
    const ProjectFingerprint after = FingerprintProject(project);
    // For example, a .swift file saved during the run moves latest_mod_time, so the export may mix
    // old and new text and is dropped.
    if (before != after) continue;  // the project changed underneath: its folder goes with `run`
    run->fingerprint = after;
    std::lock_guard lock(mu_);
    warnings_.Forget(CleanPath(project.path));
    warnings_.Forget(LangFallbackIdentity(project));
    if (auto hit = exports_.find(key); hit != exports_.end() && hit->second->fingerprint == after) {
      return hit->second;
    }
    auto stored = std::make_shared<const XcodeExport>(*std::move(run));
    // Replaces an export of an older fingerprint; callers still holding that one keep it, and its
    // folder, through their shared_ptr.
    exports_.insert_or_assign(key, stored);
    return stored;
  }
  return clierror::Fail(clierror::Plain("project changed while exporting localizations for " +
                                        project.path + "; retry after edits settle"));
}

}  // namespace velkorin::frameworks::apple::xcode
