/*
 * Brings language codes into canonical form and answers from tables which codes are supported and
 * which plural categories a language takes. Checks that accept loose spelling go through
 * NormalizeCode, which lets ICU parse the tag and then tests its subtags against validity data
 * loaded once and shared. The result is looked up by binary search in copies of the tables sorted
 * at compile time, while callers that list a table receive the original order. Support is decided
 * on the whole canonical tag; categories depend on the base language alone and fall back to
 * "other".
 */
#include "langutil/langutil.h"

#include <unicode/locid.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/strings.h"

namespace velkorin::langutil {

namespace {

using namespace std::string_view_literals;

// The codes the translation service accepts, each written in canonical form.
constexpr std::array kSupportedCodes = {
    "af"sv,         "af-ZA"sv,      "ar"sv,      "ar-SA"sv,      "ar-AE"sv,      "ar-EG"sv,
    "ar-MA"sv,      "bn"sv,         "bn-BD"sv,   "bn-IN"sv,      "bg"sv,         "bg-BG"sv,
    "ca"sv,         "ca-ES"sv,      "cs"sv,      "cs-CZ"sv,      "da"sv,         "da-DK"sv,
    "de"sv,         "de-DE"sv,      "de-AT"sv,   "de-CH"sv,      "el"sv,         "el-GR"sv,
    "en"sv,         "en-US"sv,      "en-GB"sv,   "en-CA"sv,      "en-AU"sv,      "en-IN"sv,
    "en-SG"sv,      "es"sv,         "es-ES"sv,   "es-MX"sv,      "es-AR"sv,      "es-CO"sv,
    "es-CL"sv,      "es-PE"sv,      "es-419"sv,  "et"sv,         "et-EE"sv,      "fa"sv,
    "fa-IR"sv,      "fil"sv,        "fil-PH"sv,  "fi"sv,         "fi-FI"sv,      "fr"sv,
    "fr-FR"sv,      "fr-CA"sv,      "fr-BE"sv,   "fr-CH"sv,      "fr-SN"sv,      "he"sv,
    "he-IL"sv,      "hi"sv,         "hi-IN"sv,   "hr"sv,         "hr-HR"sv,      "hu"sv,
    "hu-HU"sv,      "id"sv,         "id-ID"sv,   "it"sv,         "it-IT"sv,      "it-CH"sv,
    "ja"sv,         "ja-JP"sv,      "ko"sv,      "ko-KR"sv,      "lt"sv,         "lt-LT"sv,
    "lv"sv,         "lv-LV"sv,      "mr"sv,      "mr-IN"sv,      "ms"sv,         "ms-MY"sv,
    "ms-SG"sv,      "nl"sv,         "nl-NL"sv,   "nl-BE"sv,      "nb"sv,         "nb-NO"sv,
    "no"sv,         "no-NO"sv,      "nn"sv,      "nn-NO"sv,      "pl"sv,         "pl-PL"sv,
    "pt"sv,         "pt-PT"sv,      "pt-BR"sv,   "pt-AO"sv,      "ro"sv,         "ro-RO"sv,
    "ru"sv,         "ru-RU"sv,      "ru-KZ"sv,   "sk"sv,         "sk-SK"sv,      "sl"sv,
    "sl-SI"sv,      "sr"sv,         "sr-Cyrl"sv, "sr-Cyrl-RS"sv, "sr-Latn"sv,    "sr-Latn-RS"sv,
    "sv"sv,         "sv-SE"sv,      "sw"sv,      "sw-KE"sv,      "sw-TZ"sv,      "ta"sv,
    "ta-IN"sv,      "ta-SG"sv,      "te"sv,      "te-IN"sv,      "th"sv,         "th-TH"sv,
    "tr"sv,         "tr-TR"sv,      "uk"sv,      "uk-UA"sv,      "ur"sv,         "ur-PK"sv,
    "ur-IN"sv,      "vi"sv,         "vi-VN"sv,   "zh"sv,         "zh-CN"sv,      "zh-TW"sv,
    "zh-HK"sv,      "zh-SG"sv,      "zh-Hans"sv, "zh-Hans-CN"sv, "zh-Hans-SG"sv, "zh-Hant"sv,
    "zh-Hant-HK"sv, "zh-Hant-TW"sv,
};
// The array size is deduced from the list, so adding or dropping a code stops the build until this
// number is changed too.
static_assert(kSupportedCodes.size() == 140);

// Sorted at compile time so membership is a binary search with no start-up work.
constexpr auto kSortedSupportedCodes = [] {
  // Sorts a copy because SupportedTranslationCodes hands out the listed order, in which "ar-SA"
  // comes before "ar-AE".
  auto codes = kSupportedCodes;
  std::ranges::sort(codes);
  return codes;
}();

// These lists are named arrays with static storage because the table rows hold spans into them; a
// span over a temporary would dangle. Each list keeps CLDR's order and ends with "other".
constexpr std::array kOther = {"other"sv};
constexpr std::array kOneOther = {"one"sv, "other"sv};
constexpr std::array kOneTwoOther = {"one"sv, "two"sv, "other"sv};
constexpr std::array kOneFewOther = {"one"sv, "few"sv, "other"sv};
constexpr std::array kOneFewManyOther = {"one"sv, "few"sv, "many"sv, "other"sv};
constexpr std::array kOneManyOther = {"one"sv, "many"sv, "other"sv};
constexpr std::array kOneTwoFewOther = {"one"sv, "two"sv, "few"sv, "other"sv};
// Languages that use every category.
constexpr std::span<const std::string_view> kAllSix = kPluralCategories;
constexpr std::array kZeroOneOther = {"zero"sv, "one"sv, "other"sv};

// Taking a span of dynamic extent lets lists of different lengths share one row type, so that CTAD
// can deduce a single std::array from the rows.
constexpr CldrPluralEntry E(std::string_view language, std::span<const std::string_view> c) {
  return CldrPluralEntry{language, c};
}

// Rows are keyed by lower-case base language without script or region: "pt-BR" and "pt-PT" both
// use the "pt" row. A language needs one row at most, since a lookup reads just the first match.
constexpr std::array kCldrTable = {
    E("ja", kOther),           E("ko", kOther),           E("zh", kOther),
    E("th", kOther),           E("vi", kOther),           E("id", kOther),
    E("ms", kOther),           E("my", kOther),           E("lo", kOther),
    E("km", kOther),           E("jv", kOther),           E("af", kOneOther),
    E("bg", kOneOther),        E("bn", kOneOther),        E("da", kOneOther),
    E("de", kOneOther),        E("el", kOneOther),        E("en", kOneOther),
    E("et", kOneOther),        E("eu", kOneOther),        E("fa", kOneOther),
    E("fi", kOneOther),        E("fil", kOneOther),       E("gl", kOneOther),
    E("gu", kOneOther),        E("hi", kOneOther),        E("hu", kOneOther),
    E("hy", kOneOther),        E("is", kOneOther),        E("ka", kOneOther),
    E("kk", kOneOther),        E("kn", kOneOther),        E("ky", kOneOther),
    E("lb", kOneOther),        E("ml", kOneOther),        E("mn", kOneOther),
    E("mr", kOneOther),        E("nb", kOneOther),        E("ne", kOneOther),
    E("nl", kOneOther),        E("nn", kOneOther),        E("no", kOneOther),
    E("or", kOneOther),        E("pa", kOneOther),        E("ps", kOneOther),
    E("sq", kOneOther),        E("sv", kOneOther),        E("sw", kOneOther),
    E("ta", kOneOther),        E("te", kOneOther),        E("tk", kOneOther),
    E("tr", kOneOther),        E("ur", kOneOther),        E("uz", kOneOther),
    E("he", kOneTwoOther),     E("bs", kOneFewOther),     E("hr", kOneFewOther),
    E("ro", kOneFewOther),     E("sr", kOneFewOther),     E("be", kOneFewManyOther),
    E("cs", kOneFewManyOther), E("pl", kOneFewManyOther), E("ru", kOneFewManyOther),
    E("sk", kOneFewManyOther), E("uk", kOneFewManyOther), E("lt", kOneFewManyOther),
    E("ca", kOneManyOther),    E("es", kOneManyOther),    E("fr", kOneManyOther),
    E("it", kOneManyOther),    E("pt", kOneManyOther),    E("sl", kOneTwoFewOther),
    E("ar", kAllSix),          E("cy", kAllSix),          E("lv", kZeroOneOther),
};
static_assert(kCldrTable.size() == 75);

// The lookup's binary search relies on this order by language; CldrPluralTable exposes the
// unsorted table instead.
constexpr auto kSortedCldrTable = [] {
  auto table = kCldrTable;
  std::ranges::sort(table, {}, &CldrPluralEntry::language);
  return table;
}();

// The categories of ordinal numbers ("1st", "2nd", "3rd") of the base languages of the plural
// table that use more than "other" for them; every other language uses "other" alone.
constexpr std::array kManyOther = {"many"sv, "other"sv};
constexpr std::array kFewOther = {"few"sv, "other"sv};
constexpr std::array kOneTwoFewManyOther = {"one"sv, "two"sv, "few"sv, "many"sv, "other"sv};

// A language left out here still gets an answer: the lookup returns "other" alone, so such rows
// would add nothing.
constexpr std::array kCldrOrdinalTable = {
    E("vi", kOneOther),
    E("ms", kOneOther),
    E("lo", kOneOther),
    E("bn", kOneTwoFewManyOther),
    E("en", kOneTwoFewOther),
    E("fil", kOneOther),
    E("gu", kOneTwoFewManyOther),
    E("hi", kOneTwoFewManyOther),
    E("hu", kOneOther),
    E("hy", kOneOther),
    E("ka", kOneManyOther),
    E("kk", kManyOther),
    E("mr", kOneTwoFewOther),
    E("ne", kOneOther),
    E("or", kOneTwoFewManyOther),
    E("sq", kOneManyOther),
    E("sv", kOneOther),
    E("tk", kFewOther),
    E("ro", kOneOther),
    E("be", kFewOther),
    E("uk", kFewOther),
    E("ca", kOneTwoFewOther),
    E("fr", kOneOther),
    E("it", kManyOther),
    E("cy", kAllSix),
};

// Sorted by language for the same lookup that serves the plural table.
constexpr auto kSortedCldrOrdinalTable = [] {
  auto table = kCldrOrdinalTable;
  std::ranges::sort(table, {}, &CldrPluralEntry::language);
  return table;
}();

// One item of ICU's identifier-validity data: a subtag, or a run of subtags of one length
// written "aaa~i" (aaa..aai), where the text after "~" replaces the last characters of the start.
struct SubtagRange {
  // Both ends have the same length and are inclusive; a single subtag is stored as a run whose
  // ends are equal.
  std::string low, high;
};

// The subtags that the validity data names (regular, deprecated, special, private-use,
// reserved, macro-regions and "und"/"Zzzz"/"ZZ"): what the tag parser knows. Runs of one length
// never overlap, so each length keeps its runs sorted for a binary search.
class SubtagSet {
 public:
  // Expands one item into a run: "aaa~i" gives low "aaa" and high "aai", since the one-character
  // tail overwrites the last character of the start. Without "~" both ends are the whole item.
  // Call Sort after the last Add and before the first Contains.
  void Add(std::string_view item) {
    size_t tilde = item.find('~');
    SubtagRange range{std::string(item.substr(0, tilde)), ""};
    range.high = range.low;
    if (tilde != std::string_view::npos) {
      std::string_view tail = item.substr(tilde + 1);
      // A tail longer than the start would make the subtraction below wrap around, so such an item
      // is dropped, as is one with an empty tail.
      if (tail.empty() || tail.size() > range.low.size()) return;
      range.high.replace(range.low.size() - tail.size(), tail.size(), tail);
    }
    // The length is the index into by_length_, so an empty start or one of nine or more characters
    // has no slot and is ignored.
    if (range.low.empty() || range.low.size() >= by_length_.size()) return;
    by_length_[range.low.size()].push_back(std::move(range));
  }
  void Sort() {
    for (auto& ranges : by_length_) std::ranges::sort(ranges, {}, &SubtagRange::low);
  }
  // Compares letter case exactly, so the caller must first bring the subtag to the spelling the
  // data uses.
  bool Contains(std::string_view subtag) const {
    if (subtag.empty() || subtag.size() >= by_length_.size()) return false;
    const std::vector<SubtagRange>& ranges = by_length_[subtag.size()];
    // Finds the first run that starts after the subtag; the run just before it is the one
    // candidate, and if there is none the subtag precedes every run of its length.
    auto after = std::ranges::upper_bound(ranges, subtag, std::less<>{}, &SubtagRange::low);
    if (after == ranges.begin()) return false;
    const SubtagRange& range = *(after - 1);
    // Within a run only the last characters vary, each over its own span ("qaa~tz").
    for (size_t i = 0; i < subtag.size(); ++i) {
      // For "qaa~tz" the run is "qaa" to "qtz": "qbz" passes because b lies in a..t and z in a..z,
      // while "qua" fails at u. Indexing both ends is in bounds because the bucket holds runs of
      // the subtag's own length.
      if (subtag[i] < range.low[i] || subtag[i] > range.high[i]) return false;
    }
    return true;
  }

