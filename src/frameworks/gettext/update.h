// The in-place update of an existing PO target file: values of entries the file already holds
// are rewritten in their own lines (keeping how each value is split over lines), missing msgstr
// and msgstr[n] lines are inserted into their entry, the fuzzy flag of an entry that received a
// value is removed (with its "#|" previous strings), an obsolete entry of a key written comes
// back in its place, and other entries the file lacks are appended in key order. Comments,
// references and msgid lines are never rewritten; the header only when it declares fewer plural
// forms than the slots written need.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/gettext/writer.h"

namespace velkorin::frameworks::gettext {

/// Where one entry lies in a file's list of lines (0-based positions).
struct PoEntryBlock {
  /// The first non-blank line of the block (-1 before any).
  int64_t start = -1;
  /// The blank line that closes the block, the first line of the entry that follows it without
  /// a blank line, or the number of lines for a block closed by the end of the text.
  int64_t end = 0;
  /// The decoded context and msgid.
  std::string msgctxt{};
  std::string msgid{};
  /// The msgid_plural line and its continuation lines.
  std::vector<int64_t> msgid_plural_lines{};
  /// The msgstr line and its continuation lines.
  std::vector<int64_t> msgstr_lines{};
  /// Per slot, the msgstr[n] line and its continuation lines.
  std::map<int64_t, std::vector<int64_t>> msgstr_plural_lines{};
  /// The block's last "#," line (-1 when it has none).
  int64_t flag_line = -1;
  /// Every "#," line of the block.
  std::vector<int64_t> flag_lines{};
  /// The flags of its "#," lines, split at "," and trimmed.
  std::vector<std::string> flags{};
  /// The "#|" lines (the previous msgid of a fuzzy entry).
  std::vector<int64_t> previous_lines{};
  /// The "#." lines.
  std::vector<int64_t> extracted_comment_lines{};
  /// Whether this is an obsolete entry, its msgctxt and msgid read from "#~" lines.
  bool obsolete = false;
  /// The "#~" lines of an obsolete entry ("#~|" ones included).
  std::vector<int64_t> obsolete_lines{};
};

/// The entries of a file's lines. The index refers into the entries, so the whole is moved,
/// never copied.
struct PoEntryBlocks {
  PoEntryBlocks() = default;
  PoEntryBlocks(PoEntryBlocks&&) = default;
  PoEntryBlocks& operator=(PoEntryBlocks&&) = default;

  /// The active entries, in file order.
  std::vector<PoEntryBlock> active{};
  /// The string keys of the active entries with a context (the others' keys are their msgid).
  std::deque<std::string> context_keys{};
  /// The position in `active` of each active entry's string key.
  std::unordered_map<std::string_view, size_t> active_index{};
  /// The obsolete ("#~") entries by string key.
  std::unordered_map<std::string, PoEntryBlock> obsolete{};
  /// The first active entry with a blank msgid and no context (the header), if any.
  std::optional<PoEntryBlock> header{};

  /// The active entry of `key`, or null.
  const PoEntryBlock* FindActive(std::string_view key) const {
    auto found = active_index.find(key);
    return found == active_index.end() ? nullptr : &active[found->second];
  }
};

/// The blocks of `lines`: active entries, obsolete ones and the header; other entries with a
/// blank msgid are left out. Fails on a msgstr[n] index outside 0 to 31, and with "duplicate
/// message definition: msgid "<msgid>"" when two active entries share msgctxt and msgid (msgfmt
/// refuses such a file, and an update could reach only one of them).
clierror::Result<PoEntryBlocks> ParsePOEntryBlocks(const std::vector<std::string_view>& lines);

/// `text` cut into as many pieces as there are `lengths`: each piece but the last takes that
/// many code points (fewer when the text runs out), the last takes the rest. Bytes that are not
/// valid UTF-8 count as one code point each and are kept as they are.
std::vector<std::string> SplitByLengths(std::string_view text, const std::vector<size_t>& lengths);

/// The value lines `old_lines` (a msgstr line and its continuation lines) with `text` written
/// into them: the same number of lines, each keeping its prefix, every line but the last taking
/// as many code points as its old value had; whatever followed a closing quote is dropped.
std::vector<std::string> RewritePOValueLines(const std::vector<std::string_view>& old_lines,
                                             std::string_view text);

/// RewritePOValueLines applied to the lines at `positions` of `lines`.
void ReplacePOValueLines(std::vector<std::string>& lines, const std::vector<int64_t>& positions,
                         std::string_view text);

/// The quoted lines of `text` (as FormatPOString writes them) with `prefix` before the first.
std::vector<std::string> BuildPOValueLines(std::string_view prefix, std::string_view text);

/// A "#," line without the fuzzy flag: none when the line has no fuzzy flag; an empty line
/// when nothing else remains (the line is then removed); else "#, " and the other flags joined
/// by ", ".
std::optional<std::string> StripFuzzyFromFlagLine(std::string_view line);

/// The Plural-Forms value of the first header line (a quoted "Plural-Forms:" line anywhere),
/// without the trailing \n escape and trimmed.
std::optional<std::string> FileHeaderPluralForms(const std::vector<std::string_view>& lines);

/// The nplurals count of that value, when it is a whole decimal integer of at least 1. Fails
/// when it is more than kMaxGettextPluralSlots.
clierror::Result<std::optional<int64_t>> FileHeaderNPlurals(
    const std::vector<std::string_view>& lines);

/// The outcome of UpdatePOText.
struct PoTextUpdate {
  /// The new text of the file.
  std::string text{};
  /// Values written into entries the file held (one per msgstr and per msgstr[n] slot).
  int64_t updated = 0;
  /// Entries (not keys) appended.
  int64_t added = 0;
};

/// Writes `entries` (translations into `language`) into the PO `text` of the file `path` (used
/// in warnings and errors only). Untouched lines keep their bytes and written lines take the
/// file's line ends; a value changes only its own lines (a fuzzy entry's value is written
/// afresh and the entry loses its fuzzy flags and "#|" lines); an entry whose kind changed
/// between singular and plural is rewritten in the new kind; an obsolete entry of a key is
/// revived in place; other new keys are appended, sorted, a blank line before each. Every plural
/// entry written has the slots the header declares; a header declaring too few (or none) gets
/// the language's Plural-Forms, with a warning. An empty text becomes a fresh file, its header
/// dated `revision_date`. Fails, naming `path` and the line, on a text CheckTargetPOText
/// refuses; nothing is written then.
clierror::Result<PoTextUpdate> UpdatePOText(std::string_view text, std::string_view language,
                                            const std::vector<StringEntry>& entries,
                                            const std::string& path,
                                            const PoClockReading& revision_date);

/// Whether UpdatePOText with the same arguments would succeed: its error, else nothing; the
/// warnings it would give are given, in the same order, but no text is built.
clierror::Status CheckPOTextUpdate(std::string_view text, std::string_view language,
                                   const std::vector<StringEntry>& entries,
                                   const std::string& path);

}  // namespace velkorin::frameworks::gettext
