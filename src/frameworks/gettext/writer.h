// Writing gettext PO text: the generated header of a fresh target file, one entry per string
// key (sorted), and the plural slot plan that decides which translation goes into which
// numbered msgstr slot of the target language. The in-place update uses the entry generator
// and the slot plan for the entries it appends and the slots it fills.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::gettext {

/// One reading of the clock of generated PO headers: the time and its zone's offset from UTC.
struct PoClockReading {
  /// The moment read.
  std::chrono::system_clock::time_point time{};
  /// The offset of the zone the date is written in (east of UTC is positive).
  std::chrono::seconds utc_offset{0};
};

/// The replaceable clock of generated PO headers.
using PoTimeFunc = std::function<PoClockReading()>;

/// The production clock: the current time in the local zone.
PoClockReading DefaultPoTimeFunc();

/// The header clock in use, DefaultPoTimeFunc unless a test replaced it with
/// platform::ScopedOverride (while no other thread writes).
PoTimeFunc& po_time_func();

/// A reading of the clock in use (the production clock when the seam is empty).
PoClockReading PoTimeNow();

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
/// with the revision date from the header clock.
std::string GeneratePOHeader(std::string_view language);

/// The text of one entry (each line ending in a line feed): extracted comments, msgctxt,
/// msgid, and msgstr or msgid_plural with msgstr[0] up to the largest of the rule's count, the
/// highest planned slot plus one and `file_nplurals`. A group that holds any plural form is
/// written as a plural entry, even when no form could be placed.
std::string GeneratePOEntry(const PoGroup& group, std::string_view language, int64_t file_nplurals);
std::string GeneratePOEntry(PoGroupView group, std::string_view language, int64_t file_nplurals);

/// GeneratePOEntry with the group's slot plan `plan` already made (so no warning is given).
std::string GeneratePOEntry(PoGroupView group, const PluralSlotPlan& plan,
                            std::string_view language, int64_t file_nplurals);

/// A whole fresh target file: the header, a blank line, then every group's entry in key order,
/// each followed by a blank line.
std::string GeneratePO(const std::map<std::string, PoGroup>& groups, std::string_view language);

}  // namespace velkorin::frameworks::gettext
