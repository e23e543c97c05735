// The message catalogs, compiled into the program at build time by tools/catalog_compiler
// (sorted by file name; each catalog's messages sorted by id, empty translations left out).
#pragma once

#include <cstddef>
#include <cstdint>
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

/// The catalog that language matching chose at build time for a bare language subtag (every
/// ISO 639 code ICU knows, lower case), so the usual "LANG=de_DE.UTF-8" needs no ICU at start.
struct LanguageShortcut {
  /// The subtag, NUL-terminated ("de", "yue").
  char language[4];
  /// Index in kCompiledCatalogs.
  uint16_t catalog;
};

/// Sorted by language.
extern const LanguageShortcut kLanguageShortcuts[];
extern const size_t kLanguageShortcutCount;

}  // namespace velkorin::i18n
