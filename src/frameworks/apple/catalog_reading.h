// What the catalog's reader (catalog.h) and its update (catalog_update.h) share of a catalog's
// tree: the string units, localizations and translate flags, read the way Xcode means them (a
// member that is null counts as absent).
#pragma once

#include <string>
#include <string_view>

#include "frameworks/apple/catalog.h"
#include "frameworks/apple/catalog_document.h"

namespace velkorin::frameworks::apple {

/// The value of the string unit of `loc`, or empty.
std::string_view UnitValue(const JSONNode& loc);

/// The comment of the catalog string `s`, or empty.
std::string_view CommentOf(const JSONNode& s);

/// Whether the catalog string `s` says it is not to be translated.
bool ShouldTranslateFalse(const JSONNode& s);

/// The localization of the catalog string `s` under `language`, else under a code that names the
/// same language (letter case and "_" for "-" aside); null when there is none.
const JSONNode* FindLocalization(const JSONNode& s, std::string_view language);

/// The string unit at the end of `path` from the localization `loc`, or null (also for a null
/// `loc`).
const JSONNode* UnitAt(const JSONNode* loc, const VariationPath& path);

/// The plural form the path's plural step names (the last wins), or empty.
std::string PluralFormOf(const VariationPath& path);

/// `path` without its plural steps.
VariationPath PathWithoutPluralStep(const VariationPath& path);

/// The text of a catalog that does not exist yet, as Xcode writes one: source language "en",
/// no strings, version "1.0".
std::string NewCatalogText();

}  // namespace velkorin::frameworks::apple
