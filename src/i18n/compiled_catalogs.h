// The message catalogs, compiled into the program at build time by tools/catalog_compiler
// (sorted by file name; each catalog's messages sorted by id, empty translations left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velkorin::i18n {

/// One message: where its id and its text lie in the catalog's character tables. Offsets, not
/// pointers, so the tables of every catalog need no relocation when the program starts.
struct CompiledMessage {
  uint32_t id_offset;
  uint32_t id_size;
  uint32_t text_offset;
  uint32_t text_size;
};

struct CompiledCatalog {
  /// The catalog's language: its file name without ".json" (e.g. "de-DE").
  std::string_view language;
  /// The characters of the ids (shared by the compiled catalogs) and of the texts.
  const char* ids;
  const char* texts;
  const CompiledMessage* messages;
  size_t count;

  std::string_view Id(const CompiledMessage& m) const { return {ids + m.id_offset, m.id_size}; }
  std::string_view Text(const CompiledMessage& m) const {
    return {texts + m.text_offset, m.text_size};
  }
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
