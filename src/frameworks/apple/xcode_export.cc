// The export road of the Apple adapter: one export run, the per-project cache with its single
// flight, extraction over all selected projects, and the queue of warnings about projects left
// out.
#include "frameworks/apple/xcode_export.h"

#include <algorithm>

#include "frameworks/apple/adapter.h"
#include "frameworks/apple/fingerprints.h"
#include "frameworks/file_probes.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

// How often one leader runs the export again when the project changes during the run.
constexpr int kExportAttempts = 3;
constexpr std::string_view kSkippedProjectHeader = "ios.xcode.export.skipped_project";
constexpr std::string_view kDevRegionHeader = "ios.xcode.warning.dev_region_only_fallback_header";

// The prefix keeps this identity apart from the bare path that QueuePartialExtractionWarning uses,
// so one project can have both warnings reported.
std::string LangFallbackIdentity(const XcodeProject& project) {
  return "lang-fallback:" + CleanPath(project.path);
}

}  // namespace

// The result of one running export, shared by its leader and the callers waiting for it. The
// fields are read and written under xcode_export_mu_; once done is true, either exported or err is
// set.
struct IOSAdapter::ExportFlight {
  bool done = false;
  std::condition_variable published;
  std::shared_ptr<const XcodeExport> exported;
  std::optional<clierror::Error> err;
};

