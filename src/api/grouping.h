// Conversion between the flat string entries the program works with and the grouped form a
// translation job carries: plain strings, plural groups (one key and plural variable, one text
// per form) and string arrays (one key, one text per index).
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/types.h"
#include "model/string_entry.h"

namespace velkorin::api {

/// Maps a string's UniqueID to the source file it came from.
using SourceMap = std::unordered_map<std::string, std::string>;

/// Groups entries for a request: every entry with a plural form joins the plural group of its
/// (key, plural variable), else every entry with an array index >= 0 the array of its key, else
/// it is a plain string of its own. Strings keep the input order; plural groups are ordered by
/// key then plural variable, arrays by key (byte order). Array positions no entry filled are "".
GroupedStrings GroupStrings(const std::vector<model::StringEntry>& entries);
/// The same for entries kept elsewhere (a list of the scan's entries), without copying them.
GroupedStrings GroupStrings(const std::vector<const model::StringEntry*>& entries);

/// Turns a result's translations back into entries: the strings, then each plural group's forms,
/// then each array's items (every position, empty ones included), each with the source file
/// found in `source_map` ("" when none).
std::vector<model::StringEntry> UngroupTranslations(const GroupedTranslations& translations,
                                                    const SourceMap& source_map);
/// The same, moving the texts out of `translations` rather than copying them.
std::vector<model::StringEntry> UngroupTranslations(GroupedTranslations&& translations,
                                                    const SourceMap& source_map);

/// Gives result plural groups without a plural source the one the request had for the same
/// (key, plural variable). Groups that have one are left alone.
void BackfillPluralSourceFromRequest(const std::vector<PluralItem>& request_plurals,
                                     std::vector<PluralItem>& result_plurals);

/// The source file of one plural entry: its own UniqueID, else the same group's forms in the
/// order one, other, zero, two, few, many (with, then without the plural variable); else "".
std::string SourceFileForPluralForm(const model::StringEntry& entry, const SourceMap& source_map);

}  // namespace velkorin::api
