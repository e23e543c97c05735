// Writing translations into an Xcode project through Xcode's own import: the target language's
// bundle of the cached export is copied to a private folder, the translations are written into
// the targets of its XLIFF 1.2 units (the document edited as text, so everything else stays as
// Xcode wrote it), and `xcodebuild -importLocalizations` imports the copy, the project's files
// saved in its active rollback snapshot first.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/xcode/export.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/snapshot.h"

namespace velkorin::frameworks::apple::xcode {

/// Translations by unit: the unit's scope, a NUL, and its id (for a plural form the base id,
/// ".", the form).
using XLIFFTranslations = std::map<std::string, std::string>;

/// The outcome of rewriting one document.
struct XLIFFRewrite {
  std::string text;
  /// Units whose target was written.
  int64_t count = 0;
  /// The translation keys that found their unit.
  std::set<std::string> placed;
};

/// Writes the translations into the targets of `document`'s "trans-unit" elements (one target
/// each: an existing one, self-closing or not, is replaced; else it follows the source), and
/// sets "target-language" on each "file" element holding an "original".
XLIFFRewrite RewriteXLIFFTargets(std::string_view document, std::string_view language,
                                 const XLIFFTranslations& translations);

/// The decoded value of attribute `name` in the start tag `tag` ("" when absent).
std::string ExtractXMLAttrFromString(std::string_view tag, std::string_view name);

/// `tag` with attribute `name` set to `value` (replaced, or added before the tag's end).
std::string SetXMLAttrOnStartTag(std::string_view tag, std::string_view name,
                                 std::string_view value);

/// A translation as target content: text escaped; XLIFF inline tags whose every attribute is an
/// allowed name kept as markup when the result is well-formed, else the whole text escaped.
std::string EscapeXMLPreservingXLIFFInline(std::string_view translation);

/// The bundle of `export_dir` to import: the lexically first one of `language`, else of
/// `source_language`, else of any language.
clierror::Result<std::string> ChooseXCLocForImport(const std::string& export_dir,
                                                   std::string_view language,
                                                   std::string_view source_language);

/// Copies the tree `from` to `to` with each entry's permission bits.
clierror::Status CopyDir(const std::string& from, const std::string& to);

/// Sets the target locale of the bundle's contents.json ("targetLocale", "targetLanguage" and
/// "locale" where present, else "targetLocale" added).
clierror::Status UpdateXCLocContentsJSON(const std::string& bundle, const std::string& language);

/// Renames a bundle's only XLIFF file to "<language>.xliff" (when that name is free).
clierror::Status RenameSingleXLIFFInXCLoc(const std::string& bundle, const std::string& language);

/// Rewrites every XLIFF file of `bundle`; the units rewritten and the keys placed.
clierror::Result<XLIFFRewrite> RewriteXLIFFTargetsInXCLoc(const std::string& bundle,
                                                          std::string_view language,
                                                          const XLIFFTranslations& translations);

/// The imports of one adapter, one at a time per project. Safe for concurrent callers.
class Importer {
 public:
  /// Imports from the exports `exports` holds, after saving the project's files in the snapshot
  /// `snapshots` has active for it (if any).
  Importer(ExportCache& exports, SnapshotRegistry& snapshots);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  /// Writes `entries` (translations into `language` under "xliff:" keys) into the project at
  /// `source_path`: the units of its export found get their targets, Xcode imports them, and the
  /// result counts them, lists the project as the file written and names the entries whose unit
  /// was not found as unplaced. Fails without keys of the project, without a unit found, or when
  /// a tool run fails.
  clierror::Result<UpdateResult> Import(const std::string& source_path, const std::string& language,
                                        const std::vector<StringEntry>& entries);

 private:
  std::mutex& LockFor(const XcodeProject& project);

  ExportCache& exports_;
  SnapshotRegistry& snapshots_;
  // One import lock per project.
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

}  // namespace velkorin::frameworks::apple::xcode
