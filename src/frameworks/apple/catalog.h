// Apple .xcstrings string catalogs: one JSON document holding every language of a table. Per
// string key a comment, a translate flag and per language a localization, which holds a string
// unit (state and value), variations (by plural category or another dimension, each case again a
// localization) and substitutions (named sub-formats with their own variations).
//
// A string nested in variations and substitutions is carried through the rest of the program
// under an opaque entry key ("xcatalog-file:" + Base64 of the catalog path, the string key and
// the variation path without its plural step), so that the update finds its place again. The
// update changes only the values it sets and inserts what is missing where Xcode would put it
// (catalog_update.h); every other byte of the file stays as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/catalog_document.h"

namespace velkorin::frameworks::apple {

/// One step from a localization down to a string unit: ("plural", "one"), ("substitution",
/// name) or (another dimension such as "device", its case).
struct VariationSegment {
  std::string dimension{};
  std::string value{};
  bool operator==(const VariationSegment&) const = default;
};
using VariationPath = std::vector<VariationSegment>;

/// The entry key of the unit at `path` (plural step left out) of `string_key` in `catalog_path`.
std::string MakeCatalogFileKey(std::string_view catalog_path, std::string_view string_key,
                               const VariationPath& path);

/// A parsed entry key.
struct CatalogKey {
  std::string string_key{};
  VariationPath path{};
  /// Whether the key was a well-formed "xcatalog-file:" (or older "xcatalog:") key.
  bool well_formed = false;
};

/// The string key and path of `entry_key`; a key without either prefix is its own string key.
CatalogKey ParseCatalogKey(std::string_view entry_key);

/// The catalog `text` read and checked: strict JSON, and the members this program reads of the
/// types it reads them as. Errors name the line ("invalid JSON at line L, column C: ...",
/// "duplicate key ... at line L", "line L: "comment" is not a string").
clierror::Result<JSONDocument> ParseStringCatalog(std::string text);

/// The catalog at `path`, read and checked; a read error is returned as it is (a missing file
/// carries a NotFoundDetail).
clierror::Result<JSONDocument> ReadStringCatalog(const std::string& path);

/// The source language of a catalog ("en" when it names none).
std::string CatalogSourceLanguage(const JSONDocument& catalog);

/// What a catalog's extraction leaves out: strings of Interface Builder objects whose text no
/// Interface Builder document of the project gives, and why.
struct SkippedObjectStrings {
  size_t count = 0;
  std::string reason{};
};

/// The source-language entries of the catalog at `path`, strings in key order; a string without
/// a source unit gives one entry under its plain key, with the key as its text, or for the key
/// of an Interface Builder object ("1tx-W0-xDw.title") the object's text in the document the
/// catalog was made from (FindInterfaceBuilderDocument); one the document does not give is left
/// out and counted in `skipped`. A read or JSON error is returned as it is.
clierror::Result<std::vector<StringEntry>> ExtractFromStringCatalog(
    const std::string& path, SkippedObjectStrings* skipped = nullptr);

/// The ids of the units `language` holds translated in the catalog at `path` (a missing file
/// gives an empty set): a unit in state "translated" with any text, white space alone included;
/// any other with a text that is not blank, but for a copy of the source text in state "new"
/// (what Xcode writes for a string nobody translated yet).
clierror::Result<ExistingKeys> StringCatalogExistingKeys(const std::string& path,
                                                         const std::string& language);

/// Sets the units of `entries` (state "translated") under `language` in the catalog at `path`,
/// created in Xcode's layout when missing. One read and one write; the file's mode is kept.
clierror::Result<UpdateResult> UpdateStringCatalog(const std::string& path,
                                                   const std::string& language,
                                                   const std::vector<StringEntry>& entries);

/// What UpdateStringCatalog would do, without writing: its refusal (the catalog cannot be read
/// or parsed), else the ids of the entries it could not place.
clierror::Result<std::vector<std::string>> CheckStringCatalogUpdate(
    const std::string& path, const std::string& language, const std::vector<StringEntry>& entries);

}  // namespace velkorin::frameworks::apple
