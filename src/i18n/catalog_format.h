// The catalog file format, checked the same way when the program is built (every catalog of
// src/i18n/catalogs) and when a test supplies catalog files at run time.
//
// A catalog is a file named by its language's BCP 47 tag and ".json", holding a JSON array of
// objects with exactly two string members, "id" (the message id) and "translation" (its text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::i18n {

/// One message of a catalog.
struct CatalogMessage {
  std::string id;
  std::string translation;
};

/// The language of the catalog file named `filename` ("de-DE.json" gives "de-DE"). Fails when
/// the name does not end in ".json" or the rest is not a well-formed BCP 47 tag.
clierror::Result<std::string> CatalogLanguage(std::string_view filename);

/// Decodes the text of a catalog file. Fails on malformed JSON, on an entry that is not an
/// object with exactly the string members "id" and "translation", on an empty id and on an id
/// given twice. Messages come sorted by id (byte order); an empty translation is left out, so
/// the catalog simply lacks that message.
clierror::Result<std::vector<CatalogMessage>> DecodeCatalog(std::string_view json_text);

}  // namespace velkorin::i18n
