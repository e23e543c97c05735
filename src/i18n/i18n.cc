/*
 * Chooses the UI language and turns message ids into text. Init builds a complete InitChoice, from
 * supplied files if the seams provide them and otherwise from the compiled catalogs, and then
 * publishes it in the seams. T, TWithData and Language read that state through Current, which
 * falls back to an English default before the first Init. A message is sought in the chosen
 * catalog, then in the English one, and finally shown as its bare id, so a lookup has no error to
 * report.
 */
#include "i18n/i18n.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "i18n/catalog_format.h"
#include "i18n/compiled_catalogs.h"
#include "i18n/language_match.h"
#include "i18n/locale.h"
#include "i18n/message_template.h"
#include "i18n/seams.h"

namespace velkorin::i18n {

namespace {

// A catalog decoded at run time from a supplied file, laid out as a compiled one.
struct DecodedCatalog {
  std::string language;
  std::string ids;
  std::string texts;
  std::vector<CompiledMessage> messages;
};

}  // namespace

// Everything Init decides; read-only once published.
struct InitChoice {
  // Owns the characters and message arrays that decoded_table points into, so both must live
  // equally long.
  std::vector<std::unique_ptr<DecodedCatalog>> decoded;
  std::vector<CompiledCatalog> decoded_table;
  // Views either the compiled table or decoded_table, which must not grow once this is set.
  std::span<const CompiledCatalog> catalogs;
  // Stays empty for supplied files, since the shortcut indexes refer to kCompiledCatalogs.
  std::span<const LanguageShortcut> shortcuts;
  // Null when the catalogs include no "en"; lookups then skip this fallback.
  const CompiledCatalog* english = nullptr;
  const CompiledCatalog* chosen = nullptr;
};

namespace {

const CompiledCatalog* FindCatalog(std::span<const CompiledCatalog> catalogs,
                                   std::string_view language) {
  for (const CompiledCatalog& c : catalogs) {
    if (c.language == language) return &c;
  }
  return nullptr;
}

// The states are never destroyed: a lookup from a thread still running while the process
// exits must not meet a destroyed catalog.
const InitChoice& DefaultState() {
  static const InitChoice* state = [] {
    auto* s = new InitChoice;
    s->catalogs = {kCompiledCatalogs, kCompiledCatalogCount};
    s->shortcuts = {kLanguageShortcuts, kLanguageShortcutCount};
    s->english = s->chosen = FindCatalog(s->catalogs, "en");
    return s;
  }();
  return *state;
}

// The state of the last Init (null: the default). Lookups may run on any thread once Init has
// returned.
const InitChoice& Current() {
  const InitChoice* s = seams().chosen.get();
  return s ? *s : DefaultState();
}

// Binary search, so the catalog's messages must be sorted by id in byte order. A null catalog
// simply has no messages. The result views the catalog's own characters.
std::optional<std::string_view> Lookup(const CompiledCatalog* c, std::string_view id) {
  if (!c) return std::nullopt;
  const CompiledMessage* end = c->messages + c->count;
  const CompiledMessage* it =
      std::lower_bound(c->messages, end, id,
                       [c](const CompiledMessage& m, std::string_view k) { return c->Id(m) < k; });
  // lower_bound gives the first id not less than the wanted one, which may be a different id.
  if (it == end || c->Id(*it) != id) return std::nullopt;
  return c->Text(*it);
}

std::string Localize(std::string_view id, const Data& data) {
  const InitChoice& state = Current();
  std::optional<std::string_view> text = Lookup(state.chosen, id);
  if (!text) text = Lookup(state.english, id);
  if (!text) return std::string(id);
  // Text without a placeholder skips the template code and ignores the data.
  if (text->find("{{") == std::string_view::npos) return std::string(*text);
  clierror::Result<std::string> filled = FillTemplate(*text, data);
  return filled ? std::move(*filled) : std::string(id);
}

struct LoadError {
  std::string filename;
  std::string cause;
};

// Decodes supplied catalog files in name order into `state`; failures are collected.
std::vector<LoadError> DecodeFiles(std::vector<CatalogFile> files, InitChoice& state) {
  std::sort(files.begin(), files.end(),
            [](const CatalogFile& a, const CatalogFile& b) { return a.filename < b.filename; });
  std::vector<LoadError> errors;
  for (CatalogFile& file : files) {
    // Other files are passed over without an error; a bad ".json" file is reported and the rest
    // still load.
    if (!file.filename.ends_with(".json")) continue;
    clierror::Result<std::string> language = CatalogLanguage(file.filename);
    if (!language) {
      errors.push_back({file.filename, language.error().Text()});
      continue;
    }
    clierror::Result<std::vector<CatalogMessage>> messages = DecodeCatalog(file.json);
    if (!messages) {
      errors.push_back({file.filename, messages.error().Text()});
      continue;
    }
    auto catalog = std::make_unique<DecodedCatalog>();
    catalog->language = std::move(*language);
    for (const CatalogMessage& m : *messages) {
      // Offsets are taken before the text is appended. Ids "a.x" and "b" are stored as "a.xb", at
      // offset 0 with size 3 and offset 3 with size 1.
      catalog->messages.push_back({static_cast<uint32_t>(catalog->ids.size()),
                                   static_cast<uint32_t>(m.id.size()),
                                   static_cast<uint32_t>(catalog->texts.size()),
                                   static_cast<uint32_t>(m.translation.size())});
      catalog->ids += m.id;
      catalog->texts += m.translation;
    }
    state.decoded.push_back(std::move(catalog));
  }
  // A separate pass, after the strings and vectors have stopped growing, because growth could move
  // the data these pointers refer to.
  for (const auto& c : state.decoded) {
    state.decoded_table.push_back(
        {c->language, c->ids.data(), c->texts.data(), c->messages.data(), c->messages.size()});
  }
  state.catalogs = state.decoded_table;
  return errors;
}

std::optional<size_t> Shortcut(std::span<const LanguageShortcut> shortcuts,
                               std::string_view detected) {
  // Only a bare subtag of two or three letters qualifies; "de-DE" has five characters and is left
  // to the matcher.
  if (detected.size() < 2 || detected.size() > 3) return std::nullopt;
  // Zero filling keeps the key NUL-terminated: "DE" becomes 'd', 'e' and two NULs.
  char key[4] = {};
  for (size_t i = 0; i < detected.size(); ++i) {
    char c = detected[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return std::nullopt;
    key[i] = c;
  }
  auto it = std::lower_bound(shortcuts.begin(), shortcuts.end(), std::string_view(key),
                             [](const LanguageShortcut& s, std::string_view k) {
                               return std::string_view(s.language) < k;
                             });
  if (it == shortcuts.end() || std::string_view(it->language) != key) return std::nullopt;
  return it->catalog;
}

const CompiledCatalog* Choose(const InitChoice& state, std::string_view detected) {
  // ICU's matching data costs milliseconds to load; the usual values do not need it.
  if (IsPlainlyEnglish(detected)) return state.english;
  // An exact name must win before any matching, so a shipped tag selects its own catalog.
  if (const CompiledCatalog* exact = FindCatalog(state.catalogs, detected)) return exact;
  if (std::optional<size_t> index = Shortcut(state.shortcuts, detected)) {
    // An index outside the table falls through to the matcher.
    if (*index < state.catalogs.size()) return &state.catalogs[*index];
  }
  std::vector<std::string_view> languages;
  for (const CompiledCatalog& c : state.catalogs) languages.push_back(c.language);
  // The languages are listed in catalog order, so the matcher's index applies to state.catalogs
  // directly; a negative one means no match.
  int index = LanguageMatcher(languages).Choose(detected);
  return index < 0 ? state.english : &state.catalogs[index];
}

std::string ProcessEnv(std::string_view name) {
  // getenv needs a NUL-terminated name, which a string_view does not promise. Unset and empty
  // variables both come back as an empty string.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

Seams DefaultSeams() {
  return Seams{.lookup_env = ProcessEnv, .catalog_files = nullptr, .chosen = nullptr};
}

}  // namespace

Seams& seams() {
  // Allocated once and never freed, so it stays usable while the process exits.
  static Seams* s = new Seams(DefaultSeams());
  return *s;
}

void Init(std::ostream& err) {
  auto state = std::make_unique<InitChoice>();
  std::vector<LoadError> errors;
  if (seams().catalog_files) {
    errors = DecodeFiles(seams().catalog_files(), *state);
  } else {
    state->catalogs = {kCompiledCatalogs, kCompiledCatalogCount};
    state->shortcuts = {kLanguageShortcuts, kLanguageShortcutCount};
  }
  // Set before Choose, which returns it for plainly English values and when nothing matches.
  state->english = FindCatalog(state->catalogs, "en");
  state->chosen = Choose(*state, DetectLocale());
  // Only ownership moves; the InitChoice stays at its address, so its internal pointers and spans
  // remain valid.
  seams().chosen = std::move(state);
  // Reported after the choice, so the warnings are already in the UI language.
  for (const LoadError& e : errors) {
    err << TWithData("i18n.warning.load_translation_failed",
                     {{"Filename", e.filename}, {"Error", e.cause}})
        << '\n';
  }
}

std::string T(std::string_view id) {
  static const Data kNoData;
  return Localize(id, kNoData);
}

std::string TWithData(std::string_view id, const Data& data) { return Localize(id, data); }

std::string_view Language() {
  // The returned view belongs to the current state and is empty when no catalog was chosen.
  const CompiledCatalog* chosen = Current().chosen;
  return chosen ? chosen->language : std::string_view();
}

}  // namespace velkorin::i18n
