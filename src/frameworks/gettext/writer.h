// Writing gettext PO text: the generated header of a fresh target file, one entry per string
// key (sorted), and the plural slot plan that decides which translation goes into which
// numbered msgstr slot of the target language. The in-place update uses the entry generator
// and the slot plan for the entries it appends and the slots it fills.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/gettext/reader.h"
#include "platform/clock.h"

namespace velkorin::frameworks::gettext {

/// One reading of the clock for the date of generated PO headers: the time and its zone's
/// offset from UTC.
struct PoClockReading {
  /// The moment read.
  std::chrono::system_clock::time_point time{};
  /// The offset of the zone the date is written in (east of UTC is positive).
  std::chrono::seconds utc_offset{0};
};

/// The calendar time of `clock` now, with its zone's offset at that time.
PoClockReading ReadPoClock(platform::Clock& clock);

/// The entries of one key, in the order given.
using PoGroup = std::vector<StringEntry>;

/// The entries of one key as pointers into a caller's list, in the order given (a group read
/// without copying its entries).
using PoGroupView = std::span<const StringEntry* const>;

/// `entries` by key (byte order of the key text), each group in the given order.
std::map<std::string, PoGroup> GroupGettextEntriesByKey(const std::vector<StringEntry>& entries);

/// Which translation text goes into which msgstr slot, and the highest slot number (-1 when the
/// plan is empty).
struct PluralSlotPlan {
  /// Slot number to translation text.
  std::map<int64_t, std::string> slots{};
  /// The highest slot number in `slots`, -1 when it is empty.
  int64_t highest = -1;
  /// The group's entries whose form no slot accepts, in the group's order: left out.
  std::vector<const StringEntry*> unplaced{};
};

/// The slot plan of a plural group: every slot of `language`'s rule takes the text of its first
/// accepted category that the group supplies; "_unknown_slot_<n>" forms then fill slot n. A
/// form no slot accepts is left out and listed in `unplaced`; nothing is warned.
PluralSlotPlan PlanPluralSlots(PoGroupView group, std::string_view language);

/// The warning line for a translation into `language` left out because no msgstr slot accepts
/// its CLDR form `form`.
std::string UnplacedFormWarning(std::string_view language, std::string_view form);

/// PlanPluralSlots with UnplacedFormWarning given on standard error for each form left out.
PluralSlotPlan BuildPluralSlotPlan(const PoGroup& group, std::string_view language);
PluralSlotPlan BuildPluralSlotPlan(PoGroupView group, std::string_view language);

/// The slot number of a form "_unknown_slot_<n>" (n plain decimal digits below
/// kMaxGettextPluralSlots), or none.
std::optional<int64_t> ParseUnknownSlotTag(std::string_view form);

/// The first non-empty plural source of the group, or "".
std::string PluralSourceFromEntries(const PoGroup& group);
std::string PluralSourceFromEntries(PoGroupView group);

/// The nine header lines of a fresh target file for `language`, each ending in a line feed,
/// with `revision_date` as the revision date.
std::string GeneratePOHeader(std::string_view language, const PoClockReading& revision_date);

/// The text of one entry (each line ending in a line feed): its comment lines, msgctxt, msgid,
/// and msgstr or msgid_plural with msgstr[0] up to the largest of the rule's count, the highest
/// planned slot plus one and `file_nplurals`. The comment lines are the template's `notes` when
/// given (translator comments, extracted comments, references and flags, as msgmerge writes a
/// new entry), else the first entry's Comment as extracted comments. A group that holds any
/// plural form is written as a plural entry, even when no form could be placed.
std::string GeneratePOEntry(const PoGroup& group, std::string_view language, int64_t file_nplurals);
std::string GeneratePOEntry(PoGroupView group, std::string_view language, int64_t file_nplurals);

/// GeneratePOEntry with the group's slot plan `plan` already made (so no warning is given).
std::string GeneratePOEntry(PoGroupView group, const PluralSlotPlan& plan,
                            std::string_view language, int64_t file_nplurals,
                            const PoEntryNotes* notes = nullptr);

/// A whole fresh target file: the header (dated `revision_date`), a blank line, then every
/// group's entry in key order, each followed by a blank line; an entry whose key `notes` holds
/// carries those notes. A translation no slot accepts is left out with UnplacedFormWarning,
/// through `once` when it is given.
std::string GeneratePO(const std::map<std::string, PoGroup>& groups, std::string_view language,
                       const PoClockReading& revision_date, const PoNotesByKey* notes = nullptr,
                       OnceWarnings* once = nullptr);

/// The notes of `key` in `notes` (which may be null), or null.
const PoEntryNotes* FindNotes(const PoNotesByKey* notes, std::string_view key);

}  // namespace velkorin::frameworks::gettext
