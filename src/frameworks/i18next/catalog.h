// i18next JSON catalogs, shared by the React and React Native adapters: one JSON object per
// language and namespace, strings nested under keys (a.b.c), plural forms told by a key suffix
// ("_zero" ... "_other"). The helper reads a catalog into entries, names the target catalog of a
// language, writes a fresh catalog, collects the keys a target holds, and updates a target in
// place (i18next_update.cc).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"

namespace velkorin::frameworks::i18next {

/// The catalog work of the React and React Native adapters. Holds only the project root that
/// writes must stay inside.
class I18nextHelper {
 public:
  /// `project_root` bounds every write (empty: the working directory, where commands run).
  explicit I18nextHelper(std::string project_root = "") : project_root_(std::move(project_root)) {}

  /// The entries of one catalog, in the order of the file. A read failure is returned unchanged
  /// (so a missing file stays recognisable); a text that is not a JSON object (its first value)
  /// is "failed to parse JSON: <cause>"; top-level null gives no entries.
  clierror::Result<std::vector<StringEntry>> ExtractFromFile(const std::string& path) const;

  /// The target catalog of `language`: beside a source in a folder named like a language, the
  /// same file name in the sibling folder `language`; otherwise `language`.json in the source's
  /// folder.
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

 private:
  std::string project_root_;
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

/// The placeholders of an i18next text: interpolations ({{name}}) first, then nesting references
/// ($t(key), quotes trimmed from the key), each distinct text once.
std::vector<PlaceholderInfo> ExtractI18nextPlaceholders(std::string_view value);

/// The key an entry's value has in a catalog: `key`, or `key`_`form` for a plural form.
std::string I18nextFlatKey(const StringEntry& entry);

/// Warns through platform::Warn with ConflictingKeyWarning(`file`, `skipped`, `other`): a key
/// left out because another key needs its path.
void ReportConflictingKey(std::string_view file, std::string_view skipped, std::string_view other);

/// The warning line of a key left out: "Warning: skipping key "<skipped>" in <file>: it conflicts
/// with key "<other>" (a key cannot hold both a text and nested keys)" and a line break.
std::string ConflictingKeyWarning(std::string_view file, std::string_view skipped,
                                  std::string_view other);

/// Where each flat key of a catalog stands: the names of the members from the root down to its
/// text, joined with kKeyPathSeparator, so that a name holding "." stays one name (the member
/// "home.title" of "nav" is "nav" + separator + "home.title").
using I18nextMemberPaths = std::unordered_map<std::string, std::string>;

/// The member paths of the texts of the catalog at `path` (the first member that reads as a
/// flat key names it); empty when the file cannot be read as a catalog.
I18nextMemberPaths ReadI18nextMemberPaths(const std::string& path);

/// The member path of `flat_key`: as `paths` has it, else its parts between dots.
std::string I18nextMemberPath(const I18nextMemberPaths& paths, std::string_view flat_key);

/// A member path as the flat key it reads as (its names joined with ".").
std::string DottedMemberPath(std::string_view member_path);

/// The values of `entries` by member path (a later entry with the same flat key wins; paths from
/// `paths`, else the flat key's parts between dots), without the keys that cannot be placed
/// beside the others: a key whose member path runs through another key's text keeps the shorter
/// key, and the deeper one is reported for `file` and left out.
std::map<std::string, std::string> PlaceableI18nextValues(const std::vector<StringEntry>& entries,
                                                          std::string_view file,
                                                          const I18nextMemberPaths& paths = {});

}  // namespace velkorin::frameworks::i18next
