// The message catalogs, compiled into the program at build time (sorted by file name; each
// catalog's messages sorted by id).
#pragma once

#include <cstddef>
#include <string_view>

namespace velkorin::i18n {

struct CompiledMessage {
  std::string_view id;
  std::string_view text;
};

struct CompiledCatalog {
  /// The catalog's language: its file name without ".json" (e.g. "de-DE").
  std::string_view language;
  const CompiledMessage* messages;
  size_t count;
};

extern const CompiledCatalog kCompiledCatalogs[];
extern const size_t kCompiledCatalogCount;

}  // namespace velkorin::i18n
