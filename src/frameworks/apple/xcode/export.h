// The localization exports of Xcode projects: one export run, and the cache of one adapter that
// runs a project's export once while the project stays unchanged (a single run shared by the
// callers asking meanwhile), with the languages the exports ask for and the joined failure of
// several projects.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/apple/xcode/fingerprints.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/warnings.h"
#include "frameworks/apple/xcode/xliff.h"

namespace velkorin::frameworks::apple::xcode {

/// Runs `xcodebuild -exportLocalizations` for `project` into a new temporary folder and reads
/// it. A failed run ("xcodebuild -exportLocalizations failed for <path>: <cause>\n<text>"), an
/// unreadable one, or one without units removes its folder; a good export owns its folder.
clierror::Result<XcodeExport> RunXcodeLocalizationExport(const XcodeProject& project,
                                                         const std::vector<std::string>& languages);

/// One project whose export failed.
struct XcodeProjectFailure {
  XcodeProject project;
  clierror::Error err;
};

/// "<path>: <error>" per failure, one line each; none for an empty list.
std::optional<clierror::Error> JoinProjectFailures(
    const std::vector<XcodeProjectFailure>& failures);

/// The cache key of `project`: its cleaned path, a NUL and "all".
std::string XcodeExportCacheKey(const XcodeProject& project);

/// Queues the warning that `project` was left out of an extraction because its export failed
/// with `err` (once per project, until its next good export).
void QueueSkippedProject(ExtractionWarnings& warnings, const XcodeProject& project,
                         const clierror::Error& err);

/// The exports of the projects one adapter reads. Safe for concurrent callers: the lock is held
/// only while the cache is read or changed, never across a run.
class ExportCache {
 public:
  /// A project exported for its development language only is a warning queued in `warnings`; a
  /// good export lets the project's warnings be given again.
  explicit ExportCache(ExtractionWarnings& warnings);
  ~ExportCache();
  ExportCache(const ExportCache&) = delete;
  ExportCache& operator=(const ExportCache&) = delete;

  /// Remembers (a copy of) the languages later exports ask Xcode for.
  void SetLanguages(const std::string& source_language,
                    const std::vector<std::string>& target_languages);

  /// The source language, then each target once (empty codes left out); empty when unset.
  std::vector<std::string> Languages() const;

  /// The project's export: the cached one (or cached failure) while the project's fingerprint
  /// is unchanged, else a fresh run, shared by every caller asking meanwhile. A project that
  /// changes during every one of three runs fails.
  clierror::Result<std::shared_ptr<const XcodeExport>> Get(const XcodeProject& project);

 private:
  struct Flight;
  struct CachedError {
    clierror::Error cause;
    ProjectFingerprint fingerprint;
  };

  clierror::Result<std::shared_ptr<const XcodeExport>> RunAsLeader(const XcodeProject& project,
                                                                   const std::string& key);

  ExtractionWarnings& warnings_;
  // The exports, the failures and the runs under way, by cache key.
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const XcodeExport>> exports_;
  std::map<std::string, CachedError> errors_;
  std::map<std::string, std::shared_ptr<Flight>> in_flight_;
  // The languages of exports.
  mutable std::shared_mutex languages_mu_;
  std::string source_language_;
  std::vector<std::string> target_languages_;
};

}  // namespace velkorin::frameworks::apple::xcode
