// The gettext plural table: per language, the number of msgstr[n] slots and the formula written
// into a PO file's Plural-Forms header, the CLDR categories whose translation may fill each slot,
// and the categories a complete plural translation supplies.
//
// The table is the embedded document "gettext_plurals.json", decoded once at start-up
// (InitGettextPlurals, called by the package's Init; a failure stops the program). Lookups take
// a language code, fall back to its base language and then to the default rule
// (nplurals=2; plural=(n != 1); slot 0 one, slot 1 other).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"

namespace velkorin::frameworks::gettext {

/// The most msgstr[n] slots an entry may have: slot numbers run from 0 to 31. A file or a form
/// naming a higher slot is refused, so no input can force huge allocations.
inline constexpr int64_t kMaxGettextPluralSlots = 32;

/// One numbered slot msgstr[index].
struct GettextSlot {
  /// The slot number n.
  int64_t index = 0;
  /// The CLDR categories whose translation may fill the slot, most preferred first; the first
  /// is the slot's primary category.
  std::vector<std::string> cldr_forms{};

  bool operator==(const GettextSlot&) const = default;
};

/// The plural rule of one language.
struct GettextLocaleSpec {
  /// The number of slots.
  int64_t nplurals = 0;
  /// The plural expression in gettext's C-like syntax (the text after "plural=").
  std::string formula{};
  /// The slots in slot order (slot i has index i).
  std::vector<GettextSlot> slots{};
  /// The categories a complete translation supplies: the distinct primary categories.
  std::vector<std::string> required_cldr_forms{};

  bool operator==(const GettextLocaleSpec&) const = default;
};

/// The decoded table: language key to rule.
using GettextPluralTable = std::unordered_map<std::string, GettextLocaleSpec>;

/// Decodes a plural table document. Fails when the text is no JSON object of rules or a rule
/// breaks the table's shape (1 to 32 slots numbered 0, 1, ... in order, each naming CLDR
/// categories, and at least one required category); the error names the language.
clierror::Result<GettextPluralTable> DecodeGettextPluralTable(std::string_view document);

/// The table of the start-up document `document` (none: the file was not embedded). Failure:
/// "frameworks: failed to parse embedded gettext_plurals.json: <cause>".
clierror::Result<GettextPluralTable> DecodeStartupGettextPlurals(
    std::optional<std::string_view> document);

/// Decodes the embedded table (once; later calls report the first result). Failure:
/// "frameworks: failed to parse embedded gettext_plurals.json: <cause>".
clierror::Status InitGettextPlurals();

/// The embedded table. Aborts the process with the decode error on standard error when it
/// cannot be decoded (start-up has already stopped the program in that case).
const GettextPluralTable& GettextPlurals();

/// The text of `locale` before its first "-" or "_", lower-cased ("pt-BR" gives "pt").
std::string GettextBaseLocale(std::string_view locale);

/// The rule for `locale`: the exact key, else its base language, else the default rule.
const GettextLocaleSpec& GetGettextLocaleSpec(std::string_view locale);

/// The first slot of `locale`'s rule whose categories hold `form` (exact comparison), or none.
std::optional<int64_t> GettextCLDRFormToIndex(std::string_view locale, std::string_view form);

/// The primary category of slot `index` of `locale`'s rule, or none outside the rule's slots.
std::optional<std::string> GettextIndexToCLDRForm(std::string_view locale, int64_t index);

/// The Plural-Forms header value of `locale`: "nplurals=<n>; plural=<formula>;".
std::string GettextPluralFormsHeader(std::string_view locale);

/// The categories a complete plural translation into `locale` supplies.
const std::vector<std::string>& GettextRequiredCLDRForms(std::string_view locale);

}  // namespace velkorin::frameworks::gettext
