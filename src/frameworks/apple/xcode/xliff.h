// The XLIFF files of an Xcode localization export: one .xcloc bundle per language, each with
// XLIFF 1.2 ("trans-unit") or 2.0 ("unit") files. Their units become the source entries of an
// Xcode project and the set of keys a language already holds. Every entry carries an opaque
// "xliff:" key naming its project, file scope and unit id, which the import decodes again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/xcode/fingerprints.h"
#include "frameworks/apple/xcode/tools.h"

namespace velkorin::frameworks::apple::xcode {

/// Finds the printf-style placeholders of a text (%@, %1$@, %d): the Apple formats' own scan,
/// which the adapter hands in.
using PlaceholderScan = std::function<std::vector<PlaceholderInfo>(std::string_view text)>;

/// One translation unit as read.
struct XLIFFUnit {
  /// The "original" of the enclosing "file" element, "\" turned into "/" (inherited from the
  /// previous "file", or the XLIFF path, when it has none).
  std::string scope{};
  /// Whether the enclosing "file" element names its "original" (the import can place it).
  bool has_original = false;
  std::string id{};
  /// Inner content of the last "source" / "target" met: text decoded, inline tags rebuilt.
  std::string source{};
  std::string target{};
  /// The texts of its "note" elements, trimmed, joined by line feeds.
  std::string note{};
  /// The language of the .xcloc bundle holding the file ("" when none).
  std::string xcloc_language{};
  std::string source_language{};
  std::string target_language{};
  std::string xliff_path{};

  bool operator==(const XLIFFUnit&) const = default;
};

/// One successful export of one project. Not changed once built, so callers share it.
struct XcodeExport {
  /// The project path the export was made for, unchanged.
  std::string project_path{};
  /// Every unit of every XLIFF file, in walk order.
  std::vector<XLIFFUnit> units{};
  /// The folder holding the .xcloc bundles (kept while an export holding it lives).
  std::shared_ptr<OwnedFolder> folder{};
  /// The project's fingerprint when the export was made.
  ProjectFingerprint fingerprint{};

  /// The export folder's path ("" when none).
  std::string dir() const { return folder ? folder->path() : std::string(); }
  /// The ids of the units the export translates into `language` (target not blank).
  ExistingKeys ExistingKeysFor(const std::string& language) const;
  /// The source strings: one entry per unit whose source is not blank, with the placeholders
  /// `printf_placeholders` finds and the XLIFF inline tags of its text.
  std::vector<StringEntry> SourceEntries(const PlaceholderScan& printf_placeholders) const;
  /// The source language of the first unit naming one, else "".
  std::string SourceLanguage() const;
};

/// Reads every .xliff file below `export_dir` (walked in lexical order) into an export for
/// `project_path`; the first unreadable or malformed file fails the read.
clierror::Result<XcodeExport> ParseXcodeLocalizationExport(const std::string& export_dir,
                                                           const std::string& project_path);

/// The language of the first element of `path` below `root` whose name ends in ".xcloc".
std::string LanguageFromXCLocPath(const std::string& root, const std::string& path);

/// The units of one XLIFF file, in document order.
clierror::Result<std::vector<XLIFFUnit>> ParseIOSXLIFFFile(const std::string& path,
                                                           const std::string& bundle_language);

/// Picks a unit's value: the value and whether the unit gives an entry.
using UnitValueSelector = std::function<std::pair<std::string, bool>(const XLIFFUnit&)>;

/// Entries of `units` (first of each scope and id, sorted by scope then id), plural units
/// grouped under their base id; their placeholders are left to the caller.
std::vector<StringEntry> XcodeUnitsToEntries(const std::string& project_path,
                                             const std::vector<XLIFFUnit>& units,
                                             const UnitValueSelector& select);

/// A plural unit id cut into its base and form ("items.one" gives items and one).
struct PluralUnitID {
  std::string base;
  std::string form;
};

/// `id` cut at its last "." when a base comes before it and a CLDR plural category after it;
/// none otherwise.
std::optional<PluralUnitID> SplitPluralUnitID(std::string_view id);

/// The cleaned project path with "/" separators ("" for an empty path).
std::string CanonicalIOSProjectKeyPart(std::string_view path);

/// "xliff:" and the unpadded URL-safe Base64 of the canonical project, the scope and the id,
/// joined by ":".
std::string MakeIOSXLIFFKey(std::string_view project_path, std::string_view scope,
                            std::string_view id);

/// The parts of an "xliff:" key.
struct XLIFFKey {
  std::string project;
  std::string scope;
  std::string id;
};

/// The parts of a key MakeIOSXLIFFKey made; none for any other text.
std::optional<XLIFFKey> ParseIOSXLIFFKey(std::string_view key);

/// Whether two language codes name the same language (equal, equal once normalised, or equal
/// ignoring case with "_" read as "-").
bool LanguageCodesEquivalent(std::string_view a, std::string_view b);

/// `text` escaped for an XML attribute or text: & < > " ' tab, line feed and carriage return as
/// references; what XML cannot hold (and invalid UTF-8) as U+FFFD.
std::string EscapeXMLAttr(std::string_view text);

/// The placeholders `printf_placeholders` finds in `value` (none when it is empty), then each
/// distinct XLIFF inline start tag in it.
std::vector<PlaceholderInfo> ExtractXLIFFPlaceholders(std::string_view value,
                                                      const PlaceholderScan& printf_placeholders);

}  // namespace velkorin::frameworks::apple::xcode
