// The entries of a PO target as blocks of its lines, for the in-place update: where each active
// entry, obsolete ("#~") entry and the header lie, which lines hold its values, flags, previous
// strings and extracted comments; and the Plural-Forms field the file's header declares.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "collections/position_list.h"

namespace velkorin::frameworks::gettext {

/// The positions of one kind of line of an entry, in order: one kept in place, since an entry
/// has one line of a kind or none far more often than several. A view of the lines lasts as long
/// as the entry stays where it is (PoEntryBlocks keeps its active and obsolete entries in place
/// as it is moved).
using PoLineList = collections::PositionList;

/// Where one entry lies in a file's list of lines (0-based positions).
struct PoEntryBlock {
  /// The blank line that closes the block, the first line of the entry that follows it without
  /// a blank line, or the number of lines for a block closed by the end of the text.
  int64_t end = 0;
  /// The decoded context and msgid.
  std::string msgctxt{};
  std::string msgid{};
  /// The first msgctxt or msgid line (-1 before any).
  int64_t key_line = -1;
  /// The msgid_plural line and its continuation lines.
  PoLineList msgid_plural_lines{};
  /// The msgstr line and its continuation lines.
  PoLineList msgstr_lines{};
  /// Per slot, the msgstr[n] line and its continuation lines.
  std::map<int64_t, PoLineList> msgstr_plural_lines{};
  /// Every "#," line of the block.
  PoLineList flag_lines{};
  /// The "#|" lines (the previous msgid of a fuzzy entry).
  PoLineList previous_lines{};
  /// The "#." lines.
  PoLineList extracted_comment_lines{};
  /// The "#:" lines.
  PoLineList reference_lines{};
  /// The "#~" lines of an obsolete entry ("#~|" ones included).
  PoLineList obsolete_lines{};
  /// Whether one of the flags of its "#," lines (split at "," and trimmed) is exactly "fuzzy".
  bool fuzzy = false;
  /// Whether this is an obsolete entry, its msgctxt and msgid read from "#~" lines.
  bool obsolete = false;

  bool IsFuzzy() const { return fuzzy; }
  /// Whether the entry is a plural one: it has a msgid_plural line or a msgstr[n] line.
  bool IsPlural() const { return !msgid_plural_lines.empty() || !msgstr_plural_lines.empty(); }
  /// The number of msgstr[n] slots the entry has: its highest slot plus one, 0 without any.
  int64_t SlotCount() const {
    return msgstr_plural_lines.empty() ? 0 : msgstr_plural_lines.rbegin()->first + 1;
  }
};

/// The entries of a file's lines. The index refers into the entries, so the whole is moved,
/// never copied; a pointer to an active or obsolete entry stays valid when it is moved.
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
  /// The obsolete entry of `key`, or null.
  const PoEntryBlock* FindObsolete(const std::string& key) const {
    auto found = obsolete.find(key);
    return found == obsolete.end() ? nullptr : &found->second;
  }
};

/// `text` cut at every line feed (a text ending in one gives a last, empty line): the lines the
/// positions of the blocks refer to.
std::vector<std::string_view> SplitAtLineFeeds(std::string_view text);

/// Appends to `flags` the flags of `rest` (the text of a "#," line after "#,"): split at ","
/// and trimmed, empty pieces left out.
void AppendPOFlags(std::string_view rest, std::vector<std::string>& flags);

/// The blocks of `lines`: active entries, obsolete ones and the header; other entries with a
/// blank msgid are left out. Fails on a msgstr[n] index outside 0 to 31, and with
/// DuplicateMessageError naming both lines when two active entries share msgctxt and msgid
/// (msgfmt refuses such a file, and an update could reach only one of them).
clierror::Result<PoEntryBlocks> ParsePOEntryBlocks(const std::vector<std::string_view>& lines);

/// The Plural-Forms value of the first header line (a quoted "Plural-Forms:" line anywhere),
/// without the trailing \n escape and trimmed.
std::optional<std::string> FileHeaderPluralForms(const std::vector<std::string_view>& lines);

/// The nplurals count of that value, when it is a whole decimal integer of at least 1. Fails
/// when it is more than kMaxGettextPluralSlots.
clierror::Result<std::optional<int64_t>> FileHeaderNPlurals(
    const std::vector<std::string_view>& lines);

}  // namespace velkorin::frameworks::gettext