std::string XcodeExportCacheKey(const XcodeProject& project) {
  // A path cannot contain a null character, so the suffix cannot be confused with part of a path.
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

// Exports into a new temporary folder and reads the XLIFF files back. On success the result owns
// that folder; the fingerprint is left for the caller to set.
clierror::Result<XcodeExport> RunXcodeLocalizationExport(
    const XcodeProject& project, const std::vector<std::string>& languages) {
  clierror::Result<std::string> dir = MakeTempDir("velkorin-ios-export-*");
  if (!dir) return clierror::Fail(dir.error());
  // Removed on every way out unless a good export takes it over.
  auto folder = std::make_shared<OwnedFolder>(*dir);
  clierror::Result<std::vector<std::string>> args =
      BuildXcodeLocalizationArgs(project, "-exportLocalizations", *dir, languages);
  if (!args) return clierror::Fail(args.error());
  platform::RunResult run = xcodeToolRunners().xcodebuild(".", *args);
  if (!run.status) {
    return clierror::Fail(clierror::Plain("xcodebuild -exportLocalizations failed for " +
                                          project.path + ": " + run.status.error().Text() + "\n" +
                                          FormatXcodebuildFailure(project.path, run.output)));
  }
  clierror::Result<XcodeExport> exported = ParseXcodeLocalizationExport(*dir, project.path);
  if (!exported) return exported;
  // A run that succeeds but yields no units is treated as a failure, so that it is not taken for a
  // project without strings. The schemes are listed only in this case.
  if (exported->units.empty()) {
    std::string text =
        "xcodebuild -exportLocalizations produced no XLIFF units for " + project.path;
    if (std::vector<std::string> schemes = ListXcodeSchemes(project); !schemes.empty()) {
      text += "; the scheme used may not include localizable targets. Available schemes: " +
              platform::Join(schemes, ", ") +
              ". Mark the scheme as shared in Xcode (Manage Schemes…) or rename it to match the "
              "project basename so it is selected automatically";
    }
    return clierror::Fail(clierror::Plain(text));
  }
  // From here on the folder lives as long as the export that holds it.
  exported->folder = std::move(folder);
  return exported;
}

// Takes xcode_export_mu_ itself, so it must not be called with that mutex held: a std::mutex
// cannot be locked twice by one thread.
void IOSAdapter::QueueWarningOnce(const std::string& identity, PartialExtractionWarning warning) {
  std::lock_guard lock(xcode_export_mu_);
  if (!reported_warnings_.insert(identity).second) return;
  pending_warnings_.push_back(std::move(warning));
}

void IOSAdapter::QueuePartialExtractionWarning(const XcodeProject& project,
                                               const clierror::Error& err) {
  QueueWarningOnce(
      CleanPath(project.path),
      PartialExtractionWarning{
          .path = project.path, .err = err, .header_key = std::string(kSkippedProjectHeader)});
}

// The caller must hold xcode_export_mu_. Forgetting the identities lets a later problem with this
// project be reported again; warnings already queued stay queued.
void IOSAdapter::ClearReportedWarningsLocked(const XcodeProject& project) {
  reported_warnings_.erase(CleanPath(project.path));
  reported_warnings_.erase(LangFallbackIdentity(project));
}

std::vector<PartialExtractionWarning> IOSAdapter::DrainExtractionWarnings() {
  std::lock_guard lock(xcode_export_mu_);
  std::vector<PartialExtractionWarning> drained = std::move(pending_warnings_);
  // A moved-from vector has no specified content, so it is cleared explicitly. The reported
  // identities remain, so draining alone does not let the same warning return.
  pending_warnings_.clear();
  return drained;
}

std::mutex& IOSAdapter::XcodeImportLock(const XcodeProject& project) {
  std::lock_guard lock(xcode_import_mu_);
  // The map holds pointers so that each mutex keeps its address when entries are added; callers
  // keep the returned reference after xcode_import_mu_ is released.
  std::unique_ptr<std::mutex>& mu = import_locks_[CleanPath(project.path)];
  if (!mu) mu = std::make_unique<std::mutex>();
  return *mu;
}

// Succeeds if at least one project could be exported; the failed ones then become warnings. If
// none could, their errors are joined into the returned error and no skip warning is queued.
clierror::Result<std::vector<StringEntry>> IOSAdapter::ExtractWithXcodebuild(
    const LocalizationSetup& setup) {
  if (setup.projects.empty()) {
    return clierror::Fail(
        clierror::Plain("no Xcode project or workspace selected for localization export"));
  }
  std::vector<XcodeProjectFailure> failures;
  std::vector<StringEntry> entries;
  bool any = false;
  for (const XcodeProject& project : setup.projects) {
    clierror::Result<std::shared_ptr<const XcodeExport>> exported = CachedXcodeExport(project);
    if (!exported) {
      failures.push_back({project, exported.error()});
      continue;
    }
    any = true;
    std::vector<StringEntry> found = (*exported)->SourceEntries();
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  }
  // Dereferencing is valid because the list of projects is not empty and none succeeded, so there
  // is at least one failure.
  if (!any) return clierror::Fail(*JoinProjectFailures(failures));
  for (const XcodeProjectFailure& failure : failures) {
    QueuePartialExtractionWarning(failure.project, failure.err);
  }
  return entries;
}

// Looks for a stored export, then a stored failure, then a running export, and otherwise runs one
// itself. Stored results count only while the project's fingerprint is the one they were stored
// with.
clierror::Result<std::shared_ptr<const XcodeExport>> IOSAdapter::CachedXcodeExport(
    const XcodeProject& project) {
  const std::string key = XcodeExportCacheKey(project);
  while (true) {
    // Taken before locking, so reading the project does not hold up other callers, and taken anew
    // in each round.
    const ProjectFingerprint fingerprint = FingerprintProject(project);
    std::unique_lock lock(xcode_export_mu_);
    if (auto hit = export_cache_.find(key);
        hit != export_cache_.end() && hit->second->fingerprint == fingerprint) {
      return hit->second;
    }
    // An unchanged project that failed before fails again at once instead of repeating the export.
    if (auto failed = export_error_cache_.find(key);
        failed != export_error_cache_.end() && failed->second.fingerprint == fingerprint) {
      return clierror::Fail(failed->second.cause);
    }
    auto running = exports_in_flight_.find(key);
    if (running == exports_in_flight_.end()) {
      // This caller leads the run; whoever asks meanwhile waits for its result.
      auto flight = std::make_shared<ExportFlight>();
      exports_in_flight_.emplace(key, flight);
      // Released during the export, which is long and whose leader function locks this mutex
      // itself.
      lock.unlock();
      clierror::Result<std::shared_ptr<const XcodeExport>> result =
          RunXcodeExportLeader(project, key);
      lock.lock();
      if (result) {
        flight->exported = *result;
        export_error_cache_.erase(key);
      } else {
        flight->err = result.error();
        export_error_cache_.insert_or_assign(key, CachedExportError{result.error(), fingerprint});
      }
      // Removed and marked done under one lock, so a new caller finds the stored result and not a
      // finished flight.
      exports_in_flight_.erase(key);
      flight->done = true;
      flight->published.notify_all();
      return result;
    }
    // The leader erases the map entry before it wakes the waiters, so each waiter needs its own
    // reference to the flight.
    std::shared_ptr<ExportFlight> flight = running->second;
    flight->published.wait(lock, [&] { return flight->done; });
    if (flight->err) return clierror::Fail(*flight->err);
    // The leader may have exported another state of the project than this caller saw; in that case
    // the loop starts over with a new fingerprint.
    if (flight->exported->fingerprint == fingerprint) return flight->exported;
  }
}

clierror::Result<std::shared_ptr<const XcodeExport>> IOSAdapter::RunXcodeExportLeader(
    const XcodeProject& project, const std::string& key) {
  for (int attempt = 0; attempt < kExportAttempts; ++attempt) {
    const ProjectFingerprint before = FingerprintProject(project);
    {
      std::lock_guard lock(xcode_export_mu_);
      // This fingerprint is newer than the caller's, so the cache may already hold this state, for
      // example after an edit was undone.
      if (auto hit = export_cache_.find(key);
          hit != export_cache_.end() && hit->second->fingerprint == before) {
        return hit->second;
      }
    }
    std::vector<std::string> languages = ExportLanguagesForXcodebuild();
    if (languages.empty()) languages = DiscoverProjectLanguages(project);
    // The export still runs without languages; the warning tells the user about it. Its identity
    // keeps repeated attempts from queueing it twice.
    if (languages.empty()) {
      QueueWarningOnce(
          LangFallbackIdentity(project),
          PartialExtractionWarning{
              .path = project.path,
              .err = clierror::Plain(i18n::T("ios.xcode.warning.dev_region_only_fallback")),
              .header_key = std::string(kDevRegionHeader)});
    }
    clierror::Result<XcodeExport> run = RunXcodeLocalizationExport(project, languages);
    if (!run) return clierror::Fail(run.error());
    // Equal fingerprints before and after tie the exported strings to one known state of the
    // project.
    const ProjectFingerprint after = FingerprintProject(project);
    if (before != after) continue;  // the project changed underneath: its folder goes with `run`
    run->fingerprint = after;
    std::lock_guard lock(xcode_export_mu_);
    // A good export ends the earlier trouble, so warnings about this project may be queued again
    // later.
    ClearReportedWarningsLocked(project);
    if (auto hit = export_cache_.find(key);
        hit != export_cache_.end() && hit->second->fingerprint == after) {
      return hit->second;
    }
    // Stored as const because callers share the same object, and it can outlive its place in the
    // cache while one of them holds it.
    auto stored = std::make_shared<const XcodeExport>(*std::move(run));
    export_cache_.insert_or_assign(key, stored);
    return stored;
  }
  // Reached only when the project changed during each of the three attempts.
  return clierror::Fail(clierror::Plain("project changed while exporting localizations for " +
                                        project.path + "; retry after edits settle"));
}

}  // namespace velkorin::frameworks::apple
