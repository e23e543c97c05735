// i18next JSON catalogs, shared by the React and React Native adapters: one JSON object per
// language and namespace, strings nested under keys (a.b.c), plural forms told by a key suffix
// ("_zero" ... "_other"). The helper reads a catalog into entries, names the target catalog of a
// language, writes a fresh catalog, collects the keys a target holds, and updates a target in
// place (update.cc).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/json/nested_catalog.h"

namespace velkorin::frameworks::i18next {

/// The catalog work of the React and React Native adapters. Holds the project root that writes
/// must stay inside, and what it has read of each source's member names. Safe for use by several
/// threads at once.
class I18nextHelper {
 public:
  /// `project_root` bounds every write (empty: the working directory, where commands run).
  explicit I18nextHelper(std::string project_root = "") : project_root_(std::move(project_root)) {}

  /// The entries of one catalog, in the order of the file. A read failure is returned unchanged
  /// (so a missing file stays recognisable); a text that is not a JSON object (its first value)
  /// is "failed to parse JSON: <cause>"; top-level null gives no entries.
  clierror::Result<std::vector<StringEntry>> ExtractFromFile(const std::string& path) const;
  /// ExtractFromFile of a source catalog. When none of its member names holds a dot, that is
  /// noted from this reading, so that the check and the write of its targets need not read the
  /// source again for the names that do.
  clierror::Result<std::vector<StringEntry>> ExtractSource(const std::string& path) const;

  /// The project's source language, whose folder holds the source catalogs (see
  /// DetermineTargetPath); set before the helper is used.
  void SetSourceLanguage(std::string language) { source_language_ = std::move(language); }

  /// The target catalog of `language`: below a folder named by the source language, at any depth
  /// above the source (a namespace in a subfolder: "locales/en/components/auth.json"), the same
  /// path below the sibling folder `language` ("locales/de/components/auth.json"); else beside a
  /// source in a folder named like a language, the same file name in the sibling folder
  /// `language`; otherwise `language`.json in the source's folder.
  std::string DetermineTargetPath(const std::string& source_path,
                                  const std::string& language) const;

  /// Writes a fresh target catalog (two-space indent, keys sorted, no HTML escaping, final line
  /// feed) and returns the number of values written. A key that is also the dotted prefix of
  /// another key is written once: the deeper key is left out with a warning. No entries: nothing.
  clierror::Result<int64_t> WriteStrings(const std::string& source_path,
                                         const std::string& language,
                                         const std::vector<StringEntry>& entries) const;

  /// The ids the targets of `language` already hold with a non-blank text; a missing target
  /// adds nothing.
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) const;

  /// Merges `entries` into the existing target without reformatting it: texts are replaced
  /// inside their quotes, new keys inserted at the end of the deepest object on their path. A
  /// layout the line edits cannot handle is rewritten whole from the decoded catalog; the result
  /// is always valid JSON. A missing target is written fresh. Keys that would need a text and
  /// nested keys at one path are left out with a warning and not counted.
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) const;

  /// What UpdateStrings would make of the target without writing it: its refusal, else the
  /// UniqueIDs of the entries it would report and leave out.
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) const;

 private:
  // The target below the sibling of the folder named by the source language, at any depth above
  // the source; none when the source language is not known or no folder of the project names it
  // (only the folders below the project root count, and only those after a "..").
  std::optional<std::string> NamespaceTargetPath(const std::string& source_path,
                                                 const std::string& language) const;
  // ExtractFromFile, or with `source` ExtractSource.
  clierror::Result<std::vector<StringEntry>> Extract(const std::string& path, bool source) const;
  // The member paths of `source_path` whose names hold dots (ReadI18nextMemberPaths), read once:
  // the check and the write of every language's target need them, and a run changes no source.
  const JSONMemberPaths& MemberPathsOf(const std::string& source_path) const;

  std::string project_root_;
  std::string source_language_;
  mutable std::mutex member_paths_mutex_;
  mutable std::map<std::string, JSONMemberPaths, std::less<>> member_paths_;
};

/// Fills `lines` with the 1-based line of each key path ("a.b") and of each bare key ("b") the
/// text names; later lines replace earlier ones. Only fills `StringEntry::line`.
void BuildI18nextLineNumberMap(std::string_view text,
                               std::unordered_map<std::string, int64_t>& lines);

/// The plural category `key` ends with ("_zero" ... "_other", the first suffix that matches), or
/// empty.
std::string ExtractPluralForm(std::string_view key);

/// `key` without its plural suffix, or unchanged.
std::string RemovePluralSuffix(std::string_view key);

/// Whether the plural group of `key` (a key without its plural suffix) counts ordinal numbers:
/// i18next reads "place_ordinal_two" for t("place", {count: 2, ordinal: true}), with the
/// language's ordinal categories.
inline bool IsI18nextOrdinalKey(std::string_view key) { return key.ends_with("_ordinal"); }

/// The placeholders of an i18next text: interpolations ({{name}}) first, then nesting references
/// ($t(key), quotes trimmed from the key), each distinct text once.
std::vector<PlaceholderInfo> ExtractI18nextPlaceholders(std::string_view value);

/// The key an entry's value has in a catalog: `key`, or `key`_`form` for a plural form.
std::string I18nextFlatKey(const StringEntry& entry);

/// The member paths of the texts of the catalog at `path` that their flat keys do not tell (see
/// ReadMemberPathsWithDots); empty when it cannot be read as a catalog.
JSONMemberPaths ReadI18nextMemberPaths(const std::string& path);

/// The values of `entries` by member path (a later entry with the same flat key wins; paths from
/// `paths`, else the flat key's parts between dots), without the keys that cannot be placed
/// beside the others (PlaceableNestedValues), which are reported for `file` and left out.
/// The flat keys left out are added to `unplaced` when given.
std::map<std::string, std::string> PlaceableI18nextValues(
    const std::vector<StringEntry>& entries, std::string_view file,
    const JSONMemberPaths& paths = {}, std::vector<std::string>* unplaced = nullptr);

}  // namespace velkorin::frameworks::i18next