 private:
  // Indexed by subtag length; slots 1 to 8 are used, eight characters being the longest subtag BCP
  // 47 allows.
  std::array<std::vector<SubtagRange>, 9> by_length_;
};

// Each set keeps ICU's spelling: languages and variants in lower case, scripts in title case,
// regions in upper case.
struct KnownSubtags {
  SubtagSet languages, scripts, regions, variants;
};

// Collects the subtags of one kind from all its categories into `out`, then sorts them. If the
// kind cannot be opened, `out` stays as it was; an unreadable category or item is skipped and the
// rest are still read.
void ReadValidityKind(UResourceBundle* validity, const char* kind, SubtagSet& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UResourceBundle, decltype(&ures_close)> group(
      ures_getByKey(validity, kind, nullptr, &status), &ures_close);
  if (U_FAILURE(status)) return;
  // ICU strings are UTF-16; subtags and "~" are ASCII, so keeping the low seven bits of each unit
  // preserves them.
  auto add = [&](const UChar* text, int32_t length) {
    std::string item;
    item.reserve(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) item.push_back(static_cast<char>(text[i] & 0x7f));
    out.Add(item);
  };
  int32_t categories = ures_getSize(group.get());
  for (int32_t c = 0; c < categories; ++c) {
    // ICU calls do nothing when handed a status that already reports a failure, so it is reset
    // here to keep one bad category from blocking the later ones.
    status = U_ZERO_ERROR;
    std::unique_ptr<UResourceBundle, decltype(&ures_close)> category(
        ures_getByIndex(group.get(), c, nullptr, &status), &ures_close);
    if (U_FAILURE(status)) continue;
    // A category with a single item may be stored as a plain string instead of an array, so both
    // shapes are handled.
    if (ures_getType(category.get()) == URES_STRING) {
      int32_t length = 0;
      const UChar* text = ures_getString(category.get(), &length, &status);
      if (U_SUCCESS(status)) add(text, length);
      continue;
    }
    int32_t items = ures_getSize(category.get());
    for (int32_t i = 0; i < items; ++i) {
      status = U_ZERO_ERROR;
      int32_t length = 0;
      const UChar* text = ures_getStringByIndex(category.get(), i, &length, &status);
      if (U_SUCCESS(status)) add(text, length);
    }
  }
  out.Sort();
}

// Read from ICU's data on first use, so a command that checks no code pays nothing.
const KnownSubtags& Known() {
  // A function-local static is initialised by one thread while others wait, and it is const
  // afterwards, so concurrent readers need no lock.
  static const KnownSubtags known = [] {
    KnownSubtags k;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UResourceBundle, decltype(&ures_close)> supplemental(
        ures_openDirect(nullptr, "supplementalData", &status), &ures_close);
    // On failure the empty sets are kept for the life of the process, and NormalizeCode then
    // rejects every tag that does not begin with a one-letter subtag.
    if (U_FAILURE(status)) return k;
    std::unique_ptr<UResourceBundle, decltype(&ures_close)> validity(
        ures_getByKey(supplemental.get(), "idValidity", nullptr, &status), &ures_close);
    if (U_FAILURE(status)) return k;
    ReadValidityKind(validity.get(), "language", k.languages);
    ReadValidityKind(validity.get(), "script", k.scripts);
    ReadValidityKind(validity.get(), "region", k.regions);
    ReadValidityKind(validity.get(), "variant", k.variants);
    return k;
  }();
  return known;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool AllAlpha(std::string_view s) { return std::ranges::all_of(s, IsAsciiAlpha); }
bool AllDigits(std::string_view s) { return std::ranges::all_of(s, IsAsciiDigit); }

// Checks the language, script, region and variant subtags of a canonical tag against the tag
// data; extensions and private-use subtags (after a one-letter singleton) are not checked.
bool SubtagsAreKnown(std::string_view canonical) {
  const KnownSubtags& known = Known();
  std::vector<std::string> parts = platform::Split(canonical, '-');
  size_t i = 0;
  if (parts[0].size() == 1) return true;  // a tag of private use ("x-...") alone
  if (!known.languages.Contains(platform::AsciiLower(parts[i]))) return false;
  ++i;
  // Requiring letters keeps a four-character variant, which starts with a digit as in "1994", from
  // being taken for a script.
  if (i < parts.size() && parts[i].size() == 4 && AllAlpha(parts[i])) {
    std::string script = platform::AsciiLower(parts[i]);
    script[0] = static_cast<char>(script[0] - 'a' + 'A');
    if (!known.scripts.Contains(script)) return false;
    ++i;
  }
  // A region is two letters or three digits, so "419" in "es-419" is looked up here.
  if (i < parts.size() && ((parts[i].size() == 2 && AllAlpha(parts[i])) ||
                           (parts[i].size() == 3 && AllDigits(parts[i])))) {
    std::string region = parts[i];
    for (char& c : region) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (!known.regions.Contains(region)) return false;
    ++i;
  }
  // Whatever remains before a singleton must be a variant; in "en-US-u-ca-gregory" the loop stops
  // at "u" and the extension goes unchecked.
  for (; i < parts.size() && parts[i].size() > 1; ++i) {
    if (!known.variants.Contains(platform::AsciiLower(parts[i]))) return false;
  }
  return true;
}

}  // namespace

// Maps "_" to "-", has ICU parse the tag and write it back in canonical form, then checks the
// subtags of that result. Thus "pt_br" becomes "pt-BR". The subtag check comes last because ICU
// accepts well-formed tags whose subtags do not exist, and because it expects canonical order.
std::optional<std::string> NormalizeCode(std::string_view code) {
  if (code.empty() || code.find('\0') != std::string_view::npos) return std::nullopt;
  std::string tag(code);
  std::ranges::replace(tag, '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
  std::string canonical = locale.toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || canonical.empty()) return std::nullopt;
  if (!SubtagsAreKnown(canonical)) return std::nullopt;
  return canonical;
}

bool IsBCP47Code(std::string_view code) { return NormalizeCode(code).has_value(); }

// The search compares bytes, so "de_DE" and "DE" are not found; pass a code that NormalizeCode has
// returned unless the exact spelling is meant to matter.
bool IsSupportedTranslationCode(std::string_view code) {
  return std::ranges::binary_search(kSortedSupportedCodes, code);
}

bool IsValidCode(std::string_view code) {
  return NormalizeSupportedTranslationCode(code).has_value();
}

// Normalises first so the two failures stay distinct: "de_at" becomes "de-AT" and gives kNone,
// while a valid code absent from the list gives kUnsupported.
CodeProblem TranslationCodeProblem(std::string_view code) {
  std::optional<std::string> normalized = NormalizeCode(code);
  if (!normalized) return CodeProblem::kNotACode;
  return IsSupportedTranslationCode(*normalized) ? CodeProblem::kNone : CodeProblem::kUnsupported;
}

std::optional<std::string> NormalizeSupportedTranslationCode(std::string_view code) {
  std::optional<std::string> normalized = NormalizeCode(code);
  if (!normalized || !IsSupportedTranslationCode(*normalized)) return std::nullopt;
  // Returns the canonical spelling, not the caller's, so "zh_tw" comes back as "zh-TW".
  return normalized;
}

// The span views static storage and stays valid for the whole run.
std::span<const std::string_view> SupportedTranslationCodes() { return kSupportedCodes; }

std::string CldrBaseLanguage(std::string_view code) {
  // Without a separator the cut is npos and substr keeps the whole code; an empty code gives an
  // empty string.
  size_t cut = code.find_first_of("-_");
  return platform::AsciiLower(code.substr(0, cut));
}

namespace {

// The categories `table` (sorted by language) gives `code`'s base language, as
// CLDRPluralCategories describes.
template <typename SortedTable>
std::span<const std::string_view> CategoriesOf(const SortedTable& table, std::string_view code) {
  std::optional<std::string> normalized = NormalizeCode(code);
  // A code that fails to normalise can still match by its first part: "en-!!" is read as "en".
  std::string base = CldrBaseLanguage(normalized ? std::string_view(*normalized) : code);
  auto it = std::ranges::lower_bound(table, std::string_view(base), {}, &CldrPluralEntry::language);
  // lower_bound returns the first row not less than the key, which may be another language. "he"
  // in the ordinal table lands on "hi", and without the equality test it would get that row's five
  // categories.
  if (it == table.end() || it->language != base) return kOther;
  return it->categories;
}

}  // namespace

std::span<const std::string_view> CLDRPluralCategories(std::string_view code) {
  return CategoriesOf(kSortedCldrTable, code);
}

std::span<const std::string_view> CLDROrdinalCategories(std::string_view code) {
  return CategoriesOf(kSortedCldrOrdinalTable, code);
}

std::span<const CldrPluralEntry> CldrPluralTable() { return kCldrTable; }

std::span<const CldrPluralEntry> CldrOrdinalTable() { return kCldrOrdinalTable; }

bool IsLanguageFilename(std::string_view name) {
  // The separator only tells whether the last dot belongs to the file name; the directory is not
  // removed. "de.json" is tested as "de", but "locales/de.json" as "locales/de", which is no
  // language tag. ".json" leaves an empty name, which also gives false.
  size_t separator = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator)) {
    name = name.substr(0, dot);
  }
  return IsBCP47Code(name);
}

}  // namespace velkorin::langutil
