// The update of a string catalog's text: translated units are set by splicing into the text as
// it stands. A value that changes is replaced where it is; what the catalog lacks (a string, a
// language, a variation case, a unit's member) is inserted as new members of the object that
// should hold them, where Xcode would put them among its members (XcodeOrderLess), laid out like
// that object's members (indent, line ends, blank around the colon) and escaped the way the
// file's strings are. Every other byte stays as it was, and the work is linear in the catalog's
// size plus the entries' (no re-serialisation of the document).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/apple/catalog_document.h"

namespace velkorin::frameworks::apple {

/// An updated catalog's text and what changed in it.
struct CatalogTextUpdate {
  std::string text{};
  /// Units whose non-empty value was replaced.
  int64_t updated = 0;
  /// Units that received a value where none stood.
  int64_t added = 0;
  /// Ids of the entries that have no place in the catalog (a string it says is not to be
  /// translated, a key that names no unit).
  std::vector<std::string> unplaced{};
};

/// `catalog` with the units of `entries` set under `language` (state "translated", the value
/// given); of several entries of one unit the last counts. An entry with an empty value where no
/// unit stands changes nothing. A substitution entered for the first time takes the format
/// specifier and the other members (not the variations) of the source language's substitution
/// of that name.
CatalogTextUpdate UpdateCatalogText(const JSONDocument& catalog, const std::string& language,
                                    const std::vector<StringEntry>& entries);

}  // namespace velkorin::frameworks::apple
