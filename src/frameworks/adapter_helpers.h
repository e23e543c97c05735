// Small operations that several file adapters share: the check that a language code may become
// part of a path, the listing of a folder's JSON files, the collection of already-translated ids
// from a target file, and predicates on values and plural forms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "platform/worker_pool.h"

namespace velkorin::frameworks {

/// Succeeds when `language` is two or three ASCII letters followed by any number of "-" and one
/// to eight ASCII letters or digits; otherwise "invalid language code for path: %q". Every
/// adapter calls it on the target language before building any path from it and returns its
/// error unchanged.
clierror::Status ValidateLanguageForPath(std::string_view language);

/// The paths of the entries of `dir` that are no folder (by their own type) and whose name ends
/// with ".json" (letter case counts), in byte order of their names. Subfolders are not searched;
/// an unreadable folder gives an empty list.
std::vector<std::string> FindJSONFilesInDir(const std::string& dir);

/// How much of each entry a one-file reader fills: everything, or only what the list of keys a
/// target file holds needs (key, plural form and variable, array position, value; no file, line,
/// comment or placeholders), which spares that work for every target file of a scan.
enum class EntryDetail { kFull, kKeysAndValues };

/// An adapter's reader of one file. A missing file must fail with an error that carries a
/// clierror::NotFoundDetail (fileutil::ReadFile and platform::SystemError give one).
using OneFileReader =
    std::function<clierror::Result<std::vector<StringEntry>>(const std::string& path)>;

/// The entries of every file of `source_paths`, in order, each file read by `reader`; the first
/// failure gives "failed to extract strings from <path>: <cause>".
clierror::Result<std::vector<StringEntry>> ExtractFromEachFile(
    const std::vector<std::string>& source_paths, const OneFileReader& reader);

/// ExtractFromEachFile with the files read side by side on `pool`, on up to eight threads, when
/// there are several of them holding `side_by_side_bytes` or more together; the result and the
/// failure are those of ExtractFromEachFile. `reader` must be safe to call from several threads
/// at once.
clierror::Result<std::vector<StringEntry>> ExtractFromEachFileSideBySide(
    platform::WorkerPool& pool, const std::vector<std::string>& source_paths,
    const OneFileReader& reader, uintmax_t side_by_side_bytes = uintmax_t{1} << 20);

/// Adds to `keys` the id of every entry of the target file at `path` whose value is not blank,
/// plus the older id "key.form" of a plural form whose key has exactly one plural variable.
/// A missing file adds nothing and succeeds; any other failure of `reader` gives
/// "failed to extract strings from <path>: <cause>".
clierror::Status CollectExistingKeysFromFile(const std::string& path, const OneFileReader& reader,
                                             ExistingKeys& keys);

/// An adapter's reader of the ids of one target file's text (read as the file `path`), adding
/// what CollectExistingKeysFromFile would add for that file's entries without making them.
using KeysReader = std::function<clierror::Status(std::string_view text, const std::string& path,
                                                  ExistingKeys& keys)>;

/// Reads the file at `path` and adds its ids with `reader`, failing as
/// CollectExistingKeysFromFile does.
clierror::Status AddExistingKeysFromFile(const std::string& path, const KeysReader& reader,
                                         ExistingKeys& keys);

/// The UniqueIDs of the entries whose format key (`key_of`) is one of `keys`, each once, in
/// entry order: how an update's "left out" keys are named to the run.
std::vector<std::string> UniqueIDsOfKeys(
    EntryView entries, const std::vector<std::string>& keys,
    const std::function<std::string(const StringEntry&)>& key_of);

/// Whether `value` holds an ICU plural, select or selectordinal argument.
bool HasICUFormat(std::string_view value);

/// Whether `word` is exactly one of the CLDR plural categories (langutil::kPluralCategories).
bool IsPluralForm(std::string_view word);

/// `s` without Unicode white space at both ends (ASCII space, tab, line feed, vertical tab, form
/// feed, carriage return, U+0085, U+00A0 and the space separators, as Go's strings.TrimSpace).
std::string_view TrimUnicodeSpace(std::string_view s);

}  // namespace velkorin::frameworks
