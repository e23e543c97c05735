// The plan of an in-place update of a PO target: every decision the update makes, taken from the
// text's entry blocks and the entries to write before any line is written. For each key it holds
// the entry the key goes into (its active entry, its obsolete entry brought back, or a new one
// appended in key order) and the slots its plural translations take; for the file, the line
// changes in the order they are made, whether the header's Plural-Forms is rewritten, the
// translations no slot accepts, and the error that refuses the text. The check at scan time is
// this plan alone; the write renders it (update.h), so the two cannot disagree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/gettext/entry_blocks.h"
#include "frameworks/gettext/writer.h"

namespace velkorin::frameworks::gettext {

/// Where the entries of one key are written.
enum class PoPlacement {
  /// Into the key's active entry.
  kInPlace,
  /// Into the key's obsolete entry, which comes back to life where it stands.
  kRevived,
  /// Into a new entry appended to the file.
  kAppended,
};

/// The plan for the entries of one key.
struct PoKeyPlan {
  /// The key's entries, in the order given.
  PoGroupView group{};
  /// Whether the group holds a plural form (the entry written is then a plural one).
  bool plural = false;
  /// Where the entries go.
  PoPlacement placement = PoPlacement::kAppended;
  /// The active entry (kInPlace) or the obsolete one (kRevived); null for kAppended.
  const PoEntryBlock* block = nullptr;
  /// The slots the group's plural translations take (empty for a singular group).
  PluralSlotPlan slots{};
  /// The template's notes of the key, which an entry written whole carries; null without them.
  const PoEntryNotes* notes = nullptr;
};

/// The keyword of value lines a change inserts.
enum class PoValueKeyword : uint8_t { kMsgidPlural, kMsgstr, kMsgstrSlot };

/// One change of the target's lines. Positions are those of the text planned from.
struct PoLineChange {
  enum class Kind : uint8_t {
    /// `text` written into the value lines `lines`, each line keeping its prefix and as many
    /// code points as its old value had (all but the last).
    kWriteValue,
    /// `text` written afresh in place of the value lines `lines`, with the first one's prefix:
    /// a fuzzy value's old split may cut the new text anywhere.
    kRewriteValue,
    /// New value lines, `keyword` (msgstr[`slot`] for kMsgstrSlot) and `text`, before line `at`.
    kInsertValue,
    /// The whole entry of the plan's key number `key` before line `at` (an obsolete one revived).
    kInsertEntry,
    /// The lines `lines` left out.
    kRemove,
    /// The fuzzy flag taken off the "#," lines `lines`; a line left with no flag goes.
    kStripFuzzy,
  };
  /// What the change does.
  Kind kind = Kind::kRemove;
  /// The lines written, left out or stripped (positions in the plan's blocks).
  std::span<const int64_t> lines{};
  /// The line an insertion goes before (the number of lines for the end).
  int64_t at = 0;
  /// The keyword and slot of inserted value lines.
  PoValueKeyword keyword = PoValueKeyword::kMsgstr;
  int64_t slot = 0;
  /// The value written or inserted.
  std::string_view text{};
  /// The position in the plan's keys of the entry kInsertEntry writes.
  size_t key = 0;
};

/// What happens to the header.
struct PoHeaderPlan {
  /// The Plural-Forms value the header declares, if any.
  std::optional<std::string> declared{};
  /// The Plural-Forms value of the target language's rule.
  std::string canonical{};
  /// Whether the header's Plural-Forms becomes `canonical`: it declares fewer forms than the
  /// slots written need (or none), and the language's rule has enough.
  bool set_plural_forms = false;
  /// The number of slots every plural entry written has at least.
  int64_t nplurals = 0;
};

/// The plan of writing `entries` into a PO text. It refers into that text, the entries and its
/// own blocks: keep the first two alive and unchanged while it is used; move it, never copy it.
struct PoUpdatePlan {
  /// Whether the text is blank and is written whole, like a new target (only `keys` then).
  bool fresh = false;
  /// The text's lines (cut at line feeds) and whether it uses carriage return + line feed and
  /// ends with a line feed.
  std::vector<std::string_view> lines{};
  bool crlf = false;
  bool ends_with_newline = false;
  /// The text's entries.
  PoEntryBlocks blocks{};
  /// The entries sorted by key (byte order of the key text), each key's in the given order:
  /// the keys' groups view them.
  std::vector<const StringEntry*> sorted_entries{};
  /// One plan per key, in key order.
  std::vector<PoKeyPlan> keys{};
  /// The changes of the existing lines, in the order they are made: the keys' in key order,
  /// then the empty slots other plural entries get for a new header.
  std::vector<PoLineChange> changes{};
  /// The header's decision.
  PoHeaderPlan header{};
  /// The translations no slot of the language accepts, dropped: those of entries written in
  /// place first, then those of entries written whole, each in key order.
  std::vector<const StringEntry*> unplaced{};
  /// Values written into entries the file holds (one per msgstr and per msgstr[n] slot).
  int64_t updated = 0;
  /// Entries (not keys) written whole, appended or revived.
  int64_t added = 0;
};

/// Which of the entries given a plan is made of.
enum class PoPlanScope {
  /// Every entry: the plan a write renders.
  kAllEntries,
  /// Only those of a plural form: a singular entry changes neither the header decision, nor
  /// the translations dropped, nor whether the text is refused, so this plan holds the same of
  /// those as the whole one, and all that a check needs, at a fraction of the cost.
  kPluralEntries,
};

/// Gives the template's notes of the keys asked for (null when it has none to give); what it
/// gives must outlive the plan.
using PoNotesSource =
    std::function<const PoNotesByKey*(const std::unordered_set<std::string_view>& keys)>;

/// The plan of writing `entries` (translations into `language`; those of `scope`) into the PO
/// `text` of the file `path` (named in errors). An entry written whole carries the template's
/// notes of its key, which `notes` (may be null) is asked for once, and only when some entry is
/// written whole; an obsolete entry revived with notes gives its old extracted comments,
/// references and flags way to them.
/// Fails, naming `path` and the line, on a text CheckTargetPOText refuses, a header declaring
/// more than the supported plural forms, a msgstr[n] index out of range, or a duplicate message
/// definition. Gives no warning.
clierror::Result<PoUpdatePlan> PlanPOTextUpdate(std::string_view text, std::string_view language,
                                                EntryView entries, const std::string& path,
                                                PoPlanScope scope = PoPlanScope::kAllEntries,
                                                const PoNotesSource* notes = nullptr);

/// Whether the Plural-Forms value `declared` is `canonical` but for white space.
bool SamePluralForms(std::string_view declared, std::string_view canonical);

/// The warnings of `plan`: one per dropped translation, in order.
std::vector<std::string> PlanFormWarnings(const PoUpdatePlan& plan, std::string_view language);

/// The header's warning of `plan`, if any: a Plural-Forms rewritten, or one that differs from
/// the language's own (in more than white space) and stays.
std::optional<std::string> PlanHeaderWarning(const PoUpdatePlan& plan, std::string_view language,
                                             const std::string& path);

}  // namespace velkorin::frameworks::gettext
