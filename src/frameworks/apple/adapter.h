// The file adapter of Apple projects (framework "ios"), on its resource road: .strings tables,
// .stringsdict plural dictionaries and .xcstrings string catalogs, named directly or found in
// folders (tables of en.lproj and Base.lproj, catalogs at any depth). Targets of a table stand
// beside it: <folder above>/<language>.lproj/<same name>; a catalog holds its own targets.
//
// On its export road it reads Xcode projects through Xcode's localization export (cached per
// project while the project's files stay unchanged, one run shared by concurrent callers) and
// writes them through Xcode's import, each write guarded by a rollback snapshot of the project.
// Strings that live only in Swift and Objective-C sources come from Xcode's string-extraction
// tool. What touches Xcode lives in xcode/; every tool runs through the replaceable runners of
// xcode/tools.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/catalog.h"
#include "frameworks/apple/table_targets.h"
#include "frameworks/apple/xcode/export.h"
#include "frameworks/apple/xcode/import.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/snapshot.h"
#include "frameworks/apple/xcode/warnings.h"
#include "frameworks/apple/xcode/xliff.h"

namespace velkorin::frameworks::apple {

/// The Apple adapter. Safe for concurrent callers: each part of its Xcode state (discovery,
/// warnings, exports, snapshots, imports) has its own lock, held only while that state is read
/// or changed, never across a tool run or a file read.
class IOSAdapter : public FrameworkAdapter,
                   public TransactionalUpdater,
                   public PartialExtractionWarner,
                   public ExportLanguageConfigurer {
 public:
  /// An adapter whose Xcode runs keep their logs on the run's clock.
  explicit IOSAdapter(const AdapterServices& services);
  ~IOSAdapter() override;
  IOSAdapter(const IOSAdapter&) = delete;
  IOSAdapter& operator=(const IOSAdapter&) = delete;

  /// The source entries of `source_paths`: through the projects' exports when projects are
  /// named (or catalogs or localized sources sit below the projects found), else the tables,
  /// plural dictionaries and catalogs among the paths (folders read as resource folders), with
  /// what the string-extraction tool finds in the setup's source files.
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;

  /// Base.lproj/Localizable.strings and en.lproj/Localizable.strings.
  std::vector<std::string> GetDefaultPaths() override;

  /// The ids `language` already holds: the translated units of each project's export, the
  /// target tables (both .strings and .stringsdict siblings) beside each source table, and the
  /// language's units in each catalog.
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

  /// What UpdateStrings with the same arguments would refuse, without writing: a target out of
  /// the project or that is the source, a target that cannot be parsed (named with its line), a
  /// table key being written that the target defines twice; else the ids it could not place.
  /// Xcode projects are not checked here (their import is, under its snapshot).
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) override;
  /// False where the update writes whole files: no target table exists yet, or an Xcode project.
  bool CheckReadsEntries(const std::string& source_path, const std::string& language) override;
  /// The checks read files only.
  bool ChecksSideBySide() const override { return true; }
  /// Plural forms and formats go into plural dictionaries and a project's strings into its
  /// XLIFF, both XML; a table's strings and a catalog's (JSON) do not.
  bool WritesXML(std::string_view key, bool plural_form) const override;

  /// For an Xcode project, its rollback snapshot (one per project: a second prepare shares the
  /// active one); none for resource files (the caller backs up the write paths).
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

  /// Saves `path` in the snapshot active under `scope_id`; nothing without one.
  clierror::Status EnsureXcodeSnapshotSpilled(const std::string& scope_id, const std::string& path);

  /// The project's export: the cached one (or cached failure) while the project's fingerprint is
  /// unchanged, else a fresh run, shared by every caller asking meanwhile.
  clierror::Result<std::shared_ptr<const xcode::XcodeExport>> CachedXcodeExport(
      const xcode::XcodeProject& project);

 private:
  clierror::Result<std::vector<StringEntry>> ExtractWithXcodebuild(
      const xcode::LocalizationSetup& setup);
  clierror::Result<std::vector<StringEntry>> ExtractWithSourceTools(
      const xcode::LocalizationSetup& setup);

  // These queue a warning for a catalog's strings of Interface Builder objects without a text.
  clierror::Result<std::vector<StringEntry>> ExtractFromResourcePaths(
      const std::vector<std::string>& paths);
  clierror::Result<std::vector<StringEntry>> ExtractFromResourceDirectory(const std::string& dir);
  clierror::Result<std::vector<std::string>> ExistingKeyResourcePaths(
      const std::vector<std::string>& source_paths);
  clierror::Status AddExistingKeysForResourcePaths(const std::vector<std::string>& paths,
                                                   const std::string& language,
                                                   ExistingKeys& keys) const;

  void QueueSkippedObjectStrings(const std::string& catalog, const SkippedObjectStrings& skipped);

  // The queue of warnings about what extraction left out, from every part below.
  xcode::ExtractionWarnings warnings_;
  // Projects, source files and their signal caches.
  xcode::LocalizationDiscovery discovery_;
  // The projects' exports and the languages they ask for.
  xcode::ExportCache exports_;
  // Active rollback snapshots by scope.
  xcode::SnapshotRegistry snapshots_;
  // Imports, one at a time per project.
  xcode::Importer importer_;
};

}  // namespace velkorin::frameworks::apple
