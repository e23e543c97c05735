// The per-format counters behind Count (internal to the package). Each takes the file's path and
// reads the file itself; a read failure is returned unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::stringcount {

/// The longest line a line-based counter accepts, its line feed not counted: a line and its line
/// feed fit in 64 KiB.
inline constexpr size_t kMaxLineBytes = 65535;

/// Calls `visit` with every line of `text` (split at "\n", a final "\r" dropped). A line longer
/// than kMaxLineBytes fails with "read <path>: line N is too long (more than 65535 bytes)".
clierror::Status ForEachLine(std::string_view text, const std::string& path,
                             const std::function<void(std::string_view line)>& visit);

/// Start elements named "string", "plurals" or "string-array" (any prefix, any depth), up to the
/// first XML error; never fails once the file is read.
clierror::Result<int64_t> CountAndroidXML(const std::string& path);

/// Root keys of a plural dictionary that open it or follow a dictionary-valued entry; a malformed
/// document fails.
clierror::Result<int64_t> CountStringsDict(const std::string& path);

/// Entries of a string catalog's "strings" whose "shouldTranslate" is absent, null or true.
clierror::Result<int64_t> CountStringCatalog(const std::string& path);

/// Entry lines of a ".strings" table (UTF-8, or UTF-16 with or without a byte order mark).
clierror::Result<int64_t> CountStringsTable(const std::string& path);

/// The UTF-8 text of a ".strings" table: a UTF-8 byte order mark is dropped, UTF-16 (found by its
/// byte order mark, or without one by the NUL bytes of its ASCII characters) is decoded.
std::string DecodeStringsTableText(std::string_view bytes);

/// Top-level keys not beginning with "@" of a JSON object, or the elements of an array of
/// objects; "unable to parse JSON file: <path>" for anything else.
clierror::Result<int64_t> CountJSONKeys(const std::string& path);

/// Non-empty msgids of a PO file (the header and obsolete entries do not count).
clierror::Result<int64_t> CountPO(const std::string& path);

}  // namespace velkorin::stringcount
