// Writing translations into an Xcode project through Xcode's own import: the target language's
// bundle of the cached export is copied to a private folder, the translations are written into
// the targets of its XLIFF 1.2 units (the document edited as text, so everything else stays as
// Xcode wrote it), and `xcodebuild -importLocalizations` imports the copy.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::frameworks::apple {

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

}  // namespace velkorin::frameworks::apple
