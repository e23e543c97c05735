// Helpers shared by the files of the lockfile package; not part of its interface.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lockfile/lockfile.h"

namespace velkorin::lockfile {

/// `when` in UTC, written with strftime's `format`.
std::string FormatUTC(std::chrono::system_clock::time_point when, const char* format);

/// The current time of `clock` as RFC 3339 in UTC with whole seconds ("2024-05-01T10:00:00Z").
std::string Timestamp(platform::Clock& clock);

/// The record of a text in the layout SerializeLockfile writes, read without a YAML parser;
/// none for any text it cannot read with certainty (the full reader then reads it).
std::optional<Lockfile> ReadWrittenLayout(std::string_view bytes,
                                          SourceFileLists lists = SourceFileLists::kKept);

/// Whether a record holds a key; asked of keys in strictly increasing natural order.
using HoldsKeyInOrder = std::function<bool(std::string_view key)>;

/// The entries of a text in the writer's layout whose keys a record lacks (`holds` tells),
/// read without building a record of the text; none where ReadWrittenLayout gives none, for
/// keys out of the writer's order, and for another version.
std::optional<std::vector<std::pair<std::string, LockEntry>>> ReadEntriesMissingFrom(
    std::string_view bytes, const HoldsKeyInOrder& holds);

/// Appends to `out` the sort key of `key`: byte strings whose order (as unsigned bytes, a prefix
/// first) is the order NaturalKeyLess gives the keys. Sorting by it avoids the comparator's
/// piece-by-piece reading.
void AppendNaturalSortKey(std::string_view key, std::string& out);

/// ParseLockfile without its quick reader of the written layout: the full YAML reader alone,
/// before the version check.
clierror::Result<Lockfile> ParseLockfileAsYAML(std::string_view bytes, const std::string& path);

}  // namespace velkorin::lockfile
