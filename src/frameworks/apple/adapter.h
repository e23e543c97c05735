// The file adapter of Apple projects (framework "ios"), on its resource road: .strings tables,
// .stringsdict plural dictionaries and .xcstrings string catalogs, named directly or found in
// folders (tables of en.lproj and Base.lproj, catalogs at any depth). Targets of a table stand
// beside it: <folder above>/<language>.lproj/<same name>; a catalog holds its own targets.
//
// The Xcode road (localization export and import, extraction from sources) needs Xcode's tools,
// which this system lacks: a configured Xcode project or workspace fails at once with the tool's
// message, and so does any write through one.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/stringsdict.h"

namespace velkorin::frameworks::apple {

/// The Apple adapter. Safe for concurrent callers: each group of its state has its own lock,
/// held only while the state is read or changed, never across a tool run or a file read.
class IOSAdapter : public FrameworkAdapter,
                   public TransactionalUpdater,
                   public PartialExtractionWarner,
                   public ExportLanguageConfigurer {
 public:
  /// The entries of every table, plural dictionary and catalog among `source_paths` (folders
  /// read as resource folders), in path order; the first unreadable file fails the call with
  /// "failed to extract strings from <path>: <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;

  /// Base.lproj/Localizable.strings and en.lproj/Localizable.strings.
  std::vector<std::string> GetDefaultPaths() override;

  /// The ids `language` already holds: the target tables (both .strings and .stringsdict
  /// siblings) beside each source table, and the language's units in each catalog.
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) override;

  /// Writes fresh target files for `language` beside `source_path` (a catalog is updated).
  clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                const std::vector<StringEntry>& entries) override;

  /// The files UpdateStrings writes, in its order: the table, then its plural sibling (for a
  /// .stringsdict source the other way round); a catalog's own path.
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;

  /// Merges `entries` into the target files in place (created when missing).
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) override;

  /// None for resource files (the caller backs up the write paths); an Xcode project fails.
  clierror::Result<std::optional<PreparedUpdate>> PrepareUpdate(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;

  /// The queued warnings of earlier extractions; the queue is emptied.
  std::vector<PartialExtractionWarning> DrainExtractionWarnings() override;

  /// Remembers (a copy of) the languages later exports ask Xcode for.
  void SetExportLanguages(const std::string& source_language,
                          const std::vector<std::string>& target_languages) override;

  /// The source language, then each target once (empty codes left out); empty when unset.
  std::vector<std::string> ExportLanguagesForXcodebuild() const;

 private:
  clierror::Result<std::vector<StringEntry>> ExtractFromResourcePaths(
      const std::vector<std::string>& paths) const;
  clierror::Result<std::vector<StringEntry>> ExtractFromResourceDirectory(
      const std::string& dir) const;
  clierror::Result<std::vector<std::string>> ExistingKeyResourcePaths(
      const std::vector<std::string>& source_paths) const;
  clierror::Status AddExistingKeysForResourcePaths(const std::vector<std::string>& paths,
                                                   const std::string& language,
                                                   ExistingKeys& keys) const;

  // Export caches and the warnings queue.
  mutable std::mutex xcode_export_mu_;
  std::vector<PartialExtractionWarning> pending_warnings_;
  // Languages of exports.
  mutable std::shared_mutex lang_cfg_mu_;
  std::string export_source_language_;
  std::vector<std::string> export_target_languages_;
};

/// The error every Xcode export gives on a system without Xcode's tools.
clierror::Error XcodebuildUnavailableError();

/// The target table of `source_path` for `language`: the folder above the source's folder,
/// "<language>.lproj", and the source's own name (language checked by the caller).
std::string TargetTablePath(const std::string& source_path, const std::string& language);

/// Whether `path` names an Xcode project or workspace (its cleaned name ends in ".xcodeproj" or
/// ".xcworkspace").
bool IsXcodeProjectPath(const std::string& path);

}  // namespace velkorin::frameworks::apple
