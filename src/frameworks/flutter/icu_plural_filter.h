// The ICU plural-category filter of Flutter values: a byte-level rewrite that removes, from every
// cardinal plural block of an ICU message, the branches whose selector is neither an exact value
// ("=" and digits) nor a plural category of the target language. Every other byte is kept, and a
// part of the message that cannot be read is copied unchanged.
//
// selectordinal blocks are never filtered: their branches name ordinal categories ("two" and
// "few" of English "2nd", "3rd"), which the cardinal set of a language does not describe. Their
// branch bodies are still searched for nested plural blocks, as select blocks are.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::frameworks::flutter {

/// Brace groups nested deeper than this are copied unchanged, unexamined: real messages nest a
/// handful of levels, and the rewrite descends once per level.
inline constexpr int kMaxICUNestingDepth = 64;

/// A filtered value and the selectors removed from it (each once, in byte order).
struct ICUFilterResult {
  std::string value;
  std::vector<std::string> dropped;
};

/// `value` with the plural branches `language` does not use removed. The allowed set is the
/// language's CLDR categories plus "other"; "=N" branches always stay. A value that needs no
/// change comes back byte for byte with nothing dropped.
ICUFilterResult FilterICUPluralCategories(std::string_view value, std::string_view language);

/// The selectors a filter keeps besides "=N" ones, and the selectors it removed.
using ICUCategorySet = std::set<std::string, std::less<>>;

/// Appends `text` to `out` with every plural block at any depth filtered; `depth` is the brace
/// nesting of `text` itself (0 for a whole value). Removed selectors are added to `dropped`.
void RewriteICUString(std::string_view text, const ICUCategorySet& allowed, ICUCategorySet& dropped,
                      int depth, std::string& out);

/// What a brace group's body (without its braces) opens.
enum class ICUBlockKind {
  /// Not a plural or selectordinal argument (plain text, a simple argument, a select block).
  kOther,
  /// "name, plural, ...".
  kPlural,
  /// "name, selectordinal, ...".
  kSelectOrdinal,
};

/// The kind of the brace group whose body is `body`: an identifier, ",", the keyword "plural" or
/// "selectordinal", and "," (white space allowed between them).
ICUBlockKind ClassifyICUBlock(std::string_view body);

/// The offset in a plural body where its branches begin: just after the comma that follows the
/// keyword, or after "offset:" and its sign and digits. None when the body is no plural header.
std::optional<size_t> FindPluralHeaderEnd(std::string_view body);

/// Appends the plural body `body` to `out` with the branches outside `allowed` removed (with
/// their leading white space) and the kept branches' bodies rewritten one level deeper.
void RewritePluralBlock(std::string_view body, const ICUCategorySet& allowed,
                        ICUCategorySet& dropped, int depth, std::string& out);

/// The offset just after the identifier starting at `pos`: a run of "_", ASCII letters and
/// digits and the Latin-1 letter bytes 0xAA, 0xB5, 0xBA, 0xC0-0xD6, 0xD8-0xF6, 0xF8-0xFF.
size_t ScanIdentifier(std::string_view text, size_t pos);

/// The offset of the "}" closing the "{" at `pos`, or none when it never closes. Braces inside
/// ICU apostrophe quoting count like any other.
std::optional<size_t> FindMatchingBrace(std::string_view text, size_t pos);

/// The first offset at or after `pos` that holds no space, tab, LF or CR (the text's length when
/// there is none).
size_t SkipICUWhitespace(std::string_view text, size_t pos);

}  // namespace velkorin::frameworks::flutter
