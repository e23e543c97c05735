// The in-place update of an existing PO target file: values of entries the file already holds
// are rewritten in their own lines (keeping how each value is split over lines), missing msgstr
// and msgstr[n] lines are inserted into their entry, the fuzzy flag of an entry that received a
// value is removed (with its "#|" previous strings), an obsolete entry of a key written comes
// back in its place, and other entries the file lacks are appended in key order. Comments,
// references and msgid lines are never rewritten; the header only when it declares fewer plural
// forms than the slots written need. What changes is decided by the plan of update_plan.h; the
// update renders it, the check gives its warnings and errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/gettext/entry_blocks.h"
#include "frameworks/gettext/update_plan.h"
#include "frameworks/gettext/writer.h"

namespace velkorin::frameworks::gettext {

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
/// revived in place; other new keys are appended, sorted, a blank line before each. An entry
/// written whole carries the template's notes of its key, asked of `notes` (may be null; see
/// PlanPOTextUpdate). Every plural entry
/// written has the slots the header declares; a header declaring too few (or none) gets the
/// language's Plural-Forms, with a warning. An empty text becomes a fresh file, its header dated
/// `revision_date`. Warnings go through `once` when it is given. Fails, naming `path` and the
/// line, on a text CheckTargetPOText refuses; nothing is written then.
clierror::Result<PoTextUpdate> UpdatePOText(std::string_view text, std::string_view language,
                                            const std::vector<StringEntry>& entries,
                                            const std::string& path,
                                            const PoClockReading& revision_date,
                                            const PoNotesSource* notes = nullptr,
                                            OnceWarnings* once = nullptr);

/// Whether UpdatePOText with the same arguments would succeed: its error, else nothing; the
/// warnings it would give are given (through `once` when it is given), in the same order, but no
/// text is built (the plan of the plural entries alone decides all of that; see update_plan.h).
clierror::Status CheckPOTextUpdate(std::string_view text, std::string_view language,
                                   EntryView entries, const std::string& path,
                                   OnceWarnings* once = nullptr);

}  // namespace velkorin::frameworks::gettext
