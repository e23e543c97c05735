// Reading gettext PO and POT files: the entries of a file (comments, flags, context, msgid,
// plural source and msgstr slots), the string keys that carry a message context, the source
// strings of a template and the comments its entries hand on to new entries of a target, and
// the translated strings of a target file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/gettext/once_warnings.h"

namespace velkorin::frameworks::gettext {

/// The marker that starts the key of a message with a context.
inline constexpr std::string_view kPhoenixContextMarker = "__vk_ctx__:";

/// One entry of a PO file as read; texts are decoded.
struct PoEntry {
  /// From lines beginning with "# " (the text after it) or "#" alone ("").
  std::vector<std::string> translator_comments{};
  /// From lines beginning with "#." (the text after "#. "; the whole line without the blank).
  std::vector<std::string> extracted_comments{};
  /// From lines beginning with "#:" (the text after it and one blank).
  std::vector<std::string> references{};
  /// The flags of "#," lines, split at "," and trimmed.
  std::vector<std::string> flags{};
  /// The message context ("" without one).
  std::string msgctxt{};
  /// The source text ("" for the header).
  std::string msgid{};
  /// The plural source text ("" for a singular message).
  std::string msgid_plural{};
  /// The translation of a singular message (the header's fields for the header).
  std::string msgstr{};
  /// The value of msgstr[n] at position n (slots never written are empty).
  std::vector<std::string> msgstr_plural{};
  /// The 1-based number of the entry's first msgctxt or msgid line.
  int64_t line = 0;

  /// Whether one of the flags is exactly "fuzzy".
  bool IsFuzzy() const;
};

/// The entries of a PO text, header included, in file order. An entry ends at a blank line and
/// also where a comment, msgctxt or msgid line follows its msgstr lines (msgfmt reads such
/// entries apart too). Lines are split at line feeds, a carriage return before one dropped; a
/// line may be as long as the file. Fails, naming the line, on a NUL byte, on a string that does
/// not close on its line and on a msgstr[n] index outside 0 to 31; no entries are returned then.
clierror::Result<std::vector<PoEntry>> ParseRawPOEntries(std::string_view text);

/// "line <line>: <what>", the form of every fault found in a text (the callers name the file).
clierror::Error PoLineError(int64_t line, std::string_view what);

/// The slot number of a line beginning with "msgstr[": the integer before the first "]", or 0
/// when none can be read. A negative number or one of kMaxGettextPluralSlots or more fails,
/// naming the 1-based `line_number`.
clierror::Result<int64_t> ParseMsgstrIndex(std::string_view line, int64_t line_number);

/// The string key of a message: the msgid itself without a context, else the context marker,
/// the context and the msgid in unpadded URL-safe Base64, joined by a colon. A msgid without a
/// context that begins with the marker or holds a NUL byte takes the marker form too, with an
/// empty context, so no msgid is read back as another message's key.
std::string EncodePhoenixKey(std::string_view context, std::string_view msgid);

/// The (context, msgid) of a key: a key holding a NUL byte is cut there; a marker key whose two
/// parts decode gives them; any other key is a msgid without context.
std::pair<std::string, std::string> DecodePhoenixKey(std::string_view key);

/// The source strings of one entry: none for the header (blank msgid); one for a singular
/// message; "one" (the msgid) and "other" (the msgid_plural) for a plural one. Flags and msgstr
/// values play no part.
std::vector<StringEntry> PoEntryToStringEntries(const std::string& path, const PoEntry& entry);

/// The refusal of a message defined twice, as msgfmt words it: "line <line>: duplicate message
/// definition: [msgctxt "<context>" ]msgid "<msgid>" (first defined at line <first_line>)".
clierror::Error DuplicateMessageError(int64_t line, int64_t first_line, std::string_view msgctxt,
                                      std::string_view msgid);

/// The source strings of a PO or POT text read from `path`. Fails as ParseRawPOEntries does,
/// on a message defined twice (DuplicateMessageError, as msgfmt refuses such a template) and on
/// bytes that are not UTF-8 ("line <n>, column <c>: invalid multibyte sequence ...").
clierror::Result<std::vector<StringEntry>> ParsePOFile(std::string_view text,
                                                       const std::string& path);

/// The comment lines of a template's entry that a new entry of a target carries, as msgmerge
/// writes it: translator comments, extracted comments, references and flags (fuzzy left out).
struct PoEntryNotes {
  std::vector<std::string> translator_comments{};
  std::vector<std::string> extracted_comments{};
  std::vector<std::string> references{};
  std::vector<std::string> flags{};
};

/// The notes of the entries of a template, by string key (views into the keys asked for).
using PoNotesByKey = std::unordered_map<std::string_view, PoEntryNotes>;

/// The notes of the entries of the PO or POT `text` whose keys are among `keys` (views whose
/// texts the caller keeps alive with the result); a text that cannot be read gives its error.
clierror::Result<PoNotesByKey> ReadPONotes(std::string_view text,
                                           const std::unordered_set<std::string_view>& keys);

/// The checks every target text passes before its keys are read or it is updated, failing
/// with "line <n>: ...": the syntax faults of ParseRawPOEntries, a header charset other than
/// UTF-8, bytes that are not UTF-8, and a header declaring more than 32 plural forms.
clierror::Status CheckTargetPOText(std::string_view text);

/// The nplurals count of a header text: the first line that holds "Plural-Forms:" and whose
/// text after "nplurals=" begins with digits of a value above 0.
std::optional<int64_t> NPluralsFromHeaderText(std::string_view header);

/// The nplurals count of the first entry with a blank msgid (the header), if it declares one.
std::optional<int64_t> ParseFileNPlurals(const std::vector<PoEntry>& entries);

/// The translated strings of the target file `path` for `language`: every entry that is not the
/// header and not fuzzy gives its non-blank msgstr, or one string per non-blank msgstr[n] slot
/// with the slot's CLDR category (or "_unknown_slot_<n>" outside the language's rule). A read
/// failure is returned unchanged, so a missing file stays recognisable; a text that
/// CheckTargetPOText refuses fails with its error, so the scan stops before any job. The
/// warnings about the file's Plural-Forms and slots go through `once` when it is given.
clierror::Result<std::vector<StringEntry>> ExtractTargetTranslations(const std::string& path,
                                                                     std::string_view language,
                                                                     OnceWarnings* once = nullptr);

/// Adds to `keys` what CollectExistingKeysFromFile adds for the strings ExtractTargetTranslations
/// gives of the target text `text` (the file `path`), without making them: the key of each
/// singular, "key.form" of each plural form. Fails and warns as ExtractTargetTranslations does.
clierror::Status AddTargetTranslationKeys(std::string_view text, const std::string& path,
                                          std::string_view language, OnceWarnings* once,
                                          ExistingKeys& keys);

}  // namespace velkorin::frameworks::gettext
