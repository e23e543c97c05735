// The target files of a source table (.strings or .stringsdict) for one language, and the
// writes, updates and checks of them: a table's targets stand in "<language>.lproj" beside the
// source's folder, a .strings table beside its .stringsdict sibling, and a language's entries for
// one source go to both in one call (each file read and written once).
#pragma once

#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/stringsdict.h"

namespace velkorin::frameworks::apple {

/// The target table of `source_path` for `language`: the folder above the source's folder,
/// "<language>.lproj", and the source's own name (language checked by the caller).
std::string TargetTablePath(const std::string& source_path, const std::string& language);

/// A language's entries for one source table, by what they become: plural forms (by key) and
/// formats (by key) of the .stringsdict target, the other strings of the .strings target.
struct SeparatedEntries {
  PluralEntriesByKey plurals{};
  StringsDictFormats formats{};
  std::vector<StringEntry> others{};
};
SeparatedEntries SeparateEntries(const std::vector<StringEntry>& entries);

/// The files of the table road in writing order: for a .stringsdict source its plural table
/// then its strings sibling, else the table then its plural sibling.
struct TablePlan {
  std::string language_dir{};
  std::string strings_path{};      // empty when nothing is written there
  std::string stringsdict_path{};  // empty when nothing is written there
  bool plurals_first = false;
  std::string source_stringsdict{};  // the source whose shape plural entries take
  /// Both targets, whatever is written (for the checks of paths alone).
  std::vector<std::string> candidates{};
};
TablePlan PlanTables(const std::string& source_path, const std::string& language,
                     const SeparatedEntries& separated);

/// The paths a plan writes, in its order.
std::vector<std::string> PlanPaths(const TablePlan& plan);

/// Writes fresh targets of `source_path` for `entries` (language checked, plural forms
/// filtered by the caller).
clierror::Status WriteTables(const std::string& source_path, const std::string& language,
                             const std::vector<StringEntry>& entries);

/// Merges `entries` into the targets of `source_path` (created when missing).
clierror::Result<UpdateResult> UpdateTables(const std::string& source_path,
                                            const std::string& language,
                                            const std::vector<StringEntry>& entries);

/// What UpdateTables would refuse, without writing: a target out of the project or that is the
/// source, a target that is no table or defines a key being written twice; else the ids it could
/// not place. With no entries, the paths of both targets alone are checked.
clierror::Result<std::vector<std::string>> CheckTables(const std::string& source_path,
                                                       const std::string& language,
                                                       const std::vector<StringEntry>& entries);

/// Whether a target of `source_path` for `language` exists (then its check reads entries).
bool AnyTableTargetExists(const std::string& source_path, const std::string& language);

}  // namespace velkorin::frameworks::apple
