// The program's rules for language codes: normalisation of a user's or a file's code into a
// canonical BCP 47 tag, the codes the translation service accepts, the CLDR plural categories
// of a language, and whether a file name is a language code.
//
// The tables are compiled in and read-only; every function may be called from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkorin::langutil {

/// The six CLDR plural categories, in CLDR's order.
inline constexpr std::array<std::string_view, 6> kPluralCategories = {"zero", "one",  "two",
                                                                      "few",  "many", "other"};

/// Whether `word` is exactly one of kPluralCategories (letter case and spaces count).
constexpr bool IsPluralCategory(std::string_view word) {
  return std::ranges::find(kPluralCategories, word) != kPluralCategories.end();
}

/// One row of a CLDR plural table: a lower-case base language and its categories, in the
/// order zero, one, two, few, many, other (always ending with "other").
struct CldrPluralEntry {
  std::string_view language;
  std::span<const std::string_view> categories;
};

/// The canonical BCP 47 form of `code` ("_" read as "-"; deprecated and legacy subtags replaced,
/// language lower case, script title case, region upper case). Empty, ill-formed codes and codes
/// naming a language, script, region or variant unknown to the tag data give no value.
std::optional<std::string> NormalizeCode(std::string_view code);

/// Whether NormalizeCode succeeds for `code`.
bool IsBCP47Code(std::string_view code);

/// Whether `code` normalises to one of the supported translation codes.
bool IsValidCode(std::string_view code);

/// What keeps a code from being a supported translation code.
enum class CodeProblem {
  kNone,         ///< it is one (IsValidCode)
  kNotACode,     ///< NormalizeCode fails: empty, ill-formed, or a subtag the tag data lacks
  kUnsupported,  ///< a BCP 47 code the translation service does not translate ("yi", "ji")
};

/// Whether `code` is a supported translation code, and if not, why.
CodeProblem TranslationCodeProblem(std::string_view code);

/// The normalised form of `code` when it is a supported translation code, else no value.
std::optional<std::string> NormalizeSupportedTranslationCode(std::string_view code);

/// The supported translation codes (140, canonical form) in their listed order.
std::span<const std::string_view> SupportedTranslationCodes();

/// Whether `code` is, as written, one of the supported translation codes (exact comparison).
bool IsSupportedTranslationCode(std::string_view code);

/// The text of `code` before its first "-" or "_", lower-cased. Does not normalise ("iw").
std::string CldrBaseLanguage(std::string_view code);

/// The CLDR plural categories of `code`'s base language, "other" alone outside the table. The
/// base language is taken from the normalised code when `code` normalises (a legacy "iw" gets
/// Hebrew's categories), else from `code` as written.
std::span<const std::string_view> CLDRPluralCategories(std::string_view code);

/// The CLDR categories of ordinal numbers ("1st", "2nd", "3rd": English one, two, few, other)
/// of `code`'s base language, "other" alone outside the table; the base language is found as
/// for CLDRPluralCategories.
std::span<const std::string_view> CLDROrdinalCategories(std::string_view code);

/// The 75 rows of the CLDR plural table, in the table's order.
std::span<const CldrPluralEntry> CldrPluralTable();

/// The rows of the CLDR ordinal table: the base languages that use more than "other" for
/// ordinal numbers.
std::span<const CldrPluralEntry> CldrOrdinalTable();

/// Whether `name` without its extension is a BCP 47 code. The extension starts at the last "."
/// after the last "/" or "\"; only that one extension is removed ("en.json.bak" gives false).
bool IsLanguageFilename(std::string_view name);

}  // namespace velkorin::langutil
